// The whole road of a user on a real photo, started the way the program starts: strokes, the
// outline, a matting stroke, a solid-colour background, the drop shadow, the result saved and
// opened again. Saves a picture of the window at each step for a person to look at.
#include "model/background.h"
#include "model/document.h"
#include "model/foreground.h"
#include "model/masklayer.h"
#include "model/modaldialog.h"
#include "model/shadow.h"
#include "model/testresultlayer.h"
#include "support/coffeestrokes.h"
#include "support/execdialog.h"
#include "support/waits.h"
#include "ui/backgroundtab.h"
#include "ui/filedialog.h"
#include "ui/layersview.h"
#include "ui/mainwindow.h"
#include "ui/shadowtab.h"
#include "ui/sliderspinbox.h"
#include "ui/startup.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace {

// Saves a picture of the window once the controls a tab fades in are fully shown.
void savePicture(QWidget *window, const QString &name)
{
    for (const QGraphicsOpacityEffect *effect : window->findChildren<QGraphicsOpacityEffect *>())
        EXPECT_TRUE(waitUntil([effect] { return effect->opacity() >= 1.0; }, "fade-in"));
    const QString file = QCoreApplication::applicationDirPath() + "/" + name;
    ASSERT_TRUE(window->grab().toImage().save(file)) << file.toStdString();
    std::cout << "picture: " << file.toStdString() << std::endl;
}

// Lets the renders the last edit asked for finish and reach the views.
testing::AssertionResult rendersShown(Document *document)
{
    const testing::AssertionResult ended
        = rendersEnd({ document->foreground, document->background, document->shadow });
    QTest::qWait(50);
    return ended;
}

TEST(RoadLook, StrokesOutlineMattingColourShadowSavedAndOpenedAgain)
{
    const QString photoFile = TARVELO_SHARED_DATA_DIR "/photos/coffee.png";
    if (!QFileInfo::exists(photoFile))
        GTEST_SKIP() << "no shared photos";
    QTemporaryDir dir;
    const QString saved = dir.filePath("coffee-cut.png");
    QSettings().setValue("Settings/ShowWelcomeScreen", false);
    setModalDialogHandler([](QDialog &) { return int(QDialog::Accepted); });
    setFileDialogHandler([&saved](FileDialogRequest &request) {
        request.selectedFilter = "PNG (*.png)";
        return saved;
    });

    MainWindow *window = startUp(*qApp, { "tarvelo", photoFile });
    ASSERT_TRUE(waitForExposed(window));
    ASSERT_TRUE(waitUntil([window] { return window->document != nullptr; }, "document"));
    Document *document = window->document;

    markCoffeeCup(window);
    savePicture(window, "road-1-strokes.png");

    QSignalSpy outlined(document->maskLayer, SIGNAL(processingFinished()));
    ASSERT_TRUE(waitForSignals(outlined, 1, "outline"));
    ASSERT_TRUE(rendersShown(document));
    EXPECT_FALSE(document->maskLayer->imageRect().isEmpty());
    savePicture(window, "road-2-outline.png");

    // A matting stroke along the cup's right rim.
    window->mattingAction->trigger();
    dragThroughView(window->sourceView, { { 430, 150 }, { 440, 220 }, { 420, 290 } });
    ASSERT_TRUE(rendersShown(document));
    savePicture(window, "road-3-matting.png");

    // The Background tab: "Solid Color", and a colour from the colour dialog.
    window->tabButtons->button(1)->click();
    auto *backgroundTab = qobject_cast<BackgroundTab *>(window->tabs.at(1));
    ASSERT_NE(backgroundTab, nullptr);
    backgroundTab->modeCombo->setCurrentIndex(backgroundTab->modeCombo->findText("Solid Color"));
    {
        const ColorDialogAnswer answer([](const QColor &) { return QColor("#2f6fb0"); });
        backgroundTab->changeColorBtn->click();
    }
    ASSERT_TRUE(rendersShown(document));
    EXPECT_EQ(document->background->property("mode").toString(), "color");
    savePicture(window, "road-4-solid-colour.png");

    // The Shadow tab: the drop shadow switched on.
    window->tabButtons->button(2)->click();
    auto *shadowTab = qobject_cast<ShadowTab *>(window->tabs.at(2));
    ASSERT_NE(shadowTab, nullptr);
    shadowTab->enabledCheck->click();
    ASSERT_TRUE(rendersShown(document));
    EXPECT_TRUE(document->shadow->isEnabled());
    savePicture(window, "road-5-shadow.png");

    ASSERT_TRUE(window->saveAs());
    const QImage result(saved);
    ASSERT_FALSE(result.isNull());
    window->openImageFile(saved);
    ASSERT_NE(window->document, nullptr);
    EXPECT_EQ(window->document->foreground->size(), result.size());
    QTest::qWait(50);
    savePicture(window, "road-6-saved-opened-again.png");

    window->setWindowModified(false);
    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setFileDialogHandler(nullptr);
    setModalDialogHandler(nullptr);
    QSettings().remove("Settings/ShowWelcomeScreen");
    qApp->setStyleSheet(QString());
}

} // namespace
