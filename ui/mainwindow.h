#pragma once

#include <QKeySequence>
#include <QMainWindow>
#include <QUndoGroup>

#include <vector>

class AbstractTab;
class Document;
class LayersView;
class QAction;
class QActionGroup;
class QButtonGroup;
class QDockWidget;
class QLabel;
class QMenu;
class QSettings;
class QStackedWidget;
class QToolBar;
class QToolButton;
class RectTracker;
class ScribbleMarker;
class SliderSpinBox;

// The program's one window: the photo and the result side by side, the property tabs in a dock,
// the marking modes on tool bars, and the file commands. It owns the open document.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    // Connects doc (null: none) to the tabs, the views, the marker and the undo group, and puts
    // the modes into their starting state. The file commands set document first.
    void setDocument(Document *doc);
    // Enables, disables, shows and hides by whether a document is open.
    void updateActions();
    // Shows text in a modal message box with one OK button.
    void showMessage(const QString &text);

    // File commands and stored settings, in mainwindowfiles.cpp.
    void openImageFile(const QString &fileName);
    // Makes a document of image the open one; false, leaving none, when it cannot be made.
    bool setNewDocument(const QImage &image);
    bool askToSaveChanges();
    bool writeResultFile(const QString &fileName, int quality);
    void rememberCurrentFile(const QString &fileName, bool addToRecent);
    void refreshRecentFileMenu();
    QString displayFileName(const QString &path) const;
    QString defaultFolder() const;
    int defaultFormat() const;
    int defaultMarkerSize() const;
    void readWindowGeometry(QSettings &settings);
    void writeWindowGeometry(QSettings &settings);
    void readCustomColors(QSettings &settings);
    void writeCustomColors(QSettings &settings);

    QButtonGroup *tabButtons = nullptr;
    QToolButton *fgBtn = nullptr;
    QDockWidget *dock = nullptr;
    QStackedWidget *tabStack = nullptr;
    LayersView *sourceView = nullptr;
    LayersView *resultView = nullptr;
    std::vector<AbstractTab *> tabs;
    ScribbleMarker *marker = nullptr;
    RectTracker *rectTracker = nullptr;
    SliderSpinBox *markerSizeBox = nullptr;
    QLabel *zoomLabel = nullptr;
    // The open image; null when none is open.
    Document *document = nullptr;
    QUndoGroup undoGroup;

    QMenu *fileMenu = nullptr;
    QMenu *editMenu = nullptr;
    QMenu *viewMenu = nullptr;
    QMenu *helpMenu = nullptr;
    QMenu *recentFilesMenu = nullptr;
    QMenu *clearMenu = nullptr;

    QToolBar *fileToolBar = nullptr;
    QToolBar *editToolBar = nullptr;
    QToolBar *viewToolBar = nullptr;
    QToolBar *markerToolBar = nullptr;
    QToolBar *helpToolBar = nullptr;
    QToolBar *markerModeToolBar = nullptr;
    QToolBar *mattingToolBar = nullptr;
    QToolBar *selectionModeToolBar = nullptr;
    QToolBar *moveToolBar = nullptr;

    QActionGroup *markerModeGroup = nullptr;
    QActionGroup *selectionModeGroup = nullptr;

    QAction *openAction = nullptr;
    QAction *saveAsAction = nullptr;
    QAction *closeAction = nullptr;
    QAction *exitAction = nullptr;
    QAction *undoAction = nullptr;
    QAction *redoAction = nullptr;
    QAction *copyAction = nullptr;
    QAction *pasteAction = nullptr;
    QAction *zoomInAction = nullptr;
    QAction *zoomOutAction = nullptr;
    QAction *zoomToFitAction = nullptr;
    QAction *normalSizeAction = nullptr;
    QAction *autoModeAction = nullptr;
    QAction *manualModeAction = nullptr;
    QAction *clearMattingAction = nullptr;
    QAction *clearManualAction = nullptr;
    QAction *clearAutoAction = nullptr;
    QAction *clearSelectionAction = nullptr;
    QAction *aboutAction = nullptr;
    QAction *facebookAction = nullptr;
    QAction *helpAction = nullptr;
    QAction *welcomeAction = nullptr;
    QAction *backgroundAction = nullptr;
    QAction *foregroundAction = nullptr;
    QAction *mattingAction = nullptr;
    QAction *eraseMattingAction = nullptr;
    QAction *eraseAction = nullptr;
    QAction *saveAlphaMaskAction = nullptr;
    QAction *saveMarksAction = nullptr;
    QAction *loadMarksAction = nullptr;
    QAction *loadProjectAction = nullptr;
    QAction *saveProjectAction = nullptr;
    QAction *moveAction = nullptr;
    static const int recentFileCount = 5;
    QAction *recentFileActions[recentFileCount] = {};
    QAction *clearRecentFilesAction = nullptr;

public slots:
    void transformChanged(const QTransform &transform);
    void undoStackChanged(int idx);

    // Marking modes, marker size, tabs and clearing.
    void clearMask();
    void clearScribble();
    void clearManual();
    void clearMatting();
    void about();
    void welcome();
    void help();
    void facebook();
    void increaseMarkerSize();
    void decreaseMarkerSize();
    void tabClicked(int index);
    void scribbleChanged();
    void setMarkerSize(int value);
    void boundingRectChanged(const QRect &rect);
    void setAutoMode();
    void setManualMode();
    void setForegroundMode();
    void setBackgroundMode();
    void setMattingMode();
    void setEraseMattingMode();
    void setEraseMode();
    void setMove();

    // File commands, in mainwindowfiles.cpp.
    void open();
    bool saveAs();
    void copyToClipboard();
    void openFromClipboard();
    void openRecentFile();
    void addFileToRecentFileList(const QString &fileName);
    void clearRecentFilesList();
    bool closeImage();
    void saveMask();
    void loadMask();
    void saveAlphaMask();
    void loadProject();
    void saveProject();

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QAction *makeAction(const QIcon &icon, const QString &text, const QString &statusTip,
        const char *slot, QKeySequence::StandardKey key = QKeySequence::UnknownKey);
    void buildActions();
    void buildMenus();
    void buildToolBars();
    void buildStatusBar();
    void buildTabs();
    void buildTools();
    void buildDock();
    QWidget *buildTabButtons();
    // The matting layer hands back to the scribble or the mask layer, by the selection mode.
    void returnFromMatting();
    // Makes the marker the view's tool, drawing in `color`, with `action` checked.
    void chooseMarker(QAction *action, QRgb color);

    // The icon size of every tool bar but the Marker bar, and of the tab buttons.
    QSize m_iconSize;
};
