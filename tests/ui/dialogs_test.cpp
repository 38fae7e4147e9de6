/*
 * Checks the small dialogs: QualityDlg's stored default quality, the SliderSpinBox that keeps a
 * slider and a spin box in step, and AboutDlg's icon, links and fixed size. Dialogs that return a
 * result run through execDialog with a callback that acts on them while they are open. Buttons are
 * found by their text with mnemonic ampersands removed.
 */
#include "ui/aboutdlg.h"
#include "ui/qualitydlg.h"
#include "ui/sliderspinbox.h"
#include "ui/weblinks.h"

#include "support/execdialog.h"
#include "support/waits.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <iterator>
#include <utility>

namespace {

QPushButton *buttonWithText(QWidget *parent, const QString &text)
{
    // Removing '&' lets "&OK" match "OK"; the first match wins, and null means none.
    for (QPushButton *button : parent->findChildren<QPushButton *>())
        if (button->text().remove('&') == text)
            return button;
    return nullptr;
}

class QualityDlgTest : public ::testing::Test
{
protected:
    // Removing the setting before and after each test starts every test from the default and
    // leaves nothing stored behind.
    QualityDlgTest() { QSettings().remove("Settings/DefaultQuality"); }
    ~QualityDlgTest() override { QSettings().remove("Settings/DefaultQuality"); }

    // Shows a quality dialog, moves its slider to value and presses the button named answer.
    static int answer(int value, const QString &answer)
    {
        QualityDlg dialog;
        return execDialog(dialog, [&] {
            dialog.qualityBox->slider->setValue(value);
            QPushButton *button = buttonWithText(&dialog, answer);
            // An ASSERT inside the callback only leaves the lambda, so a missing button skips the
            // click rather than ending the test.
            ASSERT_NE(button, nullptr);
            button->click();
        });
    }

    static void expectShown(int quality)
    {
        QualityDlg dialog;
        EXPECT_EQ(dialog.qualityBox->slider->value(), quality);
        EXPECT_EQ(dialog.qualityBox->spinBox->value(), quality);
    }
};

TEST_F(QualityDlgTest, ShowsTheStoredQualityAndStoresOnlyAnAcceptedOne)
{
    // With nothing stored the default is 85; an accepted dialog stores 60, and a cancelled one
    // leaves it.
    EXPECT_EQ(QualityDlg::defaultQuality(), 85);
    expectShown(85);

    EXPECT_EQ(answer(60, "OK"), QDialog::Accepted);
    EXPECT_EQ(QualityDlg::defaultQuality(), 60);
    expectShown(60);

    EXPECT_EQ(answer(30, "Cancel"), QDialog::Rejected);
    EXPECT_EQ(QualityDlg::defaultQuality(), 60);
    expectShown(60);
}

TEST_F(QualityDlgTest, StoredQualityOutsideTheRangeIsClampedWhenShown)
{
    // A stored 150 is returned unchanged but shown as 100, so the clamping happens when the dialog
    // shows it.
    QSettings().setValue("Settings/DefaultQuality", 150);
    EXPECT_EQ(QualityDlg::defaultQuality(), 150);
    expectShown(100);
}

TEST(SliderSpinBoxTest, EveryChangeIsAnnouncedOnceFromEitherControl)
{
    SliderSpinBox box;
    // Both ranges are set because each control keeps its own.
    box.spinBox->setRange(1, 300);
    box.slider->setRange(1, 300);
    box.slider->setValue(20);
    QSignalSpy spy(&box, &SliderSpinBox::valueChanged);

    struct Step
    {
        const char *what;
        std::function<void()> change;
        int expected; // the value both controls show; 0: no announcement expected
    };
    // Setting either control to the value it already holds announces nothing; a page step from 41
    // lands on 51.
    const Step steps[] = {
        { "spin box set", [&] { box.spinBox->setValue(250); }, 250 },
        { "slider set", [&] { box.slider->setValue(40); }, 40 },
        { "slider set to its value", [&] { box.slider->setValue(40); }, 0 },
        { "spin box set to its value", [&] { box.spinBox->setValue(40); }, 0 },
        { "spin box stepped", [&] { box.spinBox->stepUp(); }, 41 },
        { "slider dragged", [&] { box.slider->triggerAction(QSlider::SliderPageStepAdd); }, 51 },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        spy.clear();
        step.change();
        if (step.expected == 0) {
            EXPECT_EQ(spy.count(), 0);
            continue;
        }
        // ASSERT because the checks below read the first signal's argument.
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), step.expected);
        EXPECT_EQ(box.slider->value(), step.expected);
        EXPECT_EQ(box.spinBox->value(), step.expected);
    }
}

TEST(AboutDlgTest, ShowsIconAndLinksAndOkCloses)
{
    AboutDlg dialog;
    dialog.show();
    // Waiting for exposure makes sure the dialog is really on screen before its labels are read
    // and its button is clicked.
    ASSERT_TRUE(waitForExposed(&dialog));

    int links = 0, icons = 0;
    // Labels with a pixmap count as icons; labels holding an anchor that open links externally
    // count as links.
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (!label->pixmap(Qt::ReturnByValue).isNull())
            ++icons;
        if (label->text().contains("<a ") && label->openExternalLinks())
            ++links;
    }
    EXPECT_EQ(icons, 1);
    EXPECT_EQ(links, 3);

    QPushButton *ok = buttonWithText(&dialog, "OK");
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(AboutDlgTest, NamesTheSiteOfEachLink)
{
    AboutDlg dialog;
    auto *links = dialog.findChild<QFormLayout *>();
    ASSERT_NE(links, nullptr);
    const std::pair<QString, QString> expected[] = {
        { "Web", homePageUrl() },
        { "Support", supportPageUrl() },
        { "Facebook", socialPageUrl() },
    };
    // The row count is checked first, so a missing row fails here instead of indexing past the
    // expected list.
    ASSERT_EQ(links->rowCount(), int(std::size(expected)));
    for (int row = 0; row < links->rowCount(); ++row) {
        SCOPED_TRACE(row);
        auto *name = qobject_cast<QLabel *>(links->itemAt(row, QFormLayout::LabelRole)->widget());
        auto *link = qobject_cast<QLabel *>(links->itemAt(row, QFormLayout::FieldRole)->widget());
        ASSERT_NE(name, nullptr);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(name->text(), expected[row].first);
        EXPECT_TRUE(link->text().contains(QString("href=\"%1\"").arg(expected[row].second)));
    }
}

TEST(DialogLayoutTest, QualityAndAboutCannotBeResized)
{
    QualityDlg quality;
    AboutDlg about;
    for (QDialog *dialog : { static_cast<QDialog *>(&quality), static_cast<QDialog *>(&about) }) {
        dialog->show();
        ASSERT_TRUE(waitForExposed(dialog));
        // Equal minimum and maximum sizes leave the dialog unresizable, and the context help
        // button must be off as well.
        EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
        EXPECT_FALSE(dialog->windowFlags() & Qt::WindowContextHelpButtonHint);
        dialog->hide();
    }
}

} // namespace
