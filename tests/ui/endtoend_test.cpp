// The program as a user runs it: started like main starts it, a photo opened, strokes drawn
// with the mouse, the result saved, the work saved as a project and loaded again.
#include "ui/mainwindow.h"

#include "algorithms/grabcut.h"
#include "model/document.h"
#include "model/imageio.h"
#include "model/masklayer.h"
#include "model/maskoutline.h"
#include "model/modaldialog.h"
#include "model/scribble.h"
#include "ui/filedialog.h"
#include "ui/layersview.h"
#include "ui/messagedlg.h"
#include "ui/sliderspinbox.h"
#include "ui/startup.h"

#include "support/groundtruth.h"
#include "support/viewinput.h"
#include "support/waits.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace {

// The opaque region of a saved result: 255 where its alpha is above half.
cv::Mat opaqueRegion(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    cv::Mat region(argb.height(), argb.width(), CV_8UC1);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            region.at<uchar>(y, x) = qAlpha(line[x]) > 127 ? 255 : 0;
    }
    return region;
}

// Draws the data set's strokes through the view as a user would: one drag along each run of
// marked pixels of a row, the green ones in the Foreground mode, the red ones in the Background
// mode.
void drawScribbles(MainWindow &window, const QImage &scribbles)
{
    for (const bool keepPass : { true, false }) {
        (keepPass ? window.foregroundAction : window.backgroundAction)->trigger();
        forEachScribbleRun(scribbles, [&](bool keep, int y, int first, int last) {
            if (keep == keepPass)
                dragThroughView(window.sourceView, { { first, y }, { last, y } });
        });
    }
}

class EndToEnd : public ::testing::Test
{
protected:
    EndToEnd()
    {
        QSettings().clear();
        setFileDialogHandler([this](FileDialogRequest &request) {
            if (!chosenFilter.isEmpty())
                request.selectedFilter = chosenFilter;
            if (fileAnswers.empty())
                return QString();
            const QString answer = fileAnswers.front();
            fileAnswers.pop_front();
            return answer;
        });
        // Messages are read and acknowledged; any other dialog (the welcome box) is closed.
        setModalDialogHandler([this](QDialog &dialog) {
            if (auto *message = qobject_cast<MessageDlg *>(&dialog)) {
                messages.append(message->label->text());
                return int(QDialogButtonBox::AcceptRole);
            }
            return int(QDialog::Rejected);
        });
    }

    ~EndToEnd() override
    {
        if (window) {
            window->setWindowModified(false);
            window->close();
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setFileDialogHandler(nullptr);
        setModalDialogHandler(nullptr);
        qApp->setStyleSheet(QString());
        QSettings().clear();
    }

    // Waits for the outline of the open document's strokes.
    static void waitForOutline(MaskLayer *mask, QSignalSpy &finished)
    {
        ASSERT_TRUE(waitUntil([&finished] { return finished.count() > 0; }, "outline"));
        ASSERT_FALSE(mask->image.isEmpty());
    }

    QTemporaryDir dir;
    QPointer<MainWindow> window;
    std::deque<QString> fileAnswers;
    QString chosenFilter;
    QStringList messages;
};

TEST_F(EndToEnd, CutOutSavedAsPngMatchesTheSegmentationAndComesBackFromTheProject)
{
    const QString data = QStringLiteral(TARVELO_SHARED_DATA_DIR "/segmentation/");
    const QString name = "teddy";
    const QString photoPath = data + "images/" + name + ".jpg";
    const QImage scribbles
        = QImage(data + "scribbles/" + name + ".png").convertToFormat(QImage::Format_RGB32);
    const QImage truthImage
        = QImage(data + "gt/" + name + ".png").convertToFormat(QImage::Format_Grayscale8);
    if (scribbles.isNull() || truthImage.isNull() || !QFileInfo::exists(photoPath))
        GTEST_SKIP() << "no evaluation photos under " << data.toStdString();
    cv::Mat truth(truthImage.height(), truthImage.width(), CV_8UC1,
        const_cast<uchar *>(truthImage.constBits()), size_t(truthImage.bytesPerLine()));

    window = startUp(*qApp, { "tarvelo" });
    ASSERT_TRUE(waitForExposed(window));
    window->openImageFile(photoPath);
    ASSERT_NE(window->document, nullptr);
    ASSERT_EQ(window->document->scribble->size(), scribbles.size());

    // One-pixel strokes at 1:1, so that the drawn marks are the data set's.
    window->sourceView->normalSize();
    window->markerSizeBox->slider->setValue(1);
    MaskLayer *mask = window->document->maskLayer;
    QSignalSpy finished(mask, SIGNAL(processingFinished()));
    drawScribbles(*window, scribbles);
    waitForOutline(mask, finished);
    if (HasFatalFailure())
        return;

    chosenFilter = "PNG (*.png)";
    fileAnswers = { dir.filePath(name + "-cut") };
    ASSERT_TRUE(window->saveAs());
    const QString saved = dir.filePath(name + "-cut.png");
    const QImage result(saved);
    ASSERT_FALSE(result.isNull());
    EXPECT_TRUE(result.hasAlphaChannel());
    ASSERT_EQ(result.size(), scribbles.size());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // The same marks, read back from the strokes the mouse drew, segmented directly.
    cv::Mat image;
    imageToBgrMat(loadImageWithOrientation(photoPath), image);
    cv::Mat direct;
    int backgroundCount = 0;
    int foregroundCount = 0;
    scribbleToMask(
        *window->document->scribble->image.image(), direct, backgroundCount, foregroundCount);
    // On a new thread, like the worker's, so that k-means starts from the same random state.
    std::thread([&] { mygrabCut(image, direct, nullptr); }).join();
    const double directError = errorRate(direct, truth);
    const double savedError = errorRate(opaqueRegion(result), truth);
    RecordProperty("directError", std::to_string(directError));
    RecordProperty("savedError", std::to_string(savedError));
    EXPECT_LT(savedError, directError + 0.005);

    const QString project = dir.filePath(name + ".tarvelo");
    fileAnswers = { dir.filePath(name) };
    window->saveProject();
    ASSERT_TRUE(QFileInfo::exists(project));
    ASSERT_TRUE(window->closeImage());
    EXPECT_EQ(window->document, nullptr);

    fileAnswers = { project };
    window->loadProject();
    ASSERT_NE(window->document, nullptr);
    MaskLayer *reloaded = window->document->maskLayer;
    QSignalSpy reloadedFinished(reloaded, SIGNAL(processingFinished()));
    waitForOutline(reloaded, reloadedFinished);
    if (HasFatalFailure())
        return;
    const QImage again = window->document->resultImage().convertToFormat(QImage::Format_ARGB32);
    // The reloaded document segments its strokes afresh. k-means starts from the worker
    // thread's random state, which the cancelled runs of the drawing session had moved on, so
    // the outline may differ by a few pixels along its edge; the photo itself comes back exact.
    const QImage first = result.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(again.size(), first.size());
    int colourDiffers = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            const QRgb a = first.pixel(x, y);
            const QRgb b = again.pixel(x, y);
            if (qAlpha(a) == 255 && qAlpha(b) == 255 && (a & 0xFFFFFF) != (b & 0xFFFFFF))
                ++colourDiffers;
        }
    }
    const cv::Mat firstRegion = opaqueRegion(first);
    const cv::Mat againRegion = opaqueRegion(again);
    const double regionDiffers
        = double(cv::countNonZero(firstRegion != againRegion)) / firstRegion.total();
    const double reloadedError = errorRate(againRegion, truth);
    RecordProperty("reloadedRegionDiffers", std::to_string(regionDiffers));
    RecordProperty("reloadedError", std::to_string(reloadedError));
    EXPECT_EQ(colourDiffers, 0);
    // Under load more runs are cancelled before the last one and the edge moves further; a
    // lost or shifted object differs by far more.
    EXPECT_LT(regionDiffers, 0.02);
    EXPECT_LT(reloadedError, directError + 0.005);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// The first argument is opened once the window is shown, so that fitting it to the view sees
// the window's real size; further arguments are ignored.
TEST_F(EndToEnd, PhotoArgumentIsOpenedOnceTheWindowIsShown)
{
    const QString notes = dir.filePath("notes.jpg");
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image\n");
    file.close();
    const struct
    {
        QString argument;
        QStringList messages;
        bool opened;
    } cases[] = {
        { TARVELO_SAMPLES_DIR "/coffee.png", {}, true },
        { notes, { "Cannot read file " + notes + "." }, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        messages.clear();
        window = startUp(*qApp, { "tarvelo", c.argument, dir.filePath("ignored.png") });
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->document, nullptr);
        EXPECT_TRUE(waitUntil([this] { return window->document != nullptr || !messages.isEmpty(); },
            "document or message"));
        EXPECT_EQ(window->document != nullptr, c.opened);
        EXPECT_EQ(messages, c.messages);
        window->setWindowModified(false);
        window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window = nullptr;
    }
}

} // namespace
