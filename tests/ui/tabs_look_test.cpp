// Opens the sample photo as a document, paints a few strokes so that the tabs' forms come alive,
// and saves a picture of each property tab, plain and with the program's style sheet, for a
// person to look at.
#include "model/document.h"
#include "model/imageio.h"
#include "model/imagelayer.h"
#include "model/scribble.h"
#include "model/scribblemarker.h"
#include "support/viewinput.h"
#include "support/waits.h"
#include "ui/backgroundtab.h"
#include "ui/layersview.h"
#include "ui/masktab.h"
#include "ui/shadowtab.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QAbstractItemView>
#include <QGraphicsOpacityEffect>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Paints the sample strokes through a view, as a user would.
void paintStrokes(Document &document)
{
    LayersView view;
    ScribbleMarker marker(&view);
    marker.setUndoStack(&document.undoStack);
    view.addLayer(document.imageLayer);
    view.addLayer(document.scribble);
    view.setCurrentLayer(document.scribble);
    view.setTool(&marker);
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(waitForExposed(&view));
    view.zoomToFit();
    drawCoffeeStrokes(&view, marker);
}

// The tab as the dock shows it, with its busy indicator below, as the main window places it.
struct Dock
{
    explicit Dock(AbstractTab *tab)
        : tab(tab)
    {
        auto *inner = new QWidget;
        auto *layout = new QVBoxLayout(inner);
        layout->addWidget(tab);
        layout->addWidget(tab->progressBar);
        widget.setWidget(inner);
        widget.resize(280, 560);
    }

    void grab(const QString &name)
    {
        widget.show();
        ASSERT_TRUE(waitForExposed(&widget));
        // Controls that have just been shown fade in.
        const auto faded = [this] {
            for (const auto *effect : widget.findChildren<QGraphicsOpacityEffect *>()) {
                if (effect->opacity() < 1.0)
                    return false;
            }
            return true;
        };
        ASSERT_TRUE(waitUntil(faded, "fade-in"));
        const QString file = QCoreApplication::applicationDirPath() + "/" + name + ".png";
        ASSERT_TRUE(widget.grab().save(file)) << file.toStdString();
    }

    QDockWidget widget;
    AbstractTab *tab;
};

TEST(TabsLook, EachTabWithADocument)
{
    const QImage photo = loadImageWithOrientation(TARVELO_SAMPLES_DIR "/coffee.png");
    ASSERT_FALSE(photo.isNull());
    Document document(photo);
    Dock foreground(new MaskTab);
    Dock background(new BackgroundTab);
    Dock shadow(new ShadowTab);
    for (Dock *dock : { &foreground, &background, &shadow })
        dock->tab->setDocument(&document);

    QSignalSpy maskChanged(&document, SIGNAL(maskChanged(bool)));
    paintStrokes(document);
    ASSERT_TRUE(waitUntil(
        [&maskChanged] { return !maskChanged.isEmpty() && !maskChanged.last().at(0).toBool(); },
        "outline"));
    ASSERT_TRUE(foreground.tab->content->isEnabled());

    // The background in colour mode shows its mode row; the shadow is on.
    static_cast<BackgroundTab *>(background.tab)->modeCombo->setCurrentIndex(1);
    static_cast<ShadowTab *>(shadow.tab)->enabledCheck->setChecked(true);

    QFile styleFile(":/style.css");
    ASSERT_TRUE(styleFile.open(QIODevice::ReadOnly));
    const QString styleSheet = QString::fromUtf8(styleFile.readAll());
    for (const bool styled : { false, true }) {
        qApp->setStyleSheet(styled ? styleSheet : QString());
        const QString suffix = styled ? "-styled" : "";
        foreground.grab("tab-foreground" + suffix);
        background.grab("tab-background" + suffix);
        // The mode chooser's list with its icons.
        QComboBox *modes = static_cast<BackgroundTab *>(background.tab)->modeCombo;
        modes->showPopup();
        QWidget *popup = modes->view()->window();
        ASSERT_TRUE(waitForExposed(popup));
        const QString file
            = QCoreApplication::applicationDirPath() + "/tab-background-modes" + suffix + ".png";
        ASSERT_TRUE(popup->grab().save(file)) << file.toStdString();
        modes->hidePopup();
        shadow.grab("tab-shadow" + suffix);
    }
    qApp->setStyleSheet(QString());
}

} // namespace
