/*
 * Builds the main window of an editor with two linked canvases: a source view where strokes are
 * drawn onto scribble, mask and matting layers, and a result view where each tab's layer is framed
 * by a rectangle tracker. The constructor creates the actions first and then the menus, tool bars,
 * tabs, tools and dock that use them. The last three steps must stay in that order, because the
 * tab strip needs the tool bars' icon size and the tabs' progress bars. setDocument stacks a
 * document's layers into both views, makes its undo stack active and resets the modes. The mode
 * slots then switch the marker's colour and the current layer, and the clear slots push undoable
 * commands onto that document's stack.
 */
#include "ui/mainwindow.h"

#include "model/background.h"
#include "model/document.h"
#include "model/foreground.h"
#include "model/imagelayer.h"
#include "model/markercolor.h"
#include "model/masklayer.h"
#include "model/matting.h"
#include "model/modaldialog.h"
#include "model/scribblecommands.h"
#include "model/scribblemarker.h"
#include "model/shadow.h"
#include "model/storedint.h"
#include "ui/aboutdlg.h"
#include "ui/abstracttab.h"
#include "ui/backgroundtab.h"
#include "ui/layersview.h"
#include "ui/masktab.h"
#include "ui/messagedlg.h"
#include "ui/recttracker.h"
#include "ui/screendpi.h"
#include "ui/shadowtab.h"
#include "ui/sliderspinbox.h"
#include "ui/splitview.h"
#include "ui/weblinks.h"
#include "ui/welcomedlg.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QSettings>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <initializer_list>

namespace {

// Settings key for the marker size: setMarkerSize writes it on every change while a document is
// open, and defaultMarkerSize reads it back when the next document opens.
const char markerSizeKey[] = "Settings/DefaultMarkerSize";
// The spin box and the slider share this range, so the slider clamps the bracket-key steps. For
// example, pressing ] at 295 asks for 305, and the slider stores 300.
const int minMarkerSize = 1;
const int maxMarkerSize = 300;
const int markerSizeStep = 10;
// Time in milliseconds that the "File loaded" status message stays before the bar clears.
const int statusTimeout = 2000;
// Milliseconds between showing the window and opening the welcome dialog, so the dialog comes up
// over a window that is already on screen.
const int welcomeDelay = 500;

// An SVG icon, with the dimmed picture for disabled buttons where there is one.
QIcon makeIcon(const QString &normal, const QString &disabled = QString())
{
    QIcon icon(normal);
    // Without a disabled file, Qt derives the disabled look from the normal picture.
    if (!disabled.isEmpty())
        icon.addFile(disabled, QSize(), QIcon::Disabled, QIcon::Off);
    return icon;
}

void openPage(const QString &url)
{
    // Tolerant mode accepts slightly malformed URLs. Whether the browser actually opened is not
    // checked.
    QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

} // namespace

MainWindow::MainWindow()
{
    setContextMenuPolicy(Qt::NoContextMenu);
    // The window deletes itself when closed; main then flushes the deferred deletes and deletes
    // whatever is left.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(900, 600);

    sourceView = new LayersView;
    resultView = new LayersView;
    // The two views copy each other's transform, so zooming or scrolling either one moves both.
    // The loop ends because setTransform ignores a transform it already has. Only the source
    // view's signal drives the zoom label and the zoom actions.
    connect(
        sourceView, SIGNAL(transformChanged(QTransform)), this, SLOT(transformChanged(QTransform)));
    connect(sourceView, SIGNAL(transformChanged(QTransform)), resultView,
        SLOT(setTransform(QTransform)));
    connect(resultView, SIGNAL(transformChanged(QTransform)), sourceView,
        SLOT(setTransform(QTransform)));
    setCentralWidget(new SplitView(sourceView, resultView));

    // The marker size control has no effect until a document is open, because setMarkerSize
    // returns without one.
    markerSizeBox = new SliderSpinBox(this);
    markerSizeBox->label->setText(tr("Marker\nSize"));
    markerSizeBox->spinBox->setRange(minMarkerSize, maxMarkerSize);
    markerSizeBox->slider->setRange(minMarkerSize, maxMarkerSize);
    connect(markerSizeBox, SIGNAL(valueChanged(int)), this, SLOT(setMarkerSize(int)));

    // Window context lets [ and ] work whichever child widget has the focus, the canvases
    // included.
    auto *smaller = new QShortcut(QKeySequence(Qt::Key_BracketLeft), this);
    smaller->setContext(Qt::WindowShortcut);
    connect(smaller, SIGNAL(activated()), this, SLOT(decreaseMarkerSize()));
    auto *larger = new QShortcut(QKeySequence(Qt::Key_BracketRight), this);
    larger->setContext(Qt::WindowShortcut);
    connect(larger, SIGNAL(activated()), this, SLOT(increaseMarkerSize()));

    // Drags are accepted unconditionally in dragEnterEvent; dropEvent then keeps only a local
    // file.
    setAcceptDrops(true);

    // Actions come first because menus and tool bars only add existing actions. updateActions runs
    // last, since it toggles the dock and tool bars built before it.
    buildActions();
    {
        // The settings object lives only for these two reads.
        QSettings settings;
        readWindowGeometry(settings);
        readCustomColors(settings);
    }
    buildMenus();
    buildToolBars();
    buildStatusBar();
    buildTabs();
    buildTools();
    buildDock();
    rememberCurrentFile(QString(), true);
    // With no document yet, this hides the dock and mode bars and disables the document actions.
    updateActions();
    // Each move of the active undo stack's index can mark the window as modified.
    connect(&undoGroup, SIGNAL(indexChanged(int)), this, SLOT(undoStackChanged(int)));

    // Errors of the drawing threads and the segmentation come to this window's message box.
    Layer::setMessageHandler([this](const QString &message) { showMessage(message); });
}

MainWindow::~MainWindow()
{
    // The open document goes with the window, so that its drawing threads and the segmentation
    // stop before the program ends.
    if (Document *doc = document) {
        // The stack leaves the group before the document is deleted, so the group never holds a
        // dangling stack.
        undoGroup.removeStack(&doc->undoStack);
        // The pointer is cleared before setDocument runs, so slots such as scribbleChanged that
        // fire while layers are torn down find no document and return.
        document = nullptr;
        setDocument(nullptr);
        delete doc;
    }
    Layer::setMessageHandler(nullptr);
    // The views go before the tools they hold: a view losing the focus while Space is down
    // would otherwise hand its input back to a deleted tool.
    delete takeCentralWidget();
    // The marker, the tracker and the parentless button group are deleted here; the views went
    // just above.
    delete marker;
    delete rectTracker;
    delete tabButtons;
}

QAction *MainWindow::makeAction(const QIcon &icon, const QString &text, const QString &statusTip,
    const char *slot, QKeySequence::StandardKey key)
{
    // Every action is parented to the window, which owns and deletes it.
    auto *action = new QAction(icon, text, this);
    action->setStatusTip(statusTip);
    // The shortcut is the platform's binding for the standard key, so it differs between systems.
    action->setShortcuts(key);
    connect(action, SIGNAL(triggered()), this, slot);
    return action;
}

void MainWindow::buildActions()
{
    openAction = makeAction(makeIcon(":/img/open.svg"), tr("Open Image"),
        tr("Open an existing file"), SLOT(open()), QKeySequence::Open);
    saveAsAction
        = makeAction(makeIcon(":/img/save.svg", ":/img/save-disabled.svg"), tr("Save As..."),
            tr("Save the image under a new name"), SLOT(saveAs()), QKeySequence::SaveAs);
    closeAction = makeAction(
        QIcon(), tr("Close"), tr("Close this image"), SLOT(closeImage()), QKeySequence::Close);

    exitAction = new QAction(tr("Exit"), this);
    exitAction->setStatusTip(tr("Exit the application"));
    exitAction->setShortcuts(QKeySequence::Quit);
    exitAction->setMenuRole(QAction::QuitRole);
    connect(exitAction, SIGNAL(triggered()), qApp, SLOT(closeAllWindows()));

    copyAction = makeAction(QIcon(), tr("Copy to Clipboard"), tr("Copy image to clipboard"),
        SLOT(copyToClipboard()), QKeySequence::Copy);
    pasteAction = makeAction(QIcon(), tr("Paste from Clipboard"),
        tr("Load the image from clipboard"), SLOT(openFromClipboard()), QKeySequence::Paste);

    // The recent-file actions stay hidden until refreshRecentFileMenu fills them. All of them
    // share the one openRecentFile slot.
    for (QAction *&action : recentFileActions) {
        action = new QAction(this);
        action->setVisible(false);
        connect(action, SIGNAL(triggered()), this, SLOT(openRecentFile()));
    }
    clearRecentFilesAction
        = makeAction(QIcon(), tr("Clear List"), QString(), SLOT(clearRecentFilesList()));

    moveAction = makeAction(
        makeIcon(":/img/move.svg"), tr("Move Image"), tr("Move Image"), SLOT(setMove()));
    moveAction->setCheckable(true);

    // The group's undo and redo act on whichever stack setDocument made active, and the group
    // enables and labels them itself.
    undoAction = undoGroup.createUndoAction(this, tr("Undo"));
    undoAction->setIcon(makeIcon(":/img/undo.svg", ":/img/undo-disabled.svg"));
    undoAction->setStatusTip(tr("Undo the last action"));
    undoAction->setShortcuts(QKeySequence::Undo);
    redoAction = undoGroup.createRedoAction(this, tr("Redo"));
    redoAction->setIcon(makeIcon(":/img/redo.svg", ":/img/redo-disabled.svg"));
    redoAction->setStatusTip(tr("Redo the previously undone action"));
    redoAction->setShortcuts(QKeySequence::Redo);

    clearSelectionAction = makeAction(makeIcon(":/img/clear.svg", ":/img/clear-disabled.svg"),
        tr("Clear Selection"), tr("Clear Selection"), SLOT(clearMask()), QKeySequence::Delete);
    clearSelectionAction->setIconText(tr("Clear"));
    clearAutoAction = makeAction(QIcon(), tr("Clear Automatic Selection"),
        tr("Clear Automatic Selection"), SLOT(clearScribble()));
    clearManualAction = makeAction(
        QIcon(), tr("Clear Manual Selection"), tr("Clear Manual Selection"), SLOT(clearManual()));
    clearMattingAction = makeAction(QIcon(), tr("Clear Matting Selection"),
        tr("Clear Matting Selection"), SLOT(clearMatting()));

    // The zoom actions act on the source view; the result view follows it.
    const auto viewAction = [this](const QIcon &icon, const QString &text, const char *slot,
                                QKeySequence::StandardKey key) {
        auto *action = new QAction(icon, text, this);
        action->setStatusTip(text);
        action->setShortcuts(key);
        // Connected to the source view rather than the window, so each zoom lands on the source
        // and reaches the result view through the transform link.
        connect(action, SIGNAL(triggered()), sourceView, slot);
        return action;
    };
    zoomInAction = viewAction(makeIcon(":/img/zoom-in.svg", ":/img/zoom-in-disabled.svg"),
        tr("Zoom In"), SLOT(zoomIn()), QKeySequence::ZoomIn);
    normalSizeAction
        = viewAction(makeIcon(":/img/normal-view.svg", ":/img/normal-view-disabled.svg"),
            tr("Normal View"), SLOT(normalSize()), QKeySequence::UnknownKey);
    zoomOutAction = viewAction(makeIcon(":/img/zoom-out.svg", ":/img/zoom-out-disabled.svg"),
        tr("Zoom Out"), SLOT(zoomOut()), QKeySequence::ZoomOut);
    zoomToFitAction
        = viewAction(makeIcon(":/img/zoom-to-fit.svg", ":/img/zoom-to-fit-disabled.svg"),
            tr("Zoom to Fit"), SLOT(zoomToFit()), QKeySequence::UnknownKey);

    aboutAction = makeAction(makeIcon(":/img/information.svg"), tr("About"),
        tr("Show the application's About box"), SLOT(about()));
    aboutAction->setMenuRole(QAction::AboutRole);
    facebookAction = makeAction(makeIcon(":/img/facebook.svg"), tr("Facebook"),
        tr("Like us on Facebook"), SLOT(facebook()));
    helpAction = makeAction(makeIcon(":/img/help.svg"), tr("Help"),
        tr("Open the tutorials in your web browser"), SLOT(help()), QKeySequence::HelpContents);
    welcomeAction = makeAction(
        QIcon(), tr("Welcome"), tr("Show the application's Welcome "), SLOT(welcome()));

    autoModeAction = makeAction(
        makeIcon(":/img/auto.svg"), tr("Auto (Key: A)"), QString(), SLOT(setAutoMode()));
    // Plain letter shortcuts, not standard keys, so they fire only when no focused widget takes
    // the letter.
    autoModeAction->setShortcut(QKeySequence(Qt::Key_A));
    autoModeAction->setCheckable(true);
    // Auto mode and the foreground marker start checked; setDocument chooses them again for each
    // new document.
    autoModeAction->setChecked(true);
    manualModeAction = makeAction(
        makeIcon(":/img/manual.svg"), tr("Manual (Key: M)"), QString(), SLOT(setManualMode()));
    manualModeAction->setShortcut(QKeySequence(Qt::Key_M));
    manualModeAction->setCheckable(true);

    foregroundAction = makeAction(makeIcon(":/img/green.svg"), tr("Foreground (Key: F )"),
        tr("Mark areas to Keep "), SLOT(setForegroundMode()));
    foregroundAction->setShortcut(QKeySequence(Qt::Key_F));
    foregroundAction->setCheckable(true);
    foregroundAction->setChecked(true);
    backgroundAction = makeAction(makeIcon(":/img/red.svg"), tr("Background (Key: B)"),
        tr("Mark areas to Remove"), SLOT(setBackgroundMode()));
    backgroundAction->setShortcut(QKeySequence(Qt::Key_B));
    backgroundAction->setCheckable(true);
    mattingAction = makeAction(makeIcon(":/img/matting.svg"), tr("Alpha Matting"),
        tr("Mark areas to Matte"), SLOT(setMattingMode()));
    mattingAction->setCheckable(true);
    eraseAction = makeAction(makeIcon(":/img/eraser.svg", ":/img/eraser-disabled.svg"), tr("Erase"),
        tr("Erase Markings (Key: E)"), SLOT(setEraseMode()));
    eraseAction->setShortcut(QKeySequence(Qt::Key_E));
    eraseAction->setCheckable(true);
    eraseMattingAction
        = makeAction(makeIcon(":/img/eraser-yellow.svg", ":/img/eraser-disabled.svg"), tr("Erase"),
            tr("Erase Matting"), SLOT(setEraseMattingMode()));
    eraseMattingAction->setCheckable(true);

    saveMarksAction
        = makeAction(QIcon(), tr("Save Marks"), tr("Save the marks to disk"), SLOT(saveMask()));
    loadMarksAction
        = makeAction(QIcon(), tr("Load Marks"), tr("Load the marks from disk"), SLOT(loadMask()));
    saveProjectAction = makeAction(
        QIcon(), tr("Save Project"), tr("Save the project to disk"), SLOT(saveProject()));
    loadProjectAction = makeAction(
        QIcon(), tr("Load Project"), tr("Load the project from disk"), SLOT(loadProject()));
    saveAlphaMaskAction = makeAction(
        QIcon(), tr("Save Alpha Mask"), tr("Save alpha mask to disk"), SLOT(saveAlphaMask()));

    // Both groups are exclusive: checking manual unchecks auto. Move sits in the marker group, so
    // choosing it unchecks whichever marker button was on.
    selectionModeGroup = new QActionGroup(this);
    selectionModeGroup->setExclusive(true);
    selectionModeGroup->addAction(autoModeAction);
    selectionModeGroup->addAction(manualModeAction);
    markerModeGroup = new QActionGroup(this);
    markerModeGroup->setExclusive(true);
    for (QAction *action : { foregroundAction, backgroundAction, eraseAction, mattingAction,
             eraseMattingAction, moveAction })
        markerModeGroup->addAction(action);
}

void MainWindow::buildMenus()
{
    fileMenu = menuBar()->addMenu(tr("File"));
    fileMenu->addAction(openAction);
    fileMenu->addAction(saveAsAction);
    fileMenu->addSeparator();
    recentFilesMenu = fileMenu->addMenu(tr("Recent Files"));
    for (QAction *action : recentFileActions)
        recentFilesMenu->addAction(action);
    recentFilesMenu->addSeparator();
    recentFilesMenu->addAction(clearRecentFilesAction);
    fileMenu->addSeparator();
    fileMenu->addAction(closeAction);
    fileMenu->addSeparator();
    fileMenu->addAction(loadProjectAction);
    fileMenu->addAction(saveProjectAction);
    fileMenu->addAction(exitAction);
    // Fills the recent-file actions from the stored list now that the menu holds them.
    refreshRecentFileMenu();

    editMenu = menuBar()->addMenu(tr("Edit"));
    editMenu->addAction(undoAction);
    editMenu->addAction(redoAction);
    editMenu->addSeparator();
    editMenu->addAction(copyAction);
    editMenu->addAction(pasteAction);
    editMenu->addSeparator();
    clearMenu = editMenu->addMenu(tr("Clear"));
    clearMenu->addAction(clearAutoAction);
    clearMenu->addAction(clearManualAction);
    clearMenu->addAction(clearMattingAction);
    clearMenu->addSeparator();
    clearMenu->addAction(clearSelectionAction);
    editMenu->addSeparator();
    editMenu->addAction(loadMarksAction);
    editMenu->addAction(saveMarksAction);
    editMenu->addAction(saveAlphaMaskAction);

    viewMenu = menuBar()->addMenu(tr("View"));
    viewMenu->addAction(zoomInAction);
    viewMenu->addAction(zoomOutAction);
    viewMenu->addAction(normalSizeAction);
    viewMenu->addAction(zoomToFitAction);

    helpMenu = menuBar()->addMenu(tr("Help"));
    helpMenu->addAction(aboutAction);
    helpMenu->addAction(facebookAction);
    helpMenu->addAction(welcomeAction);
    helpMenu->addAction(helpAction);
}

void MainWindow::buildToolBars()
{
    fileToolBar = addToolBar(tr("File"));
    // Icons are 8 pixels larger than the default tool bar size. m_iconSize is reused for the mode
    // bars and the tab buttons, so this function must run before buildDock.
    m_iconSize = fileToolBar->iconSize() + QSize(8, 8);
    fileToolBar->setMovable(false);
    fileToolBar->setIconSize(m_iconSize);
    fileToolBar->addAction(openAction);
    fileToolBar->addAction(saveAsAction);

    editToolBar = addToolBar(tr("Edit"));
    editToolBar->setMovable(false);
    editToolBar->setIconSize(m_iconSize);
    editToolBar->addAction(undoAction);
    editToolBar->addAction(redoAction);

    viewToolBar = addToolBar(tr("View"));
    viewToolBar->setMovable(false);
    viewToolBar->setIconSize(m_iconSize);
    viewToolBar->addAction(zoomInAction);
    viewToolBar->addAction(zoomOutAction);
    viewToolBar->addAction(normalSizeAction);
    viewToolBar->addAction(zoomToFitAction);

    helpToolBar = addToolBar(tr("Help"));
    helpToolBar->setMovable(false);
    helpToolBar->setIconSize(m_iconSize);
    helpToolBar->addAction(helpAction);

    // The object name is not translated; the bar stays hidden until updateActions shows it for an
    // open document.
    markerToolBar = addToolBar(QStringLiteral("Marker"));
    markerToolBar->hide();
    markerToolBar->setMovable(false);
    markerToolBar->addWidget(markerSizeBox);

    // The mode bars stand one under the other on the left; the style sheet rounds the first
    // and last button of each by these names.
    struct ModeButton
    {
        QAction *action;
        const char *name;
    };
    // Each mode bar starts hidden and docks on the left; updateActions shows them together once a
    // document is open.
    const auto modeBar = [this](std::initializer_list<ModeButton> buttons) {
        auto *bar = new QToolBar(this);
        bar->hide();
        bar->setMovable(false);
        bar->setIconSize(m_iconSize);
        for (const ModeButton &button : buttons) {
            bar->addAction(button.action);
            // widgetForAction returns the button only after addAction, so the name is set right
            // after adding.
            bar->widgetForAction(button.action)->setObjectName(button.name);
        }
        addToolBar(Qt::LeftToolBarArea, bar);
        return bar;
    };
    markerModeToolBar = modeBar({ { foregroundAction, "foregroundBtn" },
        { backgroundAction, "backgroundBtn" }, { eraseAction, "eraseBtn" } });
    selectionModeToolBar
        = modeBar({ { autoModeAction, "autoModeBtn" }, { manualModeAction, "manualModeBtn" } });
    mattingToolBar
        = modeBar({ { mattingAction, "mattingBtn" }, { eraseMattingAction, "eraseMattingBtn" } });
    moveToolBar = modeBar({ { moveAction, "moveBtn" } });
}

void MainWindow::buildStatusBar()
{
    zoomLabel = new QLabel(this);
    // A permanent widget, so temporary status messages never cover the zoom percentage.
    statusBar()->addPermanentWidget(zoomLabel, 0);
    statusBar()->showMessage(tr("Ready"));
}

void MainWindow::buildTabs()
{
    // The push order fixes the indices: tab i is stack page i and tab button id i, which
    // tabClicked and boundingRectChanged rely on.
    tabStack = new QStackedWidget(this);
    tabs.push_back(new MaskTab(this));
    tabs.push_back(new BackgroundTab(this));
    tabs.push_back(new ShadowTab(this));
    for (AbstractTab *tab : tabs)
        tabStack->addWidget(tab);
}

void MainWindow::buildTools()
{
    marker = new ScribbleMarker(sourceView);
    rectTracker = new RectTracker(resultView);
    connect(rectTracker, SIGNAL(rectChanged(QRect)), this, SLOT(boundingRectChanged(QRect)));
}

QWidget *MainWindow::buildTabButtons()
{
    auto *strip = new QWidget(this);
    auto *buttonsRow = new QHBoxLayout;
    auto *progressRow = new QHBoxLayout;
    auto *column = new QVBoxLayout;
    // Zero spacing and margins let the buttons touch and the progress bars sit flush beneath them.
    for (QBoxLayout *layout :
        std::initializer_list<QBoxLayout *> { buttonsRow, progressRow, column }) {
        layout->setSpacing(0);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    struct TabButton
    {
        const char *icon;
        const char *disabledIcon;
        QString toolTip;
        const char *name;
    };
    const TabButton buttons[] = {
        { ":/img/foreground.svg", ":/img/foreground-disabled.svg", tr("Foreground"), "fgBtn" },
        { ":/img/background.svg", ":/img/background-disabled.svg", tr("Background"), "bgBtn" },
        { ":/img/shadow.svg", ":/img/shadow-disabled.svg", tr("Shadow"), "shadowBtn" },
    };
    // The group has no parent, so the destructor deletes it.
    tabButtons = new QButtonGroup;
    tabButtons->setExclusive(true);
    // Ids run 0 to 2 in the same order as tabs, so buttonClicked(id) maps straight to a tab index.
    int id = 0;
    for (const TabButton &b : buttons) {
        auto *button = new QToolButton;
        button->setIcon(makeIcon(b.icon, b.disabledIcon));
        button->setIconSize(m_iconSize);
        button->setToolTip(b.toolTip);
        button->setObjectName(b.name);
        button->setCheckable(true);
        buttonsRow->addWidget(button);
        tabButtons->addButton(button, id++);
    }
    // The three buttons join into one strip, as their borders are drawn for.
    buttonsRow->addStretch();
    // Button 0 is the foreground tab, which setDocument checks again for each new document.
    fgBtn = qobject_cast<QToolButton *>(tabButtons->button(0));
    fgBtn->setChecked(true);
    connect(tabButtons, SIGNAL(buttonClicked(int)), this, SLOT(tabClicked(int)));

    // Each tab's progress bar goes in a row under the buttons, in tab order.
    for (AbstractTab *tab : tabs)
        progressRow->addWidget(tab->progressBar);

    column->addLayout(buttonsRow);
    column->addLayout(progressRow);
    strip->setLayout(column);
    return strip;
}

void MainWindow::buildDock()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->addWidget(buildTabButtons(), 0);
    layout->addWidget(tabStack, 0);
    int left, top, right, bottom;
    // The layout keeps its default margins except at the bottom, which is set to zero.
    layout->getContentsMargins(&left, &top, &right, &bottom);
    layout->setContentsMargins(left, top, right, 0);

    dock = new QDockWidget(QString(), this);
    dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    // An empty title widget removes the title bar; with no features the dock can't be moved,
    // floated or closed.
    dock->setTitleBarWidget(new QWidget(this));
    dock->setWidget(content);
    addDockWidget(Qt::RightDockWidgetArea, dock);
}

void MainWindow::updateActions()
{
    // Called with the document pointer already set or cleared, so the UI follows whatever is open
    // now.
    const bool open = document != nullptr;
    zoomLabel->setVisible(open);
    for (QAction *action : { copyAction, closeAction, zoomInAction, zoomOutAction, zoomToFitAction,
             normalSizeAction, saveAsAction, saveProjectAction, saveAlphaMaskAction,
             loadMarksAction, saveMarksAction })
        action->setEnabled(open);
    // The clear actions always start disabled; scribbleChanged turns them on when a marking layer
    // holds strokes.
    for (QAction *action :
        { clearAutoAction, clearManualAction, clearMattingAction, clearSelectionAction })
        action->setEnabled(false);
    // With a document open, undo and redo are left to the undo group, which enables them from its
    // active stack.
    if (!open) {
        undoAction->setEnabled(false);
        redoAction->setEnabled(false);
    }
    editToolBar->setEnabled(open);
    for (QWidget *widget : std::initializer_list<QWidget *> { dock, moveToolBar, markerModeToolBar,
             mattingToolBar, selectionModeToolBar, markerToolBar })
        widget->setVisible(open);
}

void MainWindow::showMessage(const QString &text)
{
    // Runs a modal dialog with a single OK button; the drawing threads and the segmentation report
    // their errors through here.
    MessageDlg dialog(this);
    dialog.label->setText(text);
    dialog.addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    execModal(dialog);
}

void MainWindow::transformChanged(const QTransform &)
{
    // The scale is the view's horizontal scale factor. For example, 0.5 shows "50%", and one third
    // truncates to "33%". The limits 16 and 0.0625 are LayersView's clamp, so each zoom button
    // turns off at its end of the range.
    const float s = float(sourceView->scale());
    zoomLabel->setText(QStringLiteral("%1%").arg(int(s * 100.0f)));
    normalSizeAction->setEnabled(s != 1.0f);
    zoomInAction->setEnabled(s < 16.0f);
    zoomOutAction->setEnabled(s > 0.0625f);
}

void MainWindow::undoStackChanged(int idx)
{
    // Only saving or loading clears the flag: undoing back to the start still counts as changed.
    if (idx > 0)
        setWindowModified(true);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Every drag is accepted here, so the cursor always shows a drop; dropEvent decides what to
    // open.
    event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    // Only the first URL is used. One that is not a local file yields an empty path and the drop
    // does nothing.
    const QString path = urls.first().toLocalFile();
    if (!path.isEmpty())
        openImageFile(path);
}

void MainWindow::showEvent(QShowEvent *event)
{
    // Every show, the restore from the task bar included, greets again while the user wants it.
    if (WelcomeDlg::showOnStartup())
        QTimer::singleShot(welcomeDelay, this, SLOT(welcome()));
    QMainWindow::showEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    {
        // Stored before the question, so that they are kept even when the close is refused.
        QSettings settings;
        writeCustomColors(settings);
        writeWindowGeometry(settings);
    }
    // The event is refused when askToSaveChanges returns false, and the window then stays open.
    if (askToSaveChanges())
        event->accept();
    else
        event->ignore();
}

void MainWindow::setDocument(Document *doc)
{
    // A stroke or frame still being dragged goes to the document and tab it was started in.
    marker->endDrag();
    rectTracker->endDrag();
    updateActions();
    // The tabs take the new document, or null, before the views change.
    for (AbstractTab *tab : tabs)
        tab->setDocument(doc);

    // The old layers may still signal until they are deleted; none of them reaches the tracker.
    if (Layer *shown = resultView->currentLayer())
        disconnect(shown, nullptr, rectTracker, nullptr);
    // With no document, the marker drops its undo stack and both views are emptied; the undo group
    // keeps no stale active stack because the destructor removed it.
    if (!doc) {
        marker->setUndoStack(nullptr);
        sourceView->clearLayers();
        resultView->clearLayers();
        return;
    }

    // Joining the group and becoming active points the shared undo and redo actions at this
    // document.
    undoGroup.addStack(&doc->undoStack);
    undoGroup.setActiveStack(&doc->undoStack);
    marker->setUndoStack(&doc->undoStack);

    // Any change to the three marking layers rechecks which clear actions have something to clear.
    for (Layer *layer :
        std::initializer_list<Layer *> { doc->scribble, doc->maskLayer, doc->matting })
        connect(layer, SIGNAL(imageChanged()), this, SLOT(scribbleChanged()));

    // addLayer stacks upward, so the image is at the bottom with scribble, mask and matting
    // painted over it.
    sourceView->addLayer(doc->imageLayer);
    sourceView->addLayer(doc->scribble);
    sourceView->addLayer(doc->maskLayer);
    sourceView->addLayer(doc->matting);
    sourceView->setCurrentLayer(doc->scribble);
    // The foreground is painted over shadow and background, and everything is clipped to the
    // background layer's area.
    resultView->addLayer(doc->background);
    resultView->addLayer(doc->shadow);
    resultView->addLayer(doc->foreground);
    resultView->setClipLayer(doc->background);

    // Setting the slider goes through valueChanged to setMarkerSize, which now applies because the
    // document is set.
    markerSizeBox->slider->setValue(defaultMarkerSize());
    setForegroundMode();
    setAutoMode();
    tabClicked(0);
    fgBtn->setChecked(true);
    // Fitting the source view also fits the result view through the transform link.
    sourceView->zoomToFit();
    statusBar()->showMessage(tr("File loaded"), statusTimeout);
}

void MainWindow::setAutoMode()
{
    if (!document)
        return;
    // Erasing is allowed only in auto mode; setManualMode turns it off.
    eraseAction->setEnabled(true);
    autoModeAction->setChecked(true);
    // Strokes now go to the scribble layer, and the mask layer leaves manual mode.
    document->maskLayer->manualMode = false;
    document->scribble->setVisible(true);
    sourceView->setCurrentLayer(document->scribble);
}

void MainWindow::setManualMode()
{
    if (!document)
        return;
    // Erasing stays chosen if it was; its strokes then erase on the mask.
    eraseAction->setEnabled(false);
    // Checking manual unchecks auto through the exclusive group.
    manualModeAction->setChecked(true);
    // The scribble layer is hidden while strokes go straight onto the mask.
    document->scribble->setVisible(false);
    document->maskLayer->manualMode = true;
    sourceView->setCurrentLayer(document->maskLayer);
}

void MainWindow::chooseMarker(QAction *action, QRgb color)
{
    // Setting the marker as the tool also takes the source view out of move mode.
    sourceView->setTool(marker);
    // Checking the action unchecks the other marker modes and move through the exclusive group.
    action->setChecked(true);
    marker->setMarkerColor(color);
}

void MainWindow::setForegroundMode()
{
    chooseMarker(foregroundAction, MarkerColor::Foreground);
    // Runs after the colour change, so picking foreground or background while on the matting layer
    // also moves back to the auto or manual layer.
    returnFromMatting();
}

void MainWindow::setBackgroundMode()
{
    chooseMarker(backgroundAction, MarkerColor::Background);
    returnFromMatting();
}

void MainWindow::setEraseMode()
{
    // Erase works on whatever layer is current, the matting layer included.
    chooseMarker(eraseAction, MarkerColor::Erase);
}

void MainWindow::setMattingMode()
{
    if (!document)
        return;
    chooseMarker(mattingAction, MarkerColor::Matting);
    // Matting strokes always go to the matting layer, whichever of auto or manual was chosen.
    sourceView->setCurrentLayer(document->matting);
}

void MainWindow::setEraseMattingMode()
{
    if (!document)
        return;
    chooseMarker(eraseMattingAction, MarkerColor::Erase);
    sourceView->setCurrentLayer(document->matting);
}

void MainWindow::returnFromMatting()
{
    // Leaves the current layer alone unless it is the matting layer. It then restores the layer of
    // the checked selection mode, using the same call the mode buttons make.
    if (!document || sourceView->currentLayer() != document->matting)
        return;
    if (autoModeAction->isChecked())
        setAutoMode();
    else if (manualModeAction->isChecked())
        setManualMode();
}

void MainWindow::setMove()
{
    // Only switches the move tool on; choosing a marker mode calls setTool, which brings the
    // marker back.
    sourceView->setMoveMode(true);
}

void MainWindow::setMarkerSize(int value)
{
    // Without a document the size is neither applied nor stored, so slider moves made before an
    // image opens are lost.
    if (!document)
        return;
    marker->setMarkerSize(value);
    QSettings().setValue(markerSizeKey, value);
}

void MainWindow::increaseMarkerSize()
{
    // Goes through the slider, so the value is clamped to 1–300 and the spin box and the stored
    // setting follow.
    markerSizeBox->slider->setValue(markerSizeBox->slider->value() + markerSizeStep);
}

void MainWindow::decreaseMarkerSize()
{
    markerSizeBox->slider->setValue(markerSizeBox->slider->value() - markerSizeStep);
}

int MainWindow::defaultMarkerSize() const
{
    // Falls back to 30 pixels scaled to the screen when no stored value can be used.
    return storedInt(QSettings().value(markerSizeKey), scaledToScreen(30));
}

void MainWindow::tabClicked(int index)
{
    // A frame drag in progress ends before the tracker moves to another layer.
    rectTracker->endDrag();
    if (Layer *shown = resultView->currentLayer())
        disconnect(shown, nullptr, rectTracker, nullptr);
    // An id outside the tab range only cuts the old tracker link and changes nothing else.
    if (index < 0 || index >= int(tabs.size()))
        return;
    tabStack->setCurrentIndex(index);
    Layer *layer = tabs[index]->layer();
    // A tab without a layer leaves the result view's current layer and tool as they were.
    if (!layer)
        return;
    resultView->setCurrentLayer(layer);
    resultView->setTool(rectTracker);
    rectTracker->setRect(layer->boundingRect());
    // The tracker follows undo, redo and the tab's own edits of the rectangle.
    connect(layer, SIGNAL(boundingRectChanged(QRect)), rectTracker, SLOT(setRect(QRect)),
        Qt::UniqueConnection);
}

void MainWindow::boundingRectChanged(const QRect &rect)
{
    // The tracker's new rectangle goes to whichever tab is shown, and that tab applies it to its
    // layer.
    const int index = tabStack->currentIndex();
    if (index >= 0 && index < int(tabs.size()))
        tabs[index]->setLayerBoundingRect(rect);
}

void MainWindow::scribbleChanged()
{
    // A closed document's layers may still report until they are deleted.
    if (!document)
        return;
    // Each clear action is enabled only while its layer has strokes; Clear Selection needs at
    // least one of them.
    const bool matting = document->matting->hasActions();
    const bool manual = document->maskLayer->hasActions();
    const bool automatic = document->scribble->hasActions();
    clearMattingAction->setEnabled(matting);
    clearManualAction->setEnabled(manual);
    clearAutoAction->setEnabled(automatic);
    clearSelectionAction->setEnabled(matting || manual || automatic);
}

namespace {

void clearStrokes(QUndoStack &stack, Scribble *layer)
{
    // Only a layer with strokes gets a command, so an empty layer adds no empty undo step.
    if (layer->hasActions())
        stack.push(new ScribbleClearCommand(layer));
}

} // namespace

void MainWindow::clearScribble()
{
    if (document)
        clearStrokes(document->undoStack, document->scribble);
}

void MainWindow::clearManual()
{
    if (document)
        clearStrokes(document->undoStack, document->maskLayer);
}

void MainWindow::clearMatting()
{
    if (document)
        clearStrokes(document->undoStack, document->matting);
}

void MainWindow::clearMask()
{
    if (!document)
        return;
    // One undo step brings back the marks of all three layers.
    document->undoStack.beginMacro(QString());
    clearScribble();
    clearManual();
    clearMatting();
    document->undoStack.endMacro();
}

void MainWindow::about()
{
    AboutDlg dialog(this);
    // Opens the about box as a modal dialog through execModal.
    execModal(dialog);
}

void MainWindow::welcome()
{
    WelcomeDlg dialog(this);
    // Also opened by the timer in showEvent while the welcome dialog is set to show on startup.
    execModal(dialog);
}

void MainWindow::help()
{
    // Opens the tutorials page in the default web browser.
    openPage(tutorialsPageUrl());
}

void MainWindow::facebook()
{
    // Opens the social media page in the default web browser.
    openPage(socialPageUrl());
}
