/*
 * Tests a keyed property store that keeps a built-in default per key, emits propertyChanged on
 * each real change, wraps changes in commands on a QUndoStack, and reads and writes values under a
 * QSettings group named after the container and as members of a JSON object. Each test starts from
 * a fixture holding five properties under the group "foreground", a signal spy and an empty stack.
 * The tests pin down which inputs count as no change, how stored text gets its type back, and
 * which settings keys a save or load touches.
 */
#include "model/propertycontainer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

// A container shaped like a result layer: an int, a double, a bool, a colour and a key that
// also appears at the end of a filter's settings path.
class PropertyContainerTest : public ::testing::Test
{
protected:
    // The spy is connected before the properties are added, and the tests expect a count of zero
    // afterwards, so addProperty emits no propertyChanged.
    PropertyContainerTest()
        : container("foreground")
        , spy(&container, &PropertyContainer::propertyChanged)
    {
        container.addProperty("opacity", 100);
        container.addProperty("feathering", 1.5);
        container.addProperty("enabled", true);
        container.addProperty("color", "#FFFFFF");
        container.addProperty("radius", 3);
        // Cleared here and in the destructor, so a value one test stores never becomes another
        // test's stored default.
        QSettings().clear();
    }
    ~PropertyContainerTest() override { QSettings().clear(); }

    // Declared before spy on purpose: members are built in declaration order, and the spy connects
    // to this container in the initializer list.
    PropertyContainer container;
    QSignalSpy spy;
    QUndoStack stack;
};

TEST_F(PropertyContainerTest, UnknownKeyReadsInvalid)
{
    EXPECT_FALSE(container.property("missing").isValid());
    EXPECT_FALSE(container.defaultValue("missing").isValid());
    // Five distinct keys were added, and the failed lookups above added none.
    EXPECT_EQ(container.propertyNames().size(), 5);
}

TEST_F(PropertyContainerTest, NoChangeGivesNoSignalAndNoCommand)
{
    struct Case
    {
        const char *key;
        QVariant value;
    };
    // An unknown key is neither added nor signalled, and 100.0 equals the int 100 after
    // conversion, so a JSON number read back into an int property counts as no edit.
    const Case cases[] = {
        { "missing", 5 },
        { "opacity", 100 },
        { "opacity", 100.0 }, // a JSON number of an int property
        { "color", "#FFFFFF" },
        { "enabled", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const QVariant before = container.property(c.key);
        container.setProperty(c.key, c.value);
        // Both setters run per case: the plain one must not emit, and the undoable one must push
        // nothing when the value already matches.
        container.setPropertyUndoable(&stack, c.key, c.value);
        EXPECT_EQ(spy.count(), 0);
        EXPECT_EQ(stack.count(), 0);
        EXPECT_EQ(container.property(c.key), before);
    }
}

TEST_F(PropertyContainerTest, UndoableChangeSignalsOnPushUndoAndRedo)
{
    // QUndoStack::push runs the command's redo, which is why the signal arrives on push and not
    // only on a later redo.
    container.setPropertyUndoable(&stack, "opacity", 40);
    ASSERT_EQ(stack.count(), 1);
    EXPECT_TRUE(stack.command(0)->text().isEmpty());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "opacity");
    EXPECT_EQ(spy.at(0).at(1).toInt(), 40);

    stack.undo();
    EXPECT_EQ(container.property("opacity").toInt(), 100);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(1).toInt(), 100);

    stack.redo();
    EXPECT_EQ(container.property("opacity").toInt(), 40);
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(2).at(1).toInt(), 40);

    // A second change is its own command: commands never merge.
    container.setPropertyUndoable(&stack, "opacity", 30);
    EXPECT_EQ(stack.count(), 2);
    // Edits change only the current value; the built-in default stays 100.
    EXPECT_EQ(container.defaultValue("opacity").toInt(), 100);
}

TEST_F(PropertyContainerTest, UndoThatFindsItsValueInPlaceEmitsNothing)
{
    container.setPropertyUndoable(&stack, "opacity", 40);
    // The undo's target value is already current, so undo goes through the same equality check and
    // stays silent.
    container.setProperty("opacity", 100); // e.g. a project loaded behind the stack's back
    spy.clear();
    stack.undo();
    EXPECT_EQ(spy.count(), 0);
}

// The save drops every key of the group, filter subgroup and stale keys included, before writing
// one key per property; a filter stored under the group must therefore be written after this save.
// Other groups are untouched.
TEST_F(PropertyContainerTest, SaveRemovesTheWholeGroupFirst)
{
    {
        QSettings settings;
        settings.setValue("foreground/filter/blur/radius", 7);
        settings.setValue("foreground/stale", 1);
        settings.setValue("background/opacity", 10);
    }
    container.setProperty("opacity", 55);
    QSettings settings;
    container.saveSettings(settings);

    settings.beginGroup("foreground");
    QStringList keys = settings.allKeys();
    keys.sort();
    QStringList expected = container.propertyNames();
    expected.sort();
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(settings.value("opacity").toInt(), 55);
    settings.endGroup();
    EXPECT_EQ(settings.value("background/opacity").toInt(), 10);
}

// "foreground/filter/blur/radius" ends in a property name, yet radius stays 3: only direct keys of
// the group are read, unknown keys are skipped, and only opacity changes, giving one signal.
TEST_F(PropertyContainerTest, LoadIgnoresFilterSubgroupPaths)
{
    {
        QSettings settings;
        settings.setValue("foreground/opacity", 60);
        settings.setValue("foreground/filter/blur/radius", 9);
        settings.setValue("foreground/unknown", 1);
    }
    QSettings settings;
    container.loadSettings(settings);
    EXPECT_EQ(container.property("opacity").toInt(), 60);
    EXPECT_EQ(container.property("radius").toInt(), 3);
    EXPECT_EQ(spy.count(), 1);
    // The load leaves the QSettings object outside any group, so callers can go on using full
    // paths.
    EXPECT_TRUE(settings.group().isEmpty());
}

TEST_F(PropertyContainerTest, StoredValuesComeBackWithTheTypeOfTheirDefault)
{
    // The settings file as a later run of the program finds it: every value is text. (Within
    // one run QSettings would hand back the values it cached with their types.)
    const QString fileName = QSettings().fileName();
    // The settings directory may not exist yet when no earlier test has saved.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(fileName).path()));
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[foreground]\nopacity=5\nfeathering=0.25\nenabled=false\ncolor=#0000c0\n");
    }

    QSettings settings;
    container.loadSettings(settings);
    // "5" is stored as text but the default is an int, so it comes back as Int, and toJson then
    // writes a number rather than a string.
    EXPECT_EQ(container.property("opacity").userType(), QMetaType::Int);
    EXPECT_EQ(container.property("opacity").toInt(), 5);
    EXPECT_EQ(container.property("feathering").userType(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(container.property("feathering").toDouble(), 0.25);
    EXPECT_EQ(container.property("enabled").userType(), QMetaType::Bool);
    EXPECT_FALSE(container.property("enabled").toBool());
    EXPECT_EQ(container.property("color").toString(), "#0000c0");

    QJsonObject json;
    container.toJson(json);
    EXPECT_TRUE(json.value("opacity").isDouble());
    EXPECT_TRUE(json.value("enabled").isBool());

    // The reset reads the same way.
    container.setProperty("opacity", 77);
    // The reset converts the stored text to the default's type in the same way.
    container.resetFromSettings(settings, &stack);
    EXPECT_EQ(container.property("opacity").userType(), QMetaType::Int);
    EXPECT_EQ(container.property("opacity").toInt(), 5);
}

// Stored values that are unreadable count as absent: the built-in default applies, edits push
// commands again and saving the defaults writes a readable value back.
TEST_F(PropertyContainerTest, UnreadableStoredValuesCountAsAbsent)
{
    // One row per unreadable stored value; each row has its own group so a single file serves them
    // all.
    struct Row
    {
        const char *group;
        const char *key;
        const char *stored;
        QVariant builtIn;
    };
    // In the wrapsIntoRange row, 4294967301 is 2^32 + 5, so cutting it to 32 bits would give 5, a
    // plausible opacity; the test expects the built-in 100 instead.
    const Row rows[] = {
        { "invalid", "opacity", "@Invalid()", 100 },
        { "text", "opacity", "abc", 100 },
        { "empty", "opacity", "", 100 },
        { "fraction", "feathering", "wide", 1.5 },
        // Numbers beyond int, which a conversion to int would wrap around.
        { "huge", "opacity", "1000000000000", 100 },
        { "wrapsIntoRange", "opacity", "4294967301", 100 },
        { "hugeNegative", "opacity", "-4294967295", 100 },
    };
    // One file as a later run of the program finds it, a group per row.
    const QString fileName = QSettings().fileName();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(fileName).path()));
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const Row &row : rows)
            file.write(QString("[%1]\n%2=%3\n").arg(row.group, row.key, row.stored).toUtf8());
    }
    QSettings settings;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.group);
        // Named after the row's group, so it reads only that row's line.
        PropertyContainer layer(row.group);
        layer.addProperty(row.key, row.builtIn);
        layer.loadSettings(settings);
        EXPECT_EQ(layer.property(row.key), row.builtIn);
        EXPECT_EQ(layer.property(row.key).userType(), row.builtIn.userType());

        QUndoStack edits;
        // The current value is the built-in one, so 42 differs and a command is pushed.
        layer.setPropertyUndoable(&edits, row.key, 42);
        EXPECT_EQ(edits.count(), 1);
        // The reset also falls back to the built-in default when the stored value cannot be read.
        layer.resetFromSettings(settings, &edits);
        EXPECT_EQ(layer.property(row.key), row.builtIn);

        layer.saveSettings(settings);
        // Within one run QSettings returns the value it cached with its type, so this compares
        // equal to the typed default.
        EXPECT_EQ(settings.value(QString(row.group) + "/" + row.key), row.builtIn);
    }
}

// A null member of a project file counts as missing too.
TEST_F(PropertyContainerTest, JsonNullKeepsTheValue)
{
    container.fromJson(QJsonObject { { "opacity", QJsonValue() } });
    EXPECT_EQ(container.property("opacity").toInt(), 100);
    EXPECT_EQ(spy.count(), 0);
    // An empty text is a value like any other.
    container.fromJson(QJsonObject { { "color", "" } });
    EXPECT_EQ(container.property("color"), QVariant(QString()));
}

TEST_F(PropertyContainerTest, ResetPushesOneCommandPerDifferingProperty)
{
    QSettings settings;
    // Nothing is stored and nothing differs from the defaults, so no command is pushed.
    container.resetFromSettings(settings, &stack);
    EXPECT_EQ(stack.count(), 0);

    container.setProperty("opacity", 20);
    container.setProperty("color", "#000000");
    container.resetFromSettings(settings, &stack);
    // Only opacity and color differ, so two commands; the three unchanged properties push none.
    EXPECT_EQ(stack.count(), 2);
    EXPECT_EQ(container.property("opacity").toInt(), 100);
    EXPECT_EQ(container.property("color").toString(), "#FFFFFF");

    // A stored default wins over the built-in one.
    settings.setValue("foreground/radius", 8);
    container.resetFromSettings(settings, &stack);
    EXPECT_EQ(stack.count(), 3);
    EXPECT_EQ(container.property("radius").toInt(), 8);
    EXPECT_TRUE(settings.group().isEmpty());

    // The undo restores the value from before the reset, the built-in 3, not the stored 8.
    stack.undo();
    EXPECT_EQ(container.property("radius").toInt(), 3);
}

TEST_F(PropertyContainerTest, JsonReadsKnownKeysAndKeepsOtherMembers)
{
    container.fromJson(QJsonObject());
    EXPECT_EQ(spy.count(), 0);

    // Only known keys are read; "unknown" is not added as a new property.
    container.fromJson(QJsonObject { { "opacity", 25 }, { "unknown", 1 } });
    EXPECT_EQ(container.property("opacity").toInt(), 25);
    EXPECT_FALSE(container.property("unknown").isValid());
    EXPECT_EQ(spy.count(), 1);

    QJsonObject json { { "other", "kept" }, { "opacity", 0 } };
    // toJson overwrites its own members, so the stale opacity 0 becomes 25, and leaves other
    // members alone.
    container.toJson(json);
    EXPECT_EQ(json.value("other").toString(), "kept");
    EXPECT_EQ(json.value("opacity").toInt(), 25);
    EXPECT_EQ(json.value("color").toString(), "#FFFFFF");
    EXPECT_DOUBLE_EQ(json.value("feathering").toDouble(), 1.5);
}

} // namespace
