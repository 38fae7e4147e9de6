// Opens a real photo in the main window under the program's style sheet, marks it through the
// source view as a user would, and saves pictures of the window for a person to look at.
#include "model/background.h"
#include "model/document.h"
#include "model/foreground.h"
#include "model/imageio.h"
#include "model/masklayer.h"
#include "model/modaldialog.h"
#include "model/shadow.h"
#include "model/testresultlayer.h"
#include "support/coffeestrokes.h"
#include "support/waits.h"
#include "ui/layersview.h"
#include "ui/mainwindow.h"
#include "ui/sliderspinbox.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace {

QString picturePath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + "/" + name;
}

void savePicture(QWidget *widget, const QString &name)
{
    const QString file = picturePath(name);
    ASSERT_TRUE(widget->grab().toImage().save(file)) << file.toStdString();
    std::cout << "picture: " << file.toStdString() << std::endl;
}

// Waits until the outline and the three result layers have caught up with the strokes.
void waitForResults(Document *document)
{
    QSignalSpy outlined(document->maskLayer, SIGNAL(processingFinished()));
    ASSERT_TRUE(waitForSignals(outlined, 1, "outline"));
    ASSERT_TRUE(rendersEnd({ document->foreground, document->background, document->shadow }));
    // The finished renders reach the views through queued signals.
    QCoreApplication::processEvents();
    QTest::qWait(0);
}

TEST(MainWindowLook, StrokesOutlineAndCutOutOnTheDarkTheme)
{
    const QString photoFile = TARVELO_SHARED_DATA_DIR "/photos/coffee.png";
    if (!QFileInfo::exists(photoFile))
        GTEST_SKIP() << "no shared photos";
    const QImage photo = loadImageWithOrientation(photoFile);
    ASSERT_FALSE(photo.isNull());

    QFile sheet(":/style.css");
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    QSettings().setValue("Settings/ShowWelcomeScreen", false);
    setModalDialogHandler([](QDialog &) { return int(QDialog::Accepted); });

    auto *window = new MainWindow;
    window->resize(1366, 768);
    window->show();
    ASSERT_TRUE(waitForExposed(window));
    window->document = new Document(photo);
    window->setDocument(window->document);
    Document *document = window->document;

    markCoffeeCup(window);
    EXPECT_EQ(document->undoStack.count(), 5);
    waitForResults(document);
    EXPECT_FALSE(document->maskLayer->imageRect().isEmpty());

    savePicture(window, "mainwindow-foreground.png");
    window->tabButtons->button(1)->click();
    QCoreApplication::processEvents();
    savePicture(window, "mainwindow-background.png");
    window->tabButtons->button(2)->click();
    QCoreApplication::processEvents();
    savePicture(window, "mainwindow-shadow.png");

    // The Edit menu with its Clear submenu, over the window.
    window->editMenu->popup(window->mapToGlobal(QPoint(100, 30)));
    ASSERT_TRUE(waitForExposed(window->editMenu));
    savePicture(window->editMenu, "mainwindow-editmenu.png");
    window->editMenu->hide();

    delete window;
    setModalDialogHandler(nullptr);
    QSettings().remove("Settings/ShowWelcomeScreen");
    qApp->setStyleSheet(QString());
}

} // namespace
