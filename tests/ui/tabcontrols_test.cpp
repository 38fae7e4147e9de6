/*
 * Drives each tab control through a table of cases: each case sets one control the way a user
 * would, then checks that exactly one undo command is pushed, that the layer property follows undo
 * and redo, and that a reset adds one more command and restores the earlier value. Each case
 * carries a pair of functions, one to edit the control and one to read it, so one test body covers
 * spin boxes, a check box and a colour button; spin and spinValue build these pairs from pointers
 * to members. Fixture tests then cover the foreground reset, a disabled shadow, the shadow's
 * default rectangle, and out-of-range stored values.
 */
#include "tabfixture.h"

#include "model/foreground.h"
#include "model/masklayer.h"
#include "model/shadow.h"
#include "ui/masktab.h"
#include "ui/shadowtab.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <functional>
#include <ostream>
#include <string>

namespace {

struct ControlCase
{
    const char *name;
    bool shadowTab;
    const char *layerName;
    const char *key;
    QVariant value;
    // Sets the control as the user would.
    std::function<void(AbstractTab &tab, const QVariant &value)> edit;
    // What the control shows.
    std::function<QVariant(AbstractTab &tab)> shown;
};

// Lets googletest name a failing case by its name rather than print the raw bytes of the struct.
void PrintTo(const ControlCase &c, std::ostream *os)
{
    *os << c.name;
}

template <typename Tab>
std::function<void(AbstractTab &, const QVariant &)> spin(QSpinBox *Tab::*box)
{
    // The static_cast assumes that the tab built for the case has the class of the member pointer,
    // which the case's shadowTab flag has to match.
    return [box](AbstractTab &tab, const QVariant &value) {
        (static_cast<Tab &>(tab).*box)->setValue(value.toInt());
    };
}

template <typename Tab> std::function<QVariant(AbstractTab &)> spinValue(QSpinBox *Tab::*box)
{
    return [box](AbstractTab &tab) { return QVariant((static_cast<Tab &>(tab).*box)->value()); };
}

class TabControl : public TabFixture, public ::testing::WithParamInterface<ControlCase>
{
protected:
    PropertyContainer *layerNamed(const QString &name)
    {
        // Searches the document's three layers by name and returns null when none matches, which
        // the test then asserts against.
        for (PropertyContainer *layer : std::initializer_list<PropertyContainer *> {
                 document->maskLayer, document->foreground, document->shadow }) {
            if (layer->name() == name)
                return layer;
        }
        return nullptr;
    }
};

TEST_P(TabControl, PushesOneCommandAndFollowsUndo)
{
    const ControlCase &c = GetParam();
    std::unique_ptr<AbstractTab> tab;
    if (c.shadowTab)
        tab = std::make_unique<ShadowTab>();
    else
        tab = std::make_unique<MaskTab>();
    attach(*tab);
    PropertyContainer *layer = layerNamed(c.layerName);
    ASSERT_NE(layer, nullptr);
    // The property and the control's display are recorded before the edit, so undo and reset can
    // be checked against them.
    const QVariant before = layer->property(c.key);
    const QVariant shownBefore = c.shown(*tab);

    c.edit(*tab, c.value);
    // ASSERT stops the case here if the edit pushed zero commands or more than one, since the undo
    // checks below rely on there being a single command.
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(layer->property(c.key), c.value);

    stack().undo();
    EXPECT_EQ(layer->property(c.key), before);
    EXPECT_EQ(c.shown(*tab), shownBefore);
    stack().redo();
    // After the redo, the control must show the edited value, compared as a QVariant with the
    // case's value.
    EXPECT_EQ(c.shown(*tab), c.value);
    EXPECT_EQ(stack().count(), 1);

    // A reset brings the built-in default back in one step.
    tab->resetBtn->click();
    // The redone edit stays on the stack and the reset adds one command, so the count becomes 2.
    EXPECT_EQ(stack().count(), 2);
    EXPECT_EQ(layer->property(c.key), before);
    EXPECT_EQ(c.shown(*tab), shownBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, TabControl,
    ::testing::Values(ControlCase { "Smoothing", false, "mask", "smoothing", 50,
                          spin(&MaskTab::smoothingSpin), spinValue(&MaskTab::smoothingSpin) },
        ControlCase { "Offset", false, "mask", "offet", -100, spin(&MaskTab::offsetSpin),
            spinValue(&MaskTab::offsetSpin) },
        ControlCase { "Feathering", false, "foreground", "feathering", 50,
            spin(&MaskTab::featheringSpin), spinValue(&MaskTab::featheringSpin) },
        ControlCase { "Opacity", true, "shadow", "opacity", 30, spin(&ShadowTab::opacitySpin),
            spinValue(&ShadowTab::opacitySpin) },
        ControlCase { "BlurRadius", true, "shadow", "blurRadius", 100,
            spin(&ShadowTab::blurRadiusSpin), spinValue(&ShadowTab::blurRadiusSpin) },
        ControlCase { "Enabled", true, "shadow", "enabled", true,
            [](AbstractTab &tab, const QVariant &value) {
                // Checking the box as a user would, unlike setting the layer property directly.
                static_cast<ShadowTab &>(tab).enabledCheck->setChecked(value.toBool());
            },
            [](AbstractTab &tab) {
                return QVariant(static_cast<ShadowTab &>(tab).enabledCheck->isChecked());
            } },
        ControlCase { "Color", true, "shadow", "color", "#1234ab",
            [](AbstractTab &tab, const QVariant &value) {
                // Replaces the fixture's colour handler for this case, so the dialog answers with
                // the case's colour whatever colour it is shown; TearDown clears the handler
                // again.
                setColorDialogHandler([value](const QColor &) { return QColor(value.toString()); });
                // Only an enabled shadow's colour button can be clicked.
                tab.layer()->setProperty("enabled", true);
                static_cast<ShadowTab &>(tab).changeColorBtn->click();
            },
            // The button shows no colour: the layer's value stands in for it.
            [](AbstractTab &tab) { return tab.layer()->property("color"); } }),
    [](const ::testing::TestParamInfo<ControlCase> &info) { return std::string(info.param.name); });

using ForegroundAndShadowTabs = TabFixture;

TEST_F(ForegroundAndShadowTabs, ForegroundResetKeepsTheObjectsRectangle)
{
    MaskTab tab;
    attach(tab);
    tab.offsetSpin->setValue(12);
    tab.featheringSpin->setValue(9);
    const QRect moved(30, 40, 400, 300);
    tab.setLayerBoundingRect(moved);
    // The count is taken after all the edits, so the next check measures only the reset's single
    // command.
    const int count = stack().count();

    tab.resetBtn->click();
    EXPECT_EQ(stack().count(), count + 1);
    // The reset brings offset back to 0 and feathering to 2, but leaves the rectangle that was
    // moved to (30, 40, 400, 300).
    EXPECT_EQ(document->maskLayer->offset(), 0);
    EXPECT_EQ(tab.offsetSpin->value(), 0);
    EXPECT_EQ(document->foreground->feathering(), 2);
    EXPECT_EQ(document->foreground->boundingRect(), moved);
}

TEST_F(ForegroundAndShadowTabs, DisabledShadowLeavesOnlyItsCheckBox)
{
    ShadowTab tab;
    attach(tab);
    EXPECT_FALSE(tab.enabledCheck->isChecked());
    EXPECT_FALSE(tab.opacitySpin->isEnabled());
    EXPECT_FALSE(tab.changeColorBtn->isEnabled());
    EXPECT_FALSE(tab.formLayout->labelForField(tab.blurRadiusSpin)->isEnabled());

    tab.enabledCheck->setChecked(true);
    EXPECT_TRUE(tab.opacitySpin->isEnabled());
    EXPECT_TRUE(tab.formLayout->labelForField(tab.blurRadiusSpin)->isEnabled());
    stack().undo();
    EXPECT_FALSE(tab.enabledCheck->isChecked());
    EXPECT_FALSE(tab.blurRadiusSpin->isEnabled());
    EXPECT_TRUE(tab.enabledCheck->isEnabled());
}

TEST_F(ForegroundAndShadowTabs, ShadowDefaultRectangleSitsBelowRight)
{
    ShadowTab tab;
    attach(tab);
    // For the fixture's 400 x 300 photo the default rectangle is full size, shifted by 6 in each
    // direction; for a 150 x 99 photo it is the whole image with no shift.
    EXPECT_EQ(tab.defaultBoundingRect(), QRect(6, 6, 400, 300));
    QImage small(150, 99, QImage::Format_RGB32);
    small.fill(Qt::white);
    Document smallDocument(small);
    tab.setDocument(&smallDocument);
    EXPECT_EQ(tab.defaultBoundingRect(), QRect(0, 0, 150, 99));
    // smallDocument is declared after the tab, so it is destroyed first; detaching here keeps the
    // tab from holding a pointer to a document that no longer exists.
    tab.setDocument(nullptr);
}

TEST_F(ForegroundAndShadowTabs, OutOfRangeValuesFromAFilePushNothing)
{
    // Values outside the controls' ranges are put on the layers before the tabs are attached, as a
    // file might load them.
    document->maskLayer->setProperty("offet", 500);
    document->shadow->setProperty("blurRadius", -3);
    MaskTab mask;
    ShadowTab shadow;
    attach(mask);
    attach(shadow);
    // The spin boxes show the values clamped to their ranges: 500 becomes 100 and -3 becomes 0.
    EXPECT_EQ(mask.offsetSpin->value(), 100);
    EXPECT_EQ(shadow.blurRadiusSpin->value(), 0);
    document->maskLayer->setProperty("offet", -500);
    EXPECT_EQ(mask.offsetSpin->value(), -100);
    // Neither showing a clamped value nor a later out-of-range change, here -500 shown as -100,
    // may push a command.
    EXPECT_EQ(stack().count(), 0);
}

} // namespace
