#include "ui/screendpi.h"
#include "ui/welcomedlg.h"

#include "support/execdialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

// Sizes in failure messages as 449 x 337 rather than bytes.
static void PrintTo(const QSize &size, std::ostream *os)
{
    *os << size.width() << " x " << size.height();
}

namespace {

const char showWelcomeKey[] = "Settings/ShowWelcomeScreen";

QPushButton *buttonWithText(QWidget *parent, const QString &text)
{
    for (QPushButton *button : parent->findChildren<QPushButton *>())
        if (button->text().remove('&') == text)
            return button;
    return nullptr;
}

QSize pictureSize(const WelcomeDlg &dialog)
{
    for (const QLabel *label : dialog.findChildren<QLabel *>()) {
        const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
        if (!pixmap.isNull())
            return pixmap.size();
    }
    return QSize();
}

class WelcomeDlgTest : public ::testing::Test
{
protected:
    WelcomeDlgTest() { QSettings().remove(showWelcomeKey); }
    ~WelcomeDlgTest() override
    {
        QSettings().remove(showWelcomeKey);
        setScreenDpiOverride(0);
    }

    // Shows the dialog, unchecks its box and ends it with OK or with Escape.
    static int uncheckAndEnd(bool ok)
    {
        WelcomeDlg dialog;
        return execDialog(dialog, [&] {
            dialog.showCheckBox->setChecked(false);
            if (ok)
                QTest::mouseClick(buttonWithText(&dialog, "OK"), Qt::LeftButton);
            else
                QTest::keyClick(&dialog, Qt::Key_Escape);
        });
    }
};

TEST_F(WelcomeDlgTest, PictureGrowsWithTheScreenResolution)
{
    // The picture is fitted into its size times dpi / 96, truncated, keeping its 4:3: at 120 and
    // 144 dpi that box (375 x 281, 450 x 337) is a little wider than 4:3, and the width loses
    // a pixel to the kept ratio.
    const struct
    {
        int dpi;
        QSize picture;
    } cases[] = {
        { 96, { 300, 225 } },
        { 120, { 374, 281 } },
        { 144, { 449, 337 } },
        { 192, { 600, 450 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dpi);
        setScreenDpiOverride(c.dpi);
        EXPECT_EQ(pictureSize(WelcomeDlg()), c.picture);
    }
}

TEST_F(WelcomeDlgTest, OnlyOkStoresTheBox)
{
    EXPECT_TRUE(WelcomeDlg::showOnStartup());
    EXPECT_TRUE(WelcomeDlg().showCheckBox->isChecked());

    EXPECT_EQ(uncheckAndEnd(false), QDialog::Rejected);
    EXPECT_FALSE(QSettings().contains(showWelcomeKey));
    EXPECT_TRUE(WelcomeDlg::showOnStartup());

    EXPECT_EQ(uncheckAndEnd(true), QDialog::Accepted);
    EXPECT_FALSE(WelcomeDlg::showOnStartup());
    // Shown again from the Help menu, the box tells the stored choice.
    EXPECT_FALSE(WelcomeDlg().showCheckBox->isChecked());
}

} // namespace
