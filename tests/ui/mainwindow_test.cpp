/*
 * Tests of MainWindow: which commands and bars are enabled with and without a document, the zoom
 * label and its limits, and the modified flag. They also cover drops, dialogs raised by layers,
 * the welcome box, document and window lifetimes, and exceptions thrown in event handlers. Further
 * tests cover marker modes and sizes, clearing strokes and the result view's tracker. The fixture
 * replaces modal dialogs with a handler that records each dialog and accepts it. openPhoto and
 * closePhoto set and clear the window's document field and call setDocument, in the same order the
 * comments say the file commands use. Settings that the tests touch are removed again in the
 * destructor, so later tests are not affected.
 */
#include "ui/mainwindow.h"

#include "model/background.h"
#include "model/document.h"
#include "model/foreground.h"
#include "model/imagelayer.h"
#include "model/jobmessages.h"
#include "model/markeraction.h"
#include "model/markercolor.h"
#include "model/masklayer.h"
#include "model/matting.h"
#include "model/modaldialog.h"
#include "ui/application.h"
#include "ui/layersview.h"
#include "ui/messagedlg.h"
#include "ui/recttracker.h"
#include "ui/sliderspinbox.h"

#include "support/viewinput.h"
#include "support/waits.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QFileOpenEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QSettings>
#include <QSlider>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QUndoCommand>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include <functional>

namespace {

// A window without a document, shown and active so that its shortcuts work; dialogs are
// answered by the test instead of a modal loop.
class MainWindowTest : public ::testing::Test
{
protected:
    // The stored marker size is removed so every test starts from the default size, and the
    // welcome box is turned off so showing the window raises no dialog unless a test asks for one.
    MainWindowTest()
    {
        QSettings().remove("Settings/DefaultMarkerSize");
        QSettings().setValue("Settings/ShowWelcomeScreen", false);
        setModalDialogHandler([this](QDialog &dialog) {
            dialogs.append({ dialog.metaObject()->className(), dialog.parentWidget() });
            return QDialog::Accepted;
        });
        window = new MainWindow;
    }

    // window is a QPointer, so if a test already deleted the window it reads null here and the
    // delete does nothing.
    ~MainWindowTest() override
    {
        delete window;
        setModalDialogHandler(nullptr);
        QSettings().remove("Settings/DefaultMarkerSize");
        QSettings().remove("Settings/ShowWelcomeScreen");
    }

    // Opens a 200 x 150 photo as the file commands do.
    void openPhoto()
    {
        QImage photo(200, 150, QImage::Format_RGB32);
        photo.fill(QColor(30, 90, 160));
        // The document field is set before setDocument is called, and the window then owns the
        // document, as another test checks.
        window->document = new Document(photo);
        window->setDocument(window->document);
    }

    // Closes the photo as the file commands do.
    void closePhoto()
    {
        // The undo stack leaves the window's group and the window drops the document before the
        // document is deleted.
        Document *doc = window->document;
        window->undoGroup.removeStack(&doc->undoStack);
        window->document = nullptr;
        window->setDocument(nullptr);
        delete doc;
    }

    // Draws a stroke through the source view and returns the layer and colour it went to.
    std::pair<Layer *, QRgb> drawStroke()
    {
        // Returns the layer with colour 0 when the current layer is not a Scribble or the drag did
        // not add exactly one action; otherwise it returns the colour of the new MarkerAction.
        Layer *layer = window->sourceView->currentLayer();
        auto *strokes = qobject_cast<Scribble *>(layer);
        if (!strokes)
            return { layer, 0 };
        const int before = strokes->actions().size();
        // The points are widget coordinates in the source view.
        dragThroughView(window->sourceView, { { 40, 40 }, { 90, 60 }, { 120, 60 } });
        if (strokes->actions().size() != before + 1)
            return { layer, 0 };
        return { layer, static_cast<MarkerAction *>(strokes->actions().last())->color };
    }

    // The fixture notes that shortcuts need a shown, active window; only the key tests call this.
    void showActive()
    {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(waitForActive(window));
    }

    // A QPointer, so tests that delete the window leave it null instead of dangling.
    QPointer<MainWindow> window;
    // The class and parent of each dialog run, answered at once with Accepted.
    struct Shown
    {
        QString className;
        QWidget *parent;
    };
    QList<Shown> dialogs;
};

TEST_F(MainWindowTest, CommandsAndBarsFollowWhetherADocumentIsOpen)
{
    struct Case
    {
        const char *name;
        QObject *item;
        bool without; // enabled (actions) or shown (widgets) without a document
        // Enabled or shown once a document is open.
        bool with;
    };
    MainWindow *w = window;
    const Case cases[] = {
        { "copy", w->copyAction, false, true },
        { "close", w->closeAction, false, true },
        { "zoom in", w->zoomInAction, false, true },
        { "zoom out", w->zoomOutAction, false, true },
        { "zoom to fit", w->zoomToFitAction, false, true },
        { "save as", w->saveAsAction, false, true },
        { "save project", w->saveProjectAction, false, true },
        { "save alpha mask", w->saveAlphaMaskAction, false, true },
        { "load marks", w->loadMarksAction, false, true },
        { "save marks", w->saveMarksAction, false, true },
        // Nothing to clear or undo in a new document either.
        { "clear selection", w->clearSelectionAction, false, false },
        { "clear auto", w->clearAutoAction, false, false },
        { "clear manual", w->clearManualAction, false, false },
        { "clear matting", w->clearMattingAction, false, false },
        { "undo", w->undoAction, false, false },
        { "redo", w->redoAction, false, false },
        { "open", w->openAction, true, true },
        { "paste", w->pasteAction, true, true },
        { "load project", w->loadProjectAction, true, true },
        { "exit", w->exitAction, true, true },
        { "help", w->helpAction, true, true },
        { "edit bar", w->editToolBar, false, true },
        { "dock", w->dock, false, true },
        { "move bar", w->moveToolBar, false, true },
        { "marker mode bar", w->markerModeToolBar, false, true },
        { "matting bar", w->mattingToolBar, false, true },
        { "selection mode bar", w->selectionModeToolBar, false, true },
        { "marker size bar", w->markerToolBar, false, true },
        { "zoom label", w->zoomLabel, false, true },
    };
    // Actions are judged by isEnabled, the edit bar by isEnabled because it stays visible, and
    // every other widget by isVisible.
    const auto check = [&](bool open) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const bool expected = open ? c.with : c.without;
            if (auto *action = qobject_cast<QAction *>(c.item))
                EXPECT_EQ(action->isEnabled(), expected);
            else if (c.item == w->editToolBar) // greyed, never hidden
                EXPECT_EQ(w->editToolBar->isEnabled(), expected);
            else
                EXPECT_EQ(static_cast<QWidget *>(c.item)->isVisible(), expected);
        }
    };

    // The window is shown first: isVisible on a child is false while its window is hidden, which
    // would make every widget row read as hidden.
    showActive();
    check(false);
    EXPECT_TRUE(w->editToolBar->isVisible());
    EXPECT_EQ(w->statusBar()->currentMessage(), "Ready");
    // The mode keys live on the hidden bars, so they do nothing; "[" and "]" still move the
    // marker-size control, within its range, and store nothing.
    QTest::keyClick(w, Qt::Key_B);
    EXPECT_TRUE(w->foregroundAction->isChecked());
    EXPECT_EQ(w->markerSizeBox->slider->value(), 1);
    QTest::keyClick(w, Qt::Key_BracketRight);
    // Without a document the size still moves in steps of ten: 1 + 10 = 11, then 11 - 10 = 1, then
    // 1 stays at the lower limit.
    EXPECT_EQ(w->markerSizeBox->slider->value(), 11);
    QTest::keyClick(w, Qt::Key_BracketLeft);
    QTest::keyClick(w, Qt::Key_BracketLeft);
    EXPECT_EQ(w->markerSizeBox->slider->value(), 1);
    EXPECT_FALSE(QSettings().contains("Settings/DefaultMarkerSize"));

    openPhoto();
    check(true);
    EXPECT_EQ(w->statusBar()->currentMessage(), "File loaded");
    // The mode keys work now that their bars are shown.
    QTest::keyClick(w, Qt::Key_B);
    EXPECT_TRUE(w->backgroundAction->isChecked());
    QTest::keyClick(w, Qt::Key_M);
    EXPECT_TRUE(w->manualModeAction->isChecked());

    // Closing must also empty both views, not just disable the commands.
    closePhoto();
    check(false);
    EXPECT_EQ(w->sourceView->currentLayer(), nullptr);
    EXPECT_EQ(w->resultView->currentLayer(), nullptr);
}

TEST_F(MainWindowTest, ZoomLabelTruncatesAndTheLimitsDisableTheirActions)
{
    struct Case
    {
        double scale;
        const char *label;
        bool normal, in, out;
    };
    // The label truncates, so 0.9999 shows 99% and 0.0625 shows 6%. Normal size is disabled only
    // at exactly 1, zoom in at 16 and zoom out at 0.0625.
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
    // An empty stack of the test's own is made active, so the window starts unmodified.
    QUndoStack stack;
    window->undoGroup.addStack(&stack);
    window->undoGroup.setActiveStack(&stack);
    EXPECT_FALSE(window->isWindowModified());
    // Closing after a single stroke has to ask too.
    stack.push(new QUndoCommand);
    EXPECT_TRUE(window->isWindowModified());
    stack.push(new QUndoCommand);
    EXPECT_TRUE(window->isWindowModified());
    stack.undo();
    stack.undo();
    // Back at index 0, the stack's clean point, the window still counts as modified.
    EXPECT_EQ(stack.index(), 0);
    EXPECT_TRUE(window->isWindowModified());
    window->undoGroup.removeStack(&stack);
}

TEST_F(MainWindowTest, ADragOfTextIsAcceptedAndItsDropDoesNothing)
{
    QMimeData data;
    data.setText("just words");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The event is reset to not accepted, so a pass shows the window's handler accepted it.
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
    // This handler replaces the fixture's, recording the text and buttons of the message box and
    // its parent. It answers AcceptRole as an int.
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
    // A layer with no view or window of its own still gets a box parented to the main window, with
    // a single OK button.
    layer.infoMsgBox("Cannot go on.");
    EXPECT_EQ(shown, "Cannot go on.");
    EXPECT_EQ(buttons, QStringList { "OK" });
    EXPECT_EQ(parent, window.data());
}

// Every show of the window greets the user again a moment later, while the setting allows it.
TEST_F(MainWindowTest, ShowingTheWindowBringsTheWelcomeBox)
{
    // The fixture turned the welcome box off, so it is turned back on here. The box comes a moment
    // after show, hence the wait.
    QSettings().setValue("Settings/ShowWelcomeScreen", true);
    window->show();
    EXPECT_TRUE(waitUntil([this] { return !dialogs.isEmpty(); }, "welcome box"));
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.first().className, "WelcomeDlg");
    EXPECT_EQ(dialogs.first().parent, window.data());
    // Hiding and showing again must bring a second box, not only the first one after startup.
    window->hide();
    window->show();
    EXPECT_TRUE(waitUntil([this] { return dialogs.size() > 1; }, "second welcome box"));
    EXPECT_EQ(dialogs.size(), 2);
}

// The document's drawing threads and segmentation worker stop with the window, not after the
// program's static objects are gone.
TEST_F(MainWindowTest, TheWindowDeletesTheOpenDocument)
{
    openPhoto();
    // Document is a QObject, so the QPointer reads null once the window has deleted it.
    QPointer<Document> doc = window->document;
    delete window;
    EXPECT_TRUE(doc.isNull());
}

TEST_F(MainWindowTest, FileOpenRequestsAreDroppedWithoutAWindow)
{
    QFileOpenEvent request(QStringLiteral("/nowhere/photo.png"));
    QPointer<MainWindow> guarded = window.data();
    // While the window exists the request is taken; after the window is deleted it is still taken,
    // only dropped. Other event types return false so they go on as usual.
    EXPECT_TRUE(Application::forwardFileOpen(guarded, &request));
    delete window;
    // The pointer went null with the window; the request is taken and dropped.
    EXPECT_TRUE(Application::forwardFileOpen(guarded, &request));
    QEvent other(QEvent::User);
    EXPECT_FALSE(Application::forwardFileOpen(guarded, &other));
}

// An object whose handler fails as a command short of memory or hit by a library error does.
class FailingReceiver : public QObject
{
public:
    // User + 1 throws bad_alloc and User + 2 throws runtime_error; any other event goes to
    // QObject.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Type(QEvent::User + 1))
            throw std::bad_alloc();
        if (event->type() == QEvent::Type(QEvent::User + 2))
            throw std::runtime_error("a library error");
        return QObject::event(event);
    }
};

// An exception that a handler lets out reaches neither the event loop nor the caller: the
// user is told once the event has ended, with the drawing jobs' texts.
TEST_F(MainWindowTest, ExceptionsOfHandlersAreReportedAndGoNoFurther)
{
    auto *app = qobject_cast<Application *>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    // The application needs a main window for its message box; it is reset at the end so later
    // tests do not see this window after it is deleted.
    app->mainWindow = window.data();
    QStringList shown;
    setModalDialogHandler([&shown](QDialog &dialog) {
        if (auto *box = qobject_cast<MessageDlg *>(&dialog))
            shown << box->label->text();
        return int(QDialogButtonBox::AcceptRole);
    });
    FailingReceiver receiver;
    QEvent outOfMemory(QEvent::Type(QEvent::User + 1));
    // The thrown event returns normally, and no message has been shown yet at that point: the
    // message follows once the event has ended.
    EXPECT_NO_THROW(QCoreApplication::sendEvent(&receiver, &outOfMemory));
    EXPECT_TRUE(shown.isEmpty());
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::Type(QEvent::User + 2)));
    // The posted event goes through the event loop; after it, both messages are present in order,
    // the memory message first and the generic one second.
    EXPECT_TRUE(waitUntil([&shown] { return shown.size() >= 2; }, "message of the posted event"));
    EXPECT_EQ(shown, QStringList({ outOfMemoryMessage(), somethingWentWrongMessage() }));
    app->mainWindow = nullptr;
}

TEST_F(MainWindowTest, ModesChooseTheLayerAndTheColourOfTheNextStroke)
{
    struct Case
    {
        const char *name;
        // Actions triggered in order on a fresh document before the stroke is drawn.
        std::vector<QAction * MainWindow::*> triggered;
        const char *layer;
        QRgb color;
        QAction *MainWindow::*checked;
        bool eraseEnabled;
    };
    using W = MainWindow;
    const Case cases[] = {
        { "a new document", {}, "scribble", MarkerColor::Foreground, &W::foregroundAction, true },
        { "background", { &W::backgroundAction }, "scribble", MarkerColor::Background,
            &W::backgroundAction, true },
        { "erase after matting keeps the matting layer", { &W::mattingAction, &W::eraseAction },
            "matting", MarkerColor::Erase, &W::eraseAction, true },
        { "erase after erase matting", { &W::eraseMattingAction, &W::eraseAction }, "matting",
            MarkerColor::Erase, &W::eraseAction, true },
        { "manual while erasing erases on the mask", { &W::eraseAction, &W::manualModeAction },
            "mask", MarkerColor::Erase, &W::eraseAction, false },
        { "manual while matting keeps the matting colour",
            { &W::mattingAction, &W::manualModeAction }, "mask", MarkerColor::Matting,
            &W::mattingAction, false },
        { "auto while erasing matting", { &W::eraseMattingAction, &W::autoModeAction }, "scribble",
            MarkerColor::Erase, &W::eraseMattingAction, true },
        { "foreground returns from matting to the mask",
            { &W::manualModeAction, &W::mattingAction, &W::foregroundAction }, "mask",
            MarkerColor::Foreground, &W::foregroundAction, false },
        { "background returns from matting to the scribble",
            { &W::mattingAction, &W::backgroundAction }, "scribble", MarkerColor::Background,
            &W::backgroundAction, true },
    };
    // Each case opens a new document, so the modes left by one case do not reach the next one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openPhoto();
        window->resize(1000, 700);
        for (QAction *W::*action : c.triggered)
            (window->*action)->trigger();
        const auto [layer, color] = drawStroke();
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->name(), c.layer);
        EXPECT_EQ(color, c.color);
        EXPECT_TRUE((window->*c.checked)->isChecked());
        EXPECT_EQ(window->eraseAction->isEnabled(), c.eraseEnabled);
        // The mask layer is in manual mode exactly when the stroke went to the layer named mask.
        EXPECT_EQ(window->document->maskLayer->manualMode, QString(c.layer) == "mask");
        closePhoto();
    }
}

TEST_F(MainWindowTest, MarkerSizeMovesInStepsOfTenWithinItsRange)
{
    struct Case
    {
        int start;
        Qt::Key key;
        int shown;
        bool stored;
    };
    // Steps of ten clamp to the range 1–300: 295 + 10 goes to 300 and 5 - 10 goes to 1, and both
    // are stored. At either limit the key changes nothing and stores nothing.
    const Case cases[] = {
        { 295, Qt::Key_BracketRight, 300, true },
        { 5, Qt::Key_BracketLeft, 1, true },
        { 300, Qt::Key_BracketRight, 300, false },
        { 1, Qt::Key_BracketLeft, 1, false },
    };
    showActive();
    openPhoto();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        window->markerSizeBox->slider->setValue(c.start);
        // The setting is removed before each key, so its presence afterwards shows whether this
        // key press stored it.
        QSettings().remove("Settings/DefaultMarkerSize");
        QTest::keyClick(window, c.key);
        EXPECT_EQ(window->markerSizeBox->slider->value(), c.shown);
        EXPECT_EQ(QSettings().contains("Settings/DefaultMarkerSize"), c.stored);
        if (c.stored) {
            EXPECT_EQ(QSettings().value("Settings/DefaultMarkerSize").toInt(), c.shown);
        }
    }
}

TEST_F(MainWindowTest, StoredMarkerSizeOutsideTheRangeIsClamped)
{
    struct Case
    {
        QVariant stored;
        int shown;
    };
    // On open the stored size is clamped and written back: 500 becomes 300 and -3 becomes 1. "big"
    // converts to 0 and so becomes 1, while 45 stays 45.
    const Case cases[] = { { 500, 300 }, { -3, 1 }, { "big", 1 }, { 45, 45 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        // The slider starts at 150, a value no row expects, so a leftover value cannot pass.
        window->markerSizeBox->slider->setValue(150);
        QSettings().setValue("Settings/DefaultMarkerSize", c.stored);
        openPhoto();
        EXPECT_EQ(window->markerSizeBox->slider->value(), c.shown);
        EXPECT_EQ(QSettings().value("Settings/DefaultMarkerSize").toInt(), c.shown);
        closePhoto();
    }
}

TEST_F(MainWindowTest, ClearSelectionIsOneUndoStepOverTheLayersWithStrokes)
{
    openPhoto();
    window->resize(1000, 700);
    // Two strokes go to the scribble and one to matting after the matting action. The manual mask
    // stays empty, so its clear command is disabled.
    drawStroke();
    drawStroke();
    window->mattingAction->trigger();
    drawStroke();
    EXPECT_TRUE(window->clearSelectionAction->isEnabled());
    EXPECT_TRUE(window->clearAutoAction->isEnabled());
    EXPECT_FALSE(window->clearManualAction->isEnabled());
    EXPECT_TRUE(window->clearMattingAction->isEnabled());

    QUndoStack &stack = window->document->undoStack;
    const int before = stack.count();
    window->clearSelectionAction->trigger();
    // The clear is a single step on the stack whose children are the per-layer clears.
    ASSERT_EQ(stack.count(), before + 1);
    // One clear command for each layer that had strokes, none for the empty mask.
    EXPECT_EQ(stack.command(before)->childCount(), 2);
    EXPECT_FALSE(window->document->scribble->hasActions());
    EXPECT_FALSE(window->document->matting->hasActions());
    EXPECT_FALSE(window->clearSelectionAction->isEnabled());

    // One undo brings back both layers' strokes: 2 on the scribble and 1 on matting.
    stack.undo();
    EXPECT_EQ(window->document->scribble->actions().size(), 2);
    EXPECT_EQ(window->document->matting->actions().size(), 1);
    EXPECT_TRUE(window->clearSelectionAction->isEnabled());
}

// The result view's tracker edits the rectangle of the shown tab's layer.
TEST_F(MainWindowTest, TabButtonsHandTheTrackerTheShownTabsLayer)
{
    showActive();
    openPhoto();
    Document *doc = window->document;
    RectTracker *tracker = window->rectTracker;
    EXPECT_EQ(window->resultView->currentLayer(), doc->foreground);
    EXPECT_EQ(window->resultView->activeTool(), tracker);

    // The tracker follows the shown layer's rectangle, also after a click on the shown tab.
    window->tabButtons->button(0)->click();
    // A click on the tab already shown must keep the tracker on the foreground: its top-left
    // corner at (30, 40) is handle 0.
    doc->foreground->setBoundingRect(QRect(30, 40, 90, 60));
    EXPECT_EQ(tracker->handleAt({ 30, 40 }), 0);

    window->tabButtons->button(1)->click();
    EXPECT_EQ(window->tabStack->currentIndex(), 1);
    EXPECT_EQ(window->resultView->currentLayer(), doc->background);
    EXPECT_EQ(tracker->handleAt(doc->background->boundingRect().topLeft()), 0);
    // The foreground's rectangle no longer moves it.
    doc->foreground->setBoundingRect(QRect(60, 50, 90, 60));
    // After switching to the background, the foreground's corner gives -1, meaning no handle.
    EXPECT_EQ(tracker->handleAt({ 60, 50 }), -1);

    // A drag of the frame is one undo step on the background; the tracker follows the undo.
    // The result layers show once there is an outline; this photo has no strokes.
    doc->background->setVisible(true);
    doc->background->setBoundingRect(QRect(20, 20, 100, 80));
    const QRect before = doc->background->boundingRect();
    const int steps = doc->undoStack.count();
    // The drag starts inside the frame (20, 20, 100, 80) and ends (75 - 60, 64 - 60) = (15, 4)
    // away, which is how far the frame moves.
    dragThroughView(window->resultView, { { 60, 60 }, { 70, 65 }, { 75, 64 } });
    EXPECT_EQ(doc->undoStack.count(), steps + 1);
    EXPECT_EQ(doc->background->boundingRect(), before.translated(15, 4));
    doc->undoStack.undo();
    EXPECT_EQ(doc->background->boundingRect(), before);
    // After the undo, the tracker finds handle 0 at the restored corner again, so it followed the
    // undo.
    EXPECT_EQ(window->rectTracker->handleAt(before.topLeft()), 0);
}

} // namespace
