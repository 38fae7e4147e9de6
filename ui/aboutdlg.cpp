/*
 * Builds the About box: a bold product line with a one-sentence description, a form of three link
 * rows, the program icon to the left of them, and an OK button at the lower right. The layout
 * fixes the dialog to its contents' size, and OK only closes the dialog.
 */
#include "ui/aboutdlg.h"

#include "ui/weblinks.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *linkLabel(const QString &url, QWidget *parent)
{
    // The URL is HTML-escaped once and used both as the link target and as its visible text, so a
    // character such as & or < in it cannot break the markup.
    auto *label = new QLabel(
        QStringLiteral("<a style=\"color: #307AD3;\" href=\"%1\">%1</a>").arg(url.toHtmlEscaped()),
        parent);
    label->setTextFormat(Qt::RichText);
    // Without this the label would only emit linkActivated; with it Qt opens the link in the
    // system's browser.
    label->setOpenExternalLinks(true);
    return label;
}

} // namespace

AboutDlg::AboutDlg(QWidget *parent)
    : QDialog(parent)
{
    auto *title = new QLabel(
        QStringLiteral("<b>Tarvelo 5.0</b><br>%1")
            .arg(tr("Cuts the object out of a photo and puts it on a new background.")),
        this);
    title->setTextFormat(Qt::RichText);

    auto *links = new QFormLayout;
    links->addRow(tr("Web"), linkLabel(homePageUrl(), this));
    links->addRow(tr("Support"), linkLabel(supportPageUrl(), this));
    links->addRow(tr("Facebook"), linkLabel(socialPageUrl(), this));

    auto *text = new QVBoxLayout;
    text->addWidget(title);
    text->addLayout(links);
    text->addSpacing(25);

    auto *icon = new QLabel(this);
    icon->setPixmap(QPixmap(QStringLiteral(":/img/app-icon.png")));
    auto *iconBox = new QVBoxLayout;
    iconBox->addWidget(icon);

    auto *content = new QHBoxLayout;
    content->addLayout(iconBox);
    content->addLayout(text);

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    connect(ok, SIGNAL(clicked()), this, SLOT(okClicked()));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(content);
    layout->addLayout(buttons);
    // SetFixedSize pins the dialog at its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Drops the title bar's help button that Qt gives dialogs on Windows.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

void AboutDlg::okClicked()
{
    close();
}
