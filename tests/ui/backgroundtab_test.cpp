/*
 * Drives BackgroundTab through its widgets on the TabFixture's document, then checks the
 * Background model and the undo stack. Each user change is expected to add one step. Changes the
 * model makes while following the rendered object, or when a value is set directly on it as a file
 * would be, are expected to add none. Colour and file dialogs are answered through answerColor and
 * answerFile, and refused files show up in messages. The helpers read the form row below the mode
 * chooser to see which single control the current mode shows.
 */
#include "tabfixture.h"

#include "model/background.h"
#include "model/craftedimages.h"
#include "model/foreground.h"
#include "model/imagelayer.h"
#include "model/masklayer.h"
#include "support/fakeview.h"
#include "support/waits.h"
#include "support/warningcollector.h"
#include "ui/backgroundframe.h"
#include "ui/backgroundtab.h"
#include "ui/recttracker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// The order matches both the mode combo's indices and Background's mode values, since expectMode
// compares one item against each.
enum ModeItem { Transparent, SolidColor, Image, Original };

class BackgroundTabTest : public TabFixture
{
protected:
    void SetUp() override
    {
        TabFixture::SetUp();
        attach(tab);
    }

    // The one control shown between the mode chooser and the ratio row, or null.
    QWidget *modeControl()
    {
        // Row 1, spanning the form, holds the mode's control; with no item there the result is
        // null.
        QLayoutItem *item = tab.formLayout->itemAt(1, QFormLayout::SpanningRole);
        return item ? item->widget() : nullptr;
    }

    void expectMode(ModeItem item, QWidget *control)
    {
        EXPECT_EQ(tab.modeCombo->currentIndex(), int(item));
        EXPECT_EQ(int(background()->mode()), int(item));
        EXPECT_EQ(modeControl(), control);
        // Only the control placed in the row may be visible; isVisibleTo measures against the tab,
        // so this works while the tab itself is not shown.
        for (QWidget *w : { static_cast<QWidget *>(tab.changeColorBtn),
                 static_cast<QWidget *>(tab.changeImageBtn),
                 static_cast<QWidget *>(tab.fillHoleCheck) })
            EXPECT_EQ(w->isVisibleTo(&tab), w == control);
    }

    QString writePicture(const QString &name, const QSize &size)
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::yellow);
        const QString fileName = dir.filePath(name);
        // EXPECT rather than ASSERT, because a Google Test ASSERT can only return from a void
        // function.
        EXPECT_TRUE(picture.save(fileName));
        return fileName;
    }

    Background *background() { return document->background; }
    QRect photo() { return document->imageLayer->boundingRect(); }

    BackgroundTab tab;
    QTemporaryDir dir;
};

TEST_F(BackgroundTabTest, ModeChangesAreUndoneWithTheirControl)
{
    expectMode(Transparent, nullptr);
    const int count = stack().count();

    // Choosing Solid Color is one step; the colour chosen through the button, answered with
    // answerColor, is a second.
    tab.modeCombo->setCurrentIndex(SolidColor);
    EXPECT_EQ(stack().count(), count + 1);
    expectMode(SolidColor, tab.changeColorBtn);
    answerColor = QColor(0x12, 0x34, 0xAB);
    tab.changeColorBtn->click();
    EXPECT_EQ(background()->property("color").toString(), "#1234ab");
    EXPECT_EQ(stack().count(), count + 2);

    // Undone commands stay on the stack, so after one redo the count is still two above the start
    // and only the mode is back.
    stack().undo();
    stack().undo();
    expectMode(Transparent, nullptr);
    stack().redo();
    expectMode(SolidColor, tab.changeColorBtn);
    EXPECT_EQ(stack().count(), count + 2);
}

TEST_F(BackgroundTabTest, OriginalResetsTheFrameInTheSameStep)
{
    const QRect dragged(10, 20, 300, 100);
    tab.setLayerBoundingRect(dragged);
    const int count = stack().count();

    // The mode change and the reset of the dragged frame to the photo are a single step: the
    // second undo below restores both Transparent and the dragged rectangle.
    tab.modeCombo->setCurrentIndex(Original);
    EXPECT_EQ(stack().count(), count + 1);
    expectMode(Original, tab.fillHoleCheck);
    EXPECT_EQ(background()->boundingRect(), photo());
    tab.fillHoleCheck->setChecked(true);
    EXPECT_TRUE(background()->inpaint());

    stack().undo();
    stack().undo();
    expectMode(Transparent, nullptr);
    EXPECT_EQ(background()->boundingRect(), dragged);

    // Transparent and Solid Color leave the frame alone.
    tab.modeCombo->setCurrentIndex(SolidColor);
    EXPECT_EQ(background()->boundingRect(), dragged);
}

TEST_F(BackgroundTabTest, ImageWithoutAPictureGoesBackWhenNoneIsAccepted)
{
    QFile text(dir.filePath("notes.jpg"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    // A picture, but one the loader refuses: a compressed vector picture claims whatever size it
    // likes once it is unpacked in full.
    QFile vector(dir.filePath("vector.svgz"));
    ASSERT_TRUE(vector.open(QIODevice::WriteOnly));
    vector.write(gzipped(svgPicture(64, 48)));
    vector.close();

    tab.modeCombo->setCurrentIndex(SolidColor);
    const QRect frame = background()->boundingRect();
    const int count = stack().count();
    // The empty answer stands for a cancelled dialog and gives no message, while each unreadable
    // file gives one. In each case the mode falls back to Solid Color with no step, no file name
    // and the frame unchanged.
    for (const QString &answer : { QString(), text.fileName(), vector.fileName() }) {
        answerFile = answer;
        tab.modeCombo->setCurrentIndex(Image);
        expectMode(SolidColor, tab.changeColorBtn);
        EXPECT_EQ(stack().count(), count);
        EXPECT_EQ(background()->imageFileName(), QString());
        EXPECT_EQ(background()->boundingRect(), frame);
    }
    EXPECT_EQ(messages,
        QStringList({ QString("Cannot read file %1.").arg(text.fileName()),
            QString("Cannot read file %1.").arg(vector.fileName()) }));
}

TEST_F(BackgroundTabTest, ImageTakesThePicturesShapeInOneStep)
{
    tab.fitToResultBox->setChecked(true);
    answerFile = writePicture("wide.png", { 160, 90 });
    const int count = stack().count();
    // The one step turns fitting off, stores the file name and frames the picture's 160 by 90
    // shape; the dialog's caption and filter are checked as asked for.
    tab.modeCombo->setCurrentIndex(Image);
    EXPECT_EQ(stack().count(), count + 1);
    expectMode(Image, tab.changeImageBtn);
    EXPECT_EQ(fileRequest.caption, "Open Image");
    EXPECT_EQ(fileRequest.filter, "*.jpg *.jpeg *.bmp *.png *.tif *.tiff");
    EXPECT_FALSE(background()->fitToResult());
    EXPECT_EQ(background()->imageFileName(), answerFile);
    EXPECT_EQ(background()->boundingRect(), imageModeRect({ 160, 90 }, photo()));

    // With a picture stored, choosing Image again only sets the mode.
    tab.modeCombo->setCurrentIndex(Transparent);
    const QRect frame = background()->boundingRect();
    answerFile.clear();
    tab.modeCombo->setCurrentIndex(Image);
    expectMode(Image, tab.changeImageBtn);
    EXPECT_EQ(background()->boundingRect(), frame);

    // The three undos go back over the second Image, Transparent and the first Image step, and the
    // last one also brings back the fitting that was on before.
    stack().undo();
    stack().undo();
    stack().undo();
    expectMode(Transparent, nullptr);
    EXPECT_TRUE(background()->fitToResult());
}

TEST_F(BackgroundTabTest, CloseRatiosMatchBack)
{
    // These are the entries that lie close to earlier ones in the ratio table; each frame built
    // for one of them must map back to it.
    for (const int index : { 18, 19, 20, 16, 12, 14 }) {
        const QSize ratio = aspectRatioTable().at(index);
        tab.aspectRatioCombo->setCurrentIndex(index);
        EXPECT_EQ(background()->property("aspectRatio").toString(), aspectRatioText(ratio));
        EXPECT_EQ(tab.aspectRatioCombo->currentIndex(), index);
        const QRect frame = background()->boundingRect();
        EXPECT_EQ(aspectRatioIndex(frame.size()), index);

        // Moving the frame keeps its ratio; a reset to the saved ratio and a new tab on the
        // document give the frame back.
        tab.saveLayerDefaults();
        tab.setLayerBoundingRect(frame.translated(7, 3));
        EXPECT_EQ(background()->property("aspectRatio").toString(), aspectRatioText(ratio));
        tab.resetLayerToDefaults();
        EXPECT_EQ(background()->boundingRect(), frame);
        // Resetting the frame to the photo without a command lets the check below see a new tab
        // rebuild the frame from the stored ratio.
        background()->setBoundingRect(photo());
        BackgroundTab reloaded;
        reloaded.setDocument(document.get());
        EXPECT_EQ(reloaded.aspectRatioCombo->currentIndex(), index);
        EXPECT_EQ(background()->boundingRect(), frame);
    }
}

TEST_F(BackgroundTabTest, FitToResultAndRatioExcludeEachOther)
{
    // Index 15 is 16:9; checking fit then clears the ratio within the same single step.
    tab.aspectRatioCombo->setCurrentIndex(15);
    const int count = stack().count();
    tab.fitToResultBox->setChecked(true);
    EXPECT_EQ(stack().count(), count + 1);
    EXPECT_EQ(tab.aspectRatioCombo->currentIndex(), 0);
    EXPECT_EQ(background()->aspectRatio(), QSize(-1, -1));

    tab.paddingSpin->setValue(20);
    EXPECT_EQ(stack().count(), count + 2);
    EXPECT_EQ(background()->padding(), 20);

    // Choosing a ratio unchecks fitting in the same step, so one undo checks it again.
    tab.aspectRatioCombo->setCurrentIndex(4);
    EXPECT_FALSE(tab.fitToResultBox->isChecked());
    stack().undo();
    EXPECT_TRUE(tab.fitToResultBox->isChecked());

    // A frame dragged out of proportion turns fitting off and drops the ratio.
    tab.aspectRatioCombo->setCurrentIndex(4);
    // 333 by 100 is far from the 4:3 entry at index 4.
    tab.setLayerBoundingRect(QRect(0, 0, 333, 100));
    EXPECT_FALSE(background()->fitToResult());
    EXPECT_EQ(tab.aspectRatioCombo->currentIndex(), 0);
    EXPECT_EQ(background()->boundingRect(), QRect(0, 0, 333, 100));

    // "Unconstrained" lifts a ratio and leaves the frame.
    tab.aspectRatioCombo->setCurrentIndex(1);
    const QRect square = background()->boundingRect();
    // Index 0 only lifts the ratio; the frame set by index 1 stays.
    tab.aspectRatioCombo->setCurrentIndex(0);
    EXPECT_EQ(background()->aspectRatio(), QSize(-1, -1));
    EXPECT_EQ(background()->boundingRect(), square);
}

// The object's extent is known only once the foreground has rendered the new mask.
TEST_F(BackgroundTabTest, FittedFrameFollowsTheRenderedObject)
{
    tab.fitToResultBox->setChecked(true);
    const int count = stack().count();
    const QRect object(100, 50, 200, 120);
    // The frame is read once the tab has taken the render of the new mask: a render requested
    // earlier may report first.
    bool rendered = false;
    QObject::connect(document->foreground, &Layer::imageChanged, &tab,
        [&] { rendered = document->foreground->imageRect().contains(object); });
    // Setting the contours starts a render; the wait ends only once a render that covers the
    // object has reached the foreground.
    document->maskLayer->setContours({ MaskPolygon { QPolygon(object), false } });
    ASSERT_TRUE(waitUntil([&rendered] { return rendered; }, "render of the new mask"));

    const QRect frame = background()->boundingRect();
    // The frame holds the object with at least 5 pixels to spare on each side, equals the tab's
    // default, and came without a command.
    EXPECT_TRUE(frame.contains(object.adjusted(-5, -5, 5, 5)));
    EXPECT_EQ(frame, tab.defaultBoundingRect());
    EXPECT_EQ(stack().count(), count);

    // Moving the object moves the frame along.
    document->foreground->setBoundingRect(document->foreground->boundingRect().translated(20, 0));
    EXPECT_EQ(background()->boundingRect(), frame.translated(20, 0));
    EXPECT_EQ(stack().count(), count);
}

TEST_F(BackgroundTabTest, AClickInTheResultViewChangesNothing)
{
    tab.fitToResultBox->setChecked(true);
    // As a fitted frame follows the object: directly, without a command.
    background()->setBoundingRect(QRect(50, 50, 200, 100));
    FakeView view;
    RectTracker tracker(&view);
    QObject::connect(&tracker, &RectTracker::rectChanged, &tab, &AbstractTab::setLayerBoundingRect);
    tracker.setRect(background()->boundingRect());
    const int count = stack().count();

    // A press and release at one point make a click; only a real move sends a move event in
    // between.
    const auto drag = [&tracker](QPoint from, QPoint to) {
        QMouseEvent press
            = toolEvent(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        QMouseEvent move = toolEvent(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        QMouseEvent release
            = toolEvent(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        tracker.mousePressEvent(&press);
        if (to != from)
            tracker.mouseMoveEvent(&move);
        tracker.mouseReleaseEvent(&release);
    };
    drag({ 150, 100 }, { 150, 100 });
    EXPECT_EQ(stack().count(), count);
    EXPECT_TRUE(background()->fitToResult());

    // Dragging by (10,-10) moves the frame from (50,50) to (60,40) in one step and turns fitting
    // off.
    drag({ 150, 100 }, { 160, 90 });
    EXPECT_EQ(stack().count(), count + 1);
    EXPECT_FALSE(background()->fitToResult());
    EXPECT_EQ(background()->boundingRect(), QRect(60, 40, 200, 100));
}

TEST_F(BackgroundTabTest, ValuesBeyondTheControlsFromAFileStayUnpushed)
{
    // Padding 500, set directly as a file would set it, shows as 100 in the spin box, and the
    // clamped display pushes no command.
    background()->setProperty("padding", 500);
    EXPECT_EQ(tab.paddingSpin->value(), 100);
    EXPECT_EQ(stack().count(), 0);
}

TEST_F(BackgroundTabTest, SwitchingModesPrintsNoWarning)
{
    answerFile = writePicture("wide.png", { 160, 90 });
    const ModeItem modes[] = { SolidColor, Image, Original, Transparent, Original, SolidColor,
        Transparent, Image, Transparent };
    WarningCollector collector;
    for (ModeItem mode : modes) {
        tab.modeCombo->setCurrentIndex(mode);
        EXPECT_EQ(tab.modeCombo->currentIndex(), int(mode));
    }
    while (stack().canUndo())
        stack().undo();
    // Joining all warnings into one string makes a failure print every one of them.
    EXPECT_EQ(WarningCollector::warnings().join("\n").toStdString(), "");
}

} // namespace
