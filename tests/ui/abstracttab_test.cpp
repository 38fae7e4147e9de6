/*
 * Tests the behaviour the tabs share, through MaskTab and ShadowTab attached to the fixture's
 * document and its undo stack. A parameterised suite checks that choosing a filter in the combo
 * pushes a command only when the filter changes, and that undo and redo reinstall the very same
 * filter objects. Other tests cover reset as a single undo step, saved defaults taking the place
 * of the built-in ones, the form following the document and its mask, the busy indicator, and the
 * indicator's height at several screen resolutions.
 */
#include "tabfixture.h"

#include "model/background.h"
#include "model/filterwidget.h"
#include "model/foreground.h"
#include "model/layercommands.h"
#include "model/layerfilter.h"
#include "model/masklayer.h"
#include "model/shadow.h"
#include "ui/masktab.h"
#include "ui/screendpi.h"
#include "ui/shadowtab.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QProgressBar>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <ostream>
#include <string>

namespace {

// The order must match the combo's items: a value serves both as the combo index and as the index
// of the item whose data names the filter, so None is 0 and Pixelate 5.
enum FilterItem { None, Blur, Colorize, Grayscale, Negative, Pixelate };

// installed is chosen first and chosen second; pushes is how many commands the second choice must
// add, 0 when the filter stays the same.
struct FilterCase
{
    const char *name;
    FilterItem installed;
    FilterItem chosen;
    int pushes;
};

// Google Test prints a parameter with this, so a failing case shows its name.
void PrintTo(const FilterCase &c, std::ostream *os)
{
    *os << c.name;
}

class FilterChoice : public TabFixture, public ::testing::WithParamInterface<FilterCase>
{
};

// Whether the tab shows an editor exactly when the layer's filter has one, below the item of
// that filter.
void expectShowsFilter(const MaskTab &tab, const ResultLayer *layer, FilterItem item)
{
    EXPECT_EQ(tab.filterCombo->currentIndex(), int(item));
    const QSharedPointer<LayerFilter> filter = layer->filter();
    EXPECT_EQ(filter ? filter->name() : QString(), tab.filterCombo->itemData(item).toString());
    // Only Blur, Colorize and Pixelate have an editor; the layout holds that editor alone, so its
    // count is 1 with one and 0 without.
    const bool hasEditor = item == Blur || item == Colorize || item == Pixelate;
    EXPECT_EQ(tab.filterWidget != nullptr, hasEditor);
    EXPECT_EQ(tab.filterLayout->count(), hasEditor ? 1 : 0);
}

TEST_P(FilterChoice, PushesOnlyForAnotherFilterAndUndoReinstallsTheSameObject)
{
    const FilterCase &c = GetParam();
    MaskTab tab;
    attach(tab);
    ResultLayer *layer = document->foreground;
    tab.filterCombo->setCurrentIndex(c.installed);
    const QSharedPointer<LayerFilter> before = layer->filter();
    // The radius is edited through the stack before counting, so the undo below can show that the
    // old object came back with its edited value of 33 and not as a fresh default.
    if (before && before->propertyNames().contains("radius"))
        before->setPropertyUndoable(&stack(), "radius", 33);
    const int count = stack().count();

    tab.filterCombo->setCurrentIndex(c.chosen);
    // ASSERT ends the case here, since with a wrong count the undo below would undo some other
    // command.
    ASSERT_EQ(stack().count(), count + c.pushes);
    expectShowsFilter(tab, layer, c.chosen);
    // With nothing pushed, undo would revert the radius edit or an earlier command, so the case
    // stops.
    if (c.pushes == 0)
        return;
    const QSharedPointer<LayerFilter> after = layer->filter();

    stack().undo();
    // Compares pointers: undo must reinstall the same filter object, not an equal one.
    EXPECT_EQ(layer->filter(), before);
    if (before && before->propertyNames().contains("radius")) {
        EXPECT_EQ(before->property("radius").toInt(), 33);
    }
    expectShowsFilter(tab, layer, c.installed);
    stack().redo();
    EXPECT_EQ(layer->filter(), after);
    expectShowsFilter(tab, layer, c.chosen);
    // Redo reapplies the command without pushing a new one.
    EXPECT_EQ(stack().count(), count + c.pushes);
}

// The last argument names each instance after its case, such as .../BlurToGrayscale.
INSTANTIATE_TEST_SUITE_P(Cases, FilterChoice,
    ::testing::Values(FilterCase { "SameFilter", Blur, Blur, 0 },
        FilterCase { "NoneWithoutFilter", None, None, 0 },
        FilterCase { "NoneWithFilter", Blur, None, 1 },
        FilterCase { "BlurToGrayscale", Blur, Grayscale, 1 },
        FilterCase { "NegativeToPixelate", Negative, Pixelate, 1 },
        FilterCase { "NoneToColorize", None, Colorize, 1 }),
    [](const ::testing::TestParamInfo<FilterCase> &info) { return std::string(info.param.name); });

using TabBase = TabFixture;

TEST_F(TabBase, ResetIsOneStepHoldingARectangleCommand)
{
    // Runs once with nothing changed and once after changing both the radius and the bounding
    // rect; either way reset is one command, with 1 child and 2 children respectively, the
    // bounding-rect command always last.
    for (const bool changed : { false, true }) {
        ShadowTab tab;
        attach(tab);
        if (changed) {
            tab.blurRadiusSpin->setValue(40);
            document->shadow->setBoundingRect(QRect(5, 5, 10, 10));
        }
        const int count = stack().count();
        tab.resetBtn->click();
        ASSERT_EQ(stack().count(), count + 1);
        const QUndoCommand *reset = stack().command(stack().count() - 1);
        ASSERT_EQ(reset->childCount(), changed ? 2 : 1);
        EXPECT_NE(
            dynamic_cast<const ChangeLayerBoundingRect *>(reset->child(reset->childCount() - 1)),
            nullptr);
        EXPECT_EQ(document->shadow->blurRadius(), 10);
        EXPECT_EQ(tab.blurRadiusSpin->value(), 10);
        EXPECT_EQ(document->shadow->boundingRect(), tab.defaultBoundingRect());
    }
}

TEST_F(TabBase, SavedDefaultsAreWhatResetGivesUntilForgotten)
{
    MaskTab tab;
    attach(tab);
    // Feathering 7 and Negative are saved as defaults through the menu's first entry, then changed
    // to 9 and None, so the click below can only get 7 and Negative back from the saved defaults.
    tab.featheringSpin->setValue(7);
    tab.filterCombo->setCurrentIndex(Negative);
    const QList<QAction *> menu = tab.resetBtn->menu()->actions();
    ASSERT_EQ(menu.size(), 2);
    EXPECT_EQ(menu[0]->text(), "Save Current as Defaults");
    EXPECT_EQ(menu[1]->text(), "Reset to Defaults");
    menu[0]->trigger();
    tab.featheringSpin->setValue(9);
    tab.filterCombo->setCurrentIndex(None);

    tab.resetBtn->click();
    EXPECT_EQ(document->foreground->feathering(), 7);
    EXPECT_EQ(tab.filterCombo->currentIndex(), int(Negative));

    const int count = stack().count();
    // The second entry restores the built-in values, feathering 2 and no filter, as one command.
    menu[1]->trigger();
    EXPECT_EQ(stack().count(), count + 1);
    EXPECT_EQ(document->foreground->feathering(), 2);
    EXPECT_EQ(tab.filterCombo->currentIndex(), int(None));
    EXPECT_EQ(document->foreground->filter(), nullptr);
}

TEST_F(TabBase, FormFollowsTheDocumentAndItsMask)
{
    ShadowTab tab;
    EXPECT_FALSE(tab.content->isEnabled());
    tab.setDocument(document.get());
    // Attaching alone leaves the form disabled and the shadow hidden until maskChanged is emitted:
    // false enables both, true disables both again.
    EXPECT_FALSE(tab.content->isEnabled());
    EXPECT_FALSE(document->shadow->Layer::isVisible());

    emit document->maskChanged(false);
    EXPECT_TRUE(tab.content->isEnabled());
    EXPECT_TRUE(document->shadow->Layer::isVisible());
    emit document->maskChanged(true);
    EXPECT_FALSE(tab.content->isEnabled());
    EXPECT_FALSE(document->shadow->Layer::isVisible());

    tab.setDocument(nullptr);
    EXPECT_FALSE(tab.content->isEnabled());
    // The old document lives on until the window deletes it; its changes reach a detached tab.
    document->shadow->setProperty("blurRadius", 30);
    // The spin box keeps 10 although the detached document's radius is now 30.
    EXPECT_EQ(tab.blurRadiusSpin->value(), 10);
}

TEST_F(TabBase, BusyIndicatorRunsBetweenStartAndFinish)
{
    ShadowTab tab;
    attach(tab);
    // Idle is a range of 0 to 1 at value 1; while running the range is 0 to 0, which QProgressBar
    // draws as a busy indicator.
    const auto idle
        = [&] { return tab.progressBar->maximum() == 1 && tab.progressBar->value() == 1; };
    EXPECT_TRUE(idle());
    emit document->shadow->drawStarted();
    EXPECT_EQ(tab.progressBar->maximum(), 0);
    EXPECT_EQ(tab.progressBar->minimum(), 0);
    // An aborted render sends no finish: the indicator runs on until the next one ends.
    emit document->shadow->drawStarted();
    EXPECT_FALSE(idle());
    // A single finish after two starts ends the run: starts are not counted.
    emit document->shadow->drawFinished();
    EXPECT_TRUE(idle());

    // The foreground's indicator also runs while the mask is being segmented.
    MaskTab foreground;
    attach(foreground);
    // For the foreground's tab the mask layer's processing signals drive the indicator as the draw
    // signals do.
    emit document->maskLayer->processingStarted();
    EXPECT_EQ(foreground.progressBar->maximum(), 0);
    emit document->maskLayer->processingFinished();
    EXPECT_EQ(foreground.progressBar->value(), 1);
}

TEST(TabBusyIndicator, HeightFollowsScreenResolution)
{
    // The height grows in step with resolution, 4 px per 96 dpi: 120 dpi gives 5 and 192 gives 8;
    // equal minimum and maximum fix it.
    for (const auto &[dpi, height] : { std::pair { 96, 4 }, { 120, 5 }, { 144, 6 }, { 192, 8 } }) {
        setScreenDpiOverride(dpi);
        ShadowTab tab;
        EXPECT_EQ(tab.progressBar->maximumHeight(), height) << dpi;
        EXPECT_EQ(tab.progressBar->minimumHeight(), height) << dpi;
    }
    // Set back to 0 after the loop, so the last override, 192, does not stay for the tests that
    // run after this one.
    setScreenDpiOverride(0);
}

} // namespace
