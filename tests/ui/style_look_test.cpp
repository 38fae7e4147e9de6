// The dark theme on a small window built like the main one (menus, tool bars with the mode
// groups, a dock with the tab buttons over a form of controls, a view, a dialog), saved as
// pictures for a person to look at, with checks that nothing is left light.
#include "ui/layersview.h"
#include "ui/sliderspinbox.h"
#include "ui/welcomedlg.h"

#include "support/waits.h"
#include "support/warningcollector.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTextStream>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <iostream>

namespace {

QString styleSheet()
{
    // Returns an empty string when the resource cannot be opened; the bundled-pictures test then
    // fails on its emptiness check, and the theme guard applies no sheet.
    QFile file(":/style.css");
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Applies the theme to the whole application for one test and takes it off again, so the
// other tests of the program see the plain style.
class ThemeGuard
{
public:
    ThemeGuard() { qApp->setStyleSheet(styleSheet()); }
    // An empty sheet takes the theme off again, so tests that run afterwards draw in the plain
    // style.
    ~ThemeGuard() { qApp->setStyleSheet(QString()); }
    static QStringList warnings() { return WarningCollector::warnings(); }

private:
    // Keeps what Qt says about the sheet or the pictures it draws, not platform chatter; as a
    // member it listens from before the sheet is applied until after it is taken off.
    WarningCollector m_collector { [](const QString &message) {
        // Keeps a message only if it mentions "stylesheet" or "svg", in any letter case.
        return message.contains("stylesheet", Qt::CaseInsensitive)
            || message.contains("svg", Qt::CaseInsensitive);
    } };
};

void save(const QImage &image, const QString &name)
{
    // The picture is written next to the test program. ASSERT_TRUE in a helper returns from this
    // function only, so the calling test still goes on after a failed save.
    const QString file = QCoreApplication::applicationDirPath() + "/" + name;
    ASSERT_TRUE(image.save(file)) << file.toStdString();
    std::cout << "picture: " << file.toStdString() << std::endl;
}

// The share of pixels lighter than a dark theme allows for surfaces; text, icons and the light
// handles are far fewer.
double lightShare(const QImage &image)
{
    // Counts the pixels whose grey level is above 160 on the 0 to 255 scale. For the 1000 x 640
    // window, the share must stay under 0.06, which is fewer than 38,400 light pixels.
    int light = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 160)
                ++light;
    return double(light) / (image.width() * image.height());
}

QToolBar *modeBar(QMainWindow *window, const QVector<QPair<QString, QString>> &buttons)
{
    // The bar is fixed on the left, with 32-pixel icons, as in the main window.
    auto *bar = new QToolBar(window);
    bar->setMovable(false);
    bar->setIconSize(QSize(32, 32));
    for (const auto &button : buttons) {
        // The icon and the text both come from the first name; for example "green" becomes
        // ":/img/green.svg" with the text "green".
        QAction *action = bar->addAction(QIcon(":/img/" + button.first + ".svg"), button.first);
        action->setCheckable(true);
        // The object name goes on the tool button the bar made for the action, not on the action,
        // because the button is the widget that gets drawn and styled.
        bar->widgetForAction(action)->setObjectName(button.second);
    }
    window->addToolBar(Qt::LeftToolBarArea, bar);
    return bar;
}

QIcon iconWithDisabled(const QString &name)
{
    QIcon icon(":/img/" + name + ".svg");
    // For example, "save" also loads ":/img/save-disabled.svg", which is drawn when the action or
    // its bar is disabled, as for Save As and the Edit bar below.
    icon.addFile(":/img/" + name + "-disabled.svg", QSize(), QIcon::Disabled);
    return icon;
}

SliderSpinBox *sliderSpinBox(const QString &label, int maximum, int value)
{
    auto *box = new SliderSpinBox;
    box->label->setText(label);
    // The slider and the spin box both get the range 1 to maximum, but only the slider is given
    // the starting value.
    box->slider->setRange(1, maximum);
    box->spinBox->setRange(1, maximum);
    box->slider->setValue(value);
    return box;
}

// The dock's content: tab buttons, busy line and a property form like the tabs'.
QWidget *dockContent()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    // Keeps the layout's default left, top and right margins and drops only the bottom one, so the
    // Reset button sits on the dock's lower edge.
    layout->setContentsMargins(layout->contentsMargins().left(), layout->contentsMargins().top(),
        layout->contentsMargins().right(), 0);

    auto *buttonsRow = new QHBoxLayout;
    buttonsRow->setSpacing(0);
    // Each row holds the icon name, the tool tip and the object name of one tab button.
    const char *tabs[][3] = { { "foreground", "Foreground", "fgBtn" },
        { "background", "Background", "bgBtn" }, { "shadow", "Shadow", "shadowBtn" } };
    for (const auto &tab : tabs) {
        auto *button = new QToolButton;
        button->setIcon(iconWithDisabled(tab[0]));
        button->setIconSize(QSize(32, 32));
        button->setToolTip(tab[1]);
        button->setObjectName(tab[2]);
        button->setCheckable(true);
        // Only the button named bgBtn starts checked, which matches the "Background" title below.
        button->setChecked(tab[2] == QString("bgBtn"));
        buttonsRow->addWidget(button);
    }
    buttonsRow->addStretch();
    auto *progress = new QProgressBar;
    progress->setFixedHeight(4);
    progress->setTextVisible(false);
    // A range of 0 to 1 at value 1 fills the thin bar completely, and it shows no text.
    progress->setRange(0, 1);
    progress->setValue(1);

    auto *title = new QLabel("Background");
    title->setObjectName("titleLabel");
    auto *form = new QWidget;
    auto *formLayout = new QFormLayout(form);
    // WrapAllRows puts each label on its own line above its field.
    formLayout->setRowWrapPolicy(QFormLayout::WrapAllRows);
    formLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    formLayout->setContentsMargins(0, 0, 0, 0);
    auto *mode = new QComboBox;
    mode->addItem(QIcon(":/img/transparent-icon.svg"), "Transparent");
    mode->addItem(QIcon(":/img/color-wheel.svg"), "Solid Color");
    mode->addItem(QIcon(":/img/image-icon.svg"), "Image");
    // Index 1 selects "Solid Color".
    mode->setCurrentIndex(1);
    formLayout->addRow("Mode", mode);
    formLayout->addRow(new QCheckBox("Fill the hole"));
    // A disabled but checked box, so the picture shows how the theme draws that state.
    auto *disabledCheck = new QCheckBox("Disabled and checked");
    disabledCheck->setChecked(true);
    disabledCheck->setEnabled(false);
    formLayout->addRow(disabledCheck);
    auto *spin = new QSpinBox;
    spin->setRange(0, 100);
    spin->setValue(5);
    formLayout->addRow("Padding", spin);
    formLayout->addRow(sliderSpinBox("Opacity", 100, 70));
    auto *fit = new QGroupBox("Fit to Result");
    fit->setCheckable(true);
    (new QVBoxLayout(fit))->addWidget(new QSpinBox);
    formLayout->addRow(fit);
    auto *group = new QGroupBox("Effect");
    auto *groupLayout = new QVBoxLayout(group);
    auto *effect = new QComboBox;
    effect->addItem("None");
    groupLayout->addWidget(effect);
    auto *disabledSpin = new QSpinBox;
    disabledSpin->setEnabled(false);
    groupLayout->addWidget(disabledSpin);
    groupLayout->addWidget(new QLineEdit("Text field"));
    formLayout->addRow(group);
    auto *scroll = new QScrollArea;
    // Resizable content lets the form stretch to the scroll area's width rather than keep its size
    // hint.
    scroll->setWidgetResizable(true);
    scroll->setWidget(form);

    auto *reset = new QToolButton;
    reset->setObjectName("resetBtn");
    reset->setText("Reset");
    // In this popup mode the arrow opens the menu and the main part of the button clicks on its
    // own.
    reset->setPopupMode(QToolButton::MenuButtonPopup);
    reset->setMenu(new QMenu(reset));
    reset->menu()->addAction("Save Current as Defaults");
    reset->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);

    layout->addLayout(buttonsRow);
    layout->addWidget(progress);
    layout->addWidget(title);
    // A stretch of 1 gives the scroll area all the spare height, leaving the rows above and the
    // Reset button at their natural heights.
    layout->addWidget(scroll, 1);
    layout->addWidget(reset);
    return content;
}

struct SampleWindow
{
    QMainWindow window;
    // The test keeps the File menu and the checked mode button so it can open the menu and grab
    // that button later.
    QMenu *fileMenu = nullptr;
    QToolButton *checkedMode = nullptr;

    SampleWindow()
    {
        fileMenu = window.menuBar()->addMenu("File");
        fileMenu->addAction(QIcon(":/img/open.svg"), "Open Image");
        fileMenu->addAction(iconWithDisabled("save"), "Save As...")->setEnabled(false);
        fileMenu->addSeparator();
        fileMenu->addMenu("Recent Files");
        fileMenu->addAction("Exit");
        for (const char *title : { "Edit", "View", "Help" })
            window.menuBar()->addMenu(title);

        // Each entry pairs a tool bar title with the names of its icons.
        const QVector<QPair<QString, QVector<QString>>> topBars
            = { { "File", { "open", "save" } }, { "Edit", { "undo", "redo" } },
                  { "View", { "zoom-in", "zoom-out", "normal-view", "zoom-to-fit" } },
                  { "Help", { "help" } } };
        for (const auto &bar : topBars) {
            QToolBar *toolBar = window.addToolBar(bar.first);
            toolBar->setMovable(false);
            toolBar->setIconSize(QSize(32, 32));
            for (const QString &icon : bar.second)
                toolBar->addAction(iconWithDisabled(icon), icon);
            // The Edit bar is disabled as a whole, so undo and redo are drawn with their disabled
            // icons.
            if (bar.first == "Edit")
                toolBar->setEnabled(false);
        }
        QToolBar *markerBar = window.addToolBar("Marker");
        markerBar->setMovable(false);
        markerBar->addWidget(sliderSpinBox("Marker\nSize", 300, 30));

        QToolBar *markers = modeBar(&window,
            { { "green", "foregroundBtn" }, { "red", "backgroundBtn" }, { "eraser", "eraseBtn" } });
        // widgetForAction returns a QWidget; the cast gets the tool button so it can be checked
        // and later grabbed by itself.
        checkedMode = qobject_cast<QToolButton *>(markers->widgetForAction(markers->actions()[0]));
        checkedMode->setChecked(true);
        // The first button of the auto/manual group starts checked, while the matting and move
        // bars start with nothing checked.
        modeBar(&window, { { "auto", "autoModeBtn" }, { "manual", "manualModeBtn" } })
            ->actions()[0]
            ->setChecked(true);
        modeBar(&window, { { "matting", "mattingBtn" }, { "eraser-yellow", "eraseMattingBtn" } });
        modeBar(&window, { { "move", "moveBtn" } });

        auto *view = new LayersView;
        window.setCentralWidget(view);

        auto *dock = new QDockWidget(QString(), &window);
        dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
        // An empty widget as the title bar hides the dock's own title.
        dock->setTitleBarWidget(new QWidget(&window));
        dock->setWidget(dockContent());
        window.addDockWidget(Qt::RightDockWidgetArea, dock);

        window.statusBar()->showMessage("Ready");
        window.statusBar()->addPermanentWidget(new QLabel("45%"));
        window.resize(1000, 640);
    }
};

TEST(StyleLook, EveryPictureTheStyleSheetNamesIsBundled)
{
    const QString css = styleSheet();
    ASSERT_FALSE(css.isEmpty());
    QRegularExpressionMatchIterator urls
        = QRegularExpression(R"re(url\(\s*"?([^")]+)"?\s*\))re").globalMatch(css);
    int count = 0;
    while (urls.hasNext()) {
        const QString path = urls.next().captured(1);
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        ++count;
    }
    // Requiring at least one match means the test cannot pass just because the pattern found
    // nothing.
    EXPECT_GT(count, 0);
}

TEST(StyleLook, SampleWindowIsDarkThroughout)
{
    // Declared first, the guard is destroyed last, after the dialog and the window, so the sheet
    // stays on until those widgets are gone.
    ThemeGuard theme;
    SampleWindow sample;
    sample.window.show();
    ASSERT_TRUE(waitForExposed(&sample.window));
    // Warnings are checked right after the window first appears, while the sheet and its pictures
    // have just been drawn.
    EXPECT_TRUE(ThemeGuard::warnings().isEmpty())
        << ThemeGuard::warnings().join('\n').toStdString();

    const QImage window = sample.window.grab().toImage();
    save(window, "style-window.png");
    EXPECT_LT(lightShare(window), 0.06);
    // A checked mode button is raised from the bar.
    const QImage checked = sample.checkedMode->grab().toImage();
    // Compares the pixel three rows down in the middle of the checked button with the exact colour
    // expected for a raised button.
    EXPECT_EQ(checked.pixelColor(checked.width() / 2, 3), QColor("#424242"));

    // The File menu open from the menu bar, its first item under the mouse.
    sample.window.menuBar()->setActiveAction(sample.fileMenu->menuAction());
    ASSERT_TRUE(waitForExposed(sample.fileMenu));
    // Highlights the first item so that the picture shows the hover look.
    sample.fileMenu->setActiveAction(sample.fileMenu->actions().first());
    save(sample.window.menuBar()->grab().toImage(), "style-menubar.png");
    const QImage menu = sample.fileMenu->grab().toImage();
    save(menu, "style-menu.png");
    // The menu is allowed a larger light share than the window.
    EXPECT_LT(lightShare(menu), 0.2);
    // The menu is closed before the dialog is shown, so it does not cover the dialog.
    sample.fileMenu->hide();

    // A dialog on the texture: the welcome box with its picture, check box and buttons.
    WelcomeDlg dialog(&sample.window);
    dialog.show();
    ASSERT_TRUE(waitForExposed(&dialog));
    const QImage dialogGrab = dialog.grab().toImage();
    save(dialogGrab, "style-welcome.png");
    EXPECT_LT(lightShare(dialogGrab), 0.1);
}

} // namespace
