/*
 * Builds the getting-started dialog. It holds a page with a picture scaled to the screen's
 * resolution, a headline and a short text, a button that opens the tutorials page with the
 * desktop's default handler, and a row with the show-on-startup check box and OK. The check box
 * starts from the stored setting, which is true by default; accepted writes it back and closes the
 * dialog with accept.
 */
#include "ui/welcomedlg.h"

#include "ui/screendpi.h"
#include "ui/weblinks.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

// Read by showOnStartup and written by accepted, so both use the same setting.
static const char showWelcomeKey[] = "Settings/ShowWelcomeScreen";

WelcomeDlg::WelcomeDlg(QWidget *parent)
    : QDialog(parent)
    , showCheckBox(new QCheckBox(tr("Show this on startup"), this))
{
    showCheckBox->setChecked(showOnStartup());

    auto *tutorialsButton
        = new QPushButton(QIcon(":/img/help.svg"), tr("View the Tutorials"), this);
    connect(tutorialsButton, SIGNAL(clicked()), this, SLOT(tutorials()));
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, SIGNAL(clicked()), this, SLOT(accepted()));

    auto *page = new QVBoxLayout;
    page->addWidget(firstPageWidget());
    page->addWidget(tutorialsButton);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(showCheckBox);
    buttons->addStretch();
    buttons->addWidget(ok);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(page);
    layout->addLayout(buttons);
    // The dialog keeps the size its contents ask for and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setWindowTitle(tr("Getting Started"));
    // Drops the title bar's context help button where the platform shows one.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

bool WelcomeDlg::showOnStartup()
{
    // QSettings() uses the organization and application names the program sets, so the value
    // persists across runs.
    return QSettings().value(showWelcomeKey, true).toBool();
}

void WelcomeDlg::tutorials()
{
    QDesktopServices::openUrl(QUrl(tutorialsPageUrl(), QUrl::TolerantMode));
}

void WelcomeDlg::accepted()
{
    QSettings().setValue(showWelcomeKey, showCheckBox->isChecked());
    accept();
}

QWidget *WelcomeDlg::firstPageWidget()
{
    auto *page = new QWidget(this);

    // The picture is drawn for 96 dots per inch and grows with the screen's resolution.
    QPixmap picture(":/img/step2.jpg");
    // Example: a 400 by 300 picture at 144 dots per inch scales by 1.5 to 600 by 450; at 96 it
    // stays as drawn.
    const int width = static_cast<int>(picture.width() * (screenDpi() / 96.0f));
    const int height = static_cast<int>(picture.height() * (screenDpi() / 96.0f));
    auto *pictureLabel = new QLabel(page);
    pictureLabel->setPixmap(
        picture.scaled(width, height, Qt::KeepAspectRatio, Qt::FastTransformation));
    pictureLabel->setAlignment(Qt::AlignCenter);

    auto *headline = new QLabel(tr("<h3>Draw the foreground and the background</h3>"), page);
    // Forces rich text so the h3 tags format the headline.
    headline->setTextFormat(Qt::RichText);

    auto *body = new QLabel(tr("Just mark a little of the foreground in green and of the "
                               "background in red: the algorithm takes care of the details. "
                               "Then remove the background and save the result."),
        page);
    body->setWordWrap(true);

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pictureLabel);
    layout->addWidget(headline);
    layout->addWidget(body);
    return page;
}
