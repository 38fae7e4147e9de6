// The whole road of a user on a real photo, started the way the program starts: strokes, the
// outline, a matting stroke, a solid-colour background, the drop shadow, the result saved and
// opened again. Saves a picture of the window at each step for a person to look at.
#include "model/background.h"
#include "model/document.h"
#include "model/foreground.h"
#include "model/masklayer.h"
#include "model/modaldialog.h"
#include "model/shadow.h"
#include "support/coffeestrokes.h"
#include "ui/filedialog.h"
#include "ui/layersview.h"
#include "ui/mainwindow.h"
#include "ui/sliderspinbox.h"
#include "ui/startup.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace {

void savePicture(QWidget *window, const QString &name)
{
    const QString file = QCoreApplication::applicationDirPath() + "/" + name;
    ASSERT_TRUE(window->grab().toImage().save(file)) << file.toStdString();
    std::cout << "picture: " << file.toStdString() << std::endl;
}

// Lets the renders the last edit asked for finish and reach the views.
void waitForRenders(Document *document)
{
    for (ResultLayer *layer : std::initializer_list<ResultLayer *> {
             document->foreground, document->background, document->shadow })
        layer->waitForRenders();
    QTest::qWait(50);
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(window->document);
    Document *document = window->document;

    markCoffeeCup(window);
    savePicture(window, "road-1-strokes.png");

    QSignalSpy outlined(document->maskLayer, SIGNAL(processingFinished()));
    ASSERT_TRUE(outlined.wait(60000));
    waitForRenders(document);
    EXPECT_FALSE(document->maskLayer->imageRect().isEmpty());
    savePicture(window, "road-2-outline.png");

    // A matting stroke along the cup's right rim.
    window->mattingAction->trigger();
    dragThroughView(window->sourceView, { { 430, 150 }, { 440, 220 }, { 420, 290 } });
    waitForRenders(document);
    savePicture(window, "road-3-matting.png");

    document->background->setPropertyUndoable(&document->undoStack, "color", "#2f6fb0");
    document->background->setPropertyUndoable(&document->undoStack, "mode", "color");
    waitForRenders(document);
    savePicture(window, "road-4-solid-colour.png");

    document->shadow->setPropertyUndoable(&document->undoStack, "enabled", true);
    waitForRenders(document);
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
