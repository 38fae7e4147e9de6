#include "ui/mainwindow.h"

#include "model/imagelayer.h"
#include "model/modaldialog.h"
#include "ui/application.h"
#include "ui/layersview.h"
#include "ui/messagedlg.h"
#include "ui/sliderspinbox.h"

#include <QAbstractButton>
#include <QAction>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QFileOpenEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QUndoCommand>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A window without a document, shown and active so that its shortcuts work; dialogs are
// answered by the test instead of a modal loop.
class MainWindowTest : public ::testing::Test
{
protected:
    MainWindowTest()
    {
        QSettings().remove("Settings/DefaultMarkerSize");
        setModalDialogHandler([this](QDialog &dialog) {
            dialogs.append(&dialog);
            return QDialog::Accepted;
        });
        window = new MainWindow;
    }

    ~MainWindowTest() override
    {
        delete window;
        setModalDialogHandler(nullptr);
        QSettings().remove("Settings/DefaultMarkerSize");
    }

    void showActive()
    {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    QPointer<MainWindow> window;
    QList<QDialog *> dialogs;
};

TEST_F(MainWindowTest, WithoutADocumentOnlyTheFileAndHelpCommandsWork)
{
    struct Case
    {
        const char *name;
        std::function<QObject *(MainWindow *)> item;
        bool enabled;
        bool visible;
    };
    const auto action = [](QAction *MainWindow::*member) {
        return [member](MainWindow *w) -> QObject * { return w->*member; };
    };
    const Case cases[] = {
        { "copy", action(&MainWindow::copyAction), false, true },
        { "close", action(&MainWindow::closeAction), false, true },
        { "zoom in", action(&MainWindow::zoomInAction), false, true },
        { "zoom out", action(&MainWindow::zoomOutAction), false, true },
        { "zoom to fit", action(&MainWindow::zoomToFitAction), false, true },
        { "normal view", action(&MainWindow::normalSizeAction), false, true },
        { "save as", action(&MainWindow::saveAsAction), false, true },
        { "save project", action(&MainWindow::saveProjectAction), false, true },
        { "save alpha mask", action(&MainWindow::saveAlphaMaskAction), false, true },
        { "load marks", action(&MainWindow::loadMarksAction), false, true },
        { "save marks", action(&MainWindow::saveMarksAction), false, true },
        { "clear selection", action(&MainWindow::clearSelectionAction), false, true },
        { "clear auto", action(&MainWindow::clearAutoAction), false, true },
        { "undo", action(&MainWindow::undoAction), false, true },
        { "redo", action(&MainWindow::redoAction), false, true },
        { "open", action(&MainWindow::openAction), true, true },
        { "paste", action(&MainWindow::pasteAction), true, true },
        { "load project", action(&MainWindow::loadProjectAction), true, true },
        { "exit", action(&MainWindow::exitAction), true, true },
        { "help", action(&MainWindow::helpAction), true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *a = qobject_cast<QAction *>(c.item(window));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->isEnabled(), c.enabled);
    }

    showActive();
    EXPECT_FALSE(window->editToolBar->isEnabled());
    EXPECT_TRUE(window->editToolBar->isVisible());
    EXPECT_TRUE(window->fileToolBar->isVisible());
    for (QWidget *hidden : std::initializer_list<QWidget *> { window->dock,
             window->moveToolBar, window->markerModeToolBar, window->mattingToolBar,
             window->selectionModeToolBar, window->markerToolBar, window->zoomLabel })
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    EXPECT_EQ(window->statusBar()->currentMessage(), "Ready");

    // The mode keys live on the hidden bars, so they do nothing; "[" and "]" still move the
    // marker-size control, within its range.
    window->backgroundAction->setChecked(false);
    QTest::keyClick(window, Qt::Key_B);
    EXPECT_TRUE(window->foregroundAction->isChecked());
    EXPECT_EQ(window->markerSizeBox->slider->value(), 1);
    QTest::keyClick(window, Qt::Key_BracketRight);
    EXPECT_EQ(window->markerSizeBox->slider->value(), 11);
    QTest::keyClick(window, Qt::Key_BracketLeft);
    QTest::keyClick(window, Qt::Key_BracketLeft);
    EXPECT_EQ(window->markerSizeBox->slider->value(), 1);
    // Without a document nothing reaches the settings.
    EXPECT_FALSE(QSettings().contains("Settings/DefaultMarkerSize"));
}

TEST_F(MainWindowTest, ZoomLabelTruncatesAndTheLimitsDisableTheirActions)
{
    struct Case
    {
        double scale;
        const char *label;
        bool normal, in, out;
    };
    const Case cases[] = {
        { 0.9999, "99%", true, true, true },
        { 0.4567, "45%", true, true, true },
        { 1.0, "100%", false, true, true },
        { 16.0, "1600%", true, false, true },
        { 0.0625, "6%", true, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        window->sourceView->setTransform(QTransform::fromScale(c.scale, c.scale));
        EXPECT_EQ(window->zoomLabel->text(), c.label);
        EXPECT_EQ(window->normalSizeAction->isEnabled(), c.normal);
        EXPECT_EQ(window->zoomInAction->isEnabled(), c.in);
        EXPECT_EQ(window->zoomOutAction->isEnabled(), c.out);
    }
    // Zooming the result view reaches the label through the source view's echo.
    window->resultView->setTransform(QTransform::fromScale(2.5, 2.5));
    EXPECT_EQ(window->zoomLabel->text(), "250%");
}

TEST_F(MainWindowTest, UndoingEveryEditLeavesTheWindowModified)
{
    QUndoStack stack;
    window->undoGroup.addStack(&stack);
    window->undoGroup.setActiveStack(&stack);
    EXPECT_FALSE(window->isWindowModified());
    stack.push(new QUndoCommand);
    stack.push(new QUndoCommand);
    EXPECT_TRUE(window->isWindowModified());
    stack.undo();
    stack.undo();
    EXPECT_EQ(stack.index(), 0);
    EXPECT_TRUE(window->isWindowModified());
    window->undoGroup.removeStack(&stack);
}

TEST_F(MainWindowTest, ADragOfTextIsAcceptedAndItsDropDoesNothing)
{
    QMimeData data;
    data.setText("just words");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QApplication::sendEvent(window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    EXPECT_EQ(window->document, nullptr);
    EXPECT_TRUE(dialogs.isEmpty());
}

TEST_F(MainWindowTest, LayerMessagesOpenTheWindowsMessageBox)
{
    QString shown;
    QStringList buttons;
    QWidget *parent = nullptr;
    setModalDialogHandler([&](QDialog &dialog) {
        auto *box = qobject_cast<MessageDlg *>(&dialog);
        EXPECT_TRUE(box);
        if (box) {
            shown = box->label->text();
            for (QAbstractButton *button : box->buttonBox->buttons())
                buttons << button->text();
        }
        parent = dialog.parentWidget();
        return int(QDialogButtonBox::AcceptRole);
    });
    ImageLayer layer(QImage(2, 2, QImage::Format_ARGB32));
    layer.infoMsgBox("Cannot go on.");
    EXPECT_EQ(shown, "Cannot go on.");
    EXPECT_EQ(buttons, QStringList { "OK" });
    EXPECT_EQ(parent, window.data());
}

TEST_F(MainWindowTest, FileOpenRequestsAreDroppedWithoutAWindow)
{
    QFileOpenEvent request(QStringLiteral("/nowhere/photo.png"));
    QPointer<MainWindow> guarded = window.data();
    EXPECT_TRUE(Application::forwardFileOpen(guarded, &request));
    delete window;
    // The pointer went null with the window; the request is taken and dropped.
    EXPECT_TRUE(Application::forwardFileOpen(guarded, &request));
    QEvent other(QEvent::User);
    EXPECT_FALSE(Application::forwardFileOpen(guarded, &other));
}

} // namespace
