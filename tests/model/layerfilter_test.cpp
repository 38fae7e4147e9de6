/*
 * Tests the layer filters: grayscale, negative, blur, pixelate and colorize. Each filter is made
 * by a layer's createFilter, gets its settings with setProperty, and then changes a QImage in
 * place with apply. The pixel cases run one table through a shared loop. Colorize is also compared
 * with a render on the drawing thread, with Qt's QGraphicsColorizeEffect, and with many threads
 * applying it at once. The editor tests drive each filter's widget through its spin box or colour
 * button and count the commands pushed on a QUndoStack.
 */
#include "testresultlayer.h"

#include "model/filterwidget.h"
#include "model/layerfilter.h"
#include "support/execdialog.h"

#include <QApplication>
#include <QGraphicsColorizeEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPixmap>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTimer>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// 10 x 10 pixels, all different; the first row starts with the colours the checks name.
QImage testImage()
{
    // The colour formula gives every pixel its own value, and the alpha channel runs from 255 at
    // (0,0) down to 165 at (9,9).
    QImage image(10, 10, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(25 * x, 25 * y, 7 * (x + y), 255 - 5 * (x + y)));
    const QRgb firstRow[]
        = { 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0x80102030, 0x00000000 };
    // Only the first six pixels of row 0 are overwritten, so the other rows keep the formula's
    // values.
    for (int x = 0; x < 6; ++x)
        image.setPixel(x, 0, firstRow[x]);
    return image;
}

// Transparent but for one opaque white pixel in the middle.
QImage dotImage()
{
    QImage image(5, 5, QImage::Format_ARGB32);
    // A fill of zero makes every pixel fully transparent black.
    image.fill(0);
    image.setPixel(2, 2, 0xFFFFFFFF);
    return image;
}

// Collects the distinct colours in an image, so a test can count the blocks pixelate leaves or
// check that output colours come from the input.
QSet<QRgb> pixelValues(const QImage &image)
{
    QSet<QRgb> values;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            values.insert(image.pixel(x, y));
    return values;
}

using Check = std::function<void(TestResultLayer &layer, const QImage &in, QImage &out)>;

// The check for settings that must leave the image exactly as it was.
void unchanged(TestResultLayer &, const QImage &in, QImage &out)
{
    EXPECT_EQ(out, in);
}

class FilterTest : public ::testing::Test
{
protected:
    // Any message a layer reports fails the running test, so a filter that warns about its
    // settings cannot pass unnoticed.
    void SetUp() override
    {
        Layer::setMessageHandler([](const QString &message) { FAIL() << message.toStdString(); });
    }
    // The handler is cleared so that it does not outlive this test.
    void TearDown() override { Layer::setMessageHandler(nullptr); }
};

} // namespace

TEST_F(FilterTest, Pixels)
{
    // Each case names a filter, its properties, the input image and a check that gets the layer,
    // the untouched input and the filtered copy.
    const struct
    {
        const char *filter;
        QVariantMap properties;
        QImage input;
        Check check;
    } cases[] = {
        { "grayscale", {}, testImage(),
            [](TestResultLayer &, const QImage &in, QImage &out) {
                EXPECT_EQ(out.pixel(0, 0), qRgb(87, 87, 87));
                EXPECT_EQ(out.pixel(1, 0), qRgb(127, 127, 127));
                EXPECT_EQ(out.pixel(2, 0), qRgb(39, 39, 39));
                EXPECT_EQ(out.pixel(3, 0), qRgb(255, 255, 255));
                for (int y = 0; y < in.height(); ++y) {
                    for (int x = 0; x < in.width(); ++x) {
                        const QRgb p = out.pixel(x, y);
                        EXPECT_EQ(qAlpha(p), qAlpha(in.pixel(x, y)));
                        EXPECT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p));
                    }
                }
            } },
        { "negative", {}, testImage(),
            [](TestResultLayer &layer, const QImage &in, QImage &out) {
                // The input pixel 0x80102030 has red 16, green 32 and blue 48, which become 255 -
                // 16 = 239, 255 - 32 = 223 and 255 - 48 = 207, while alpha stays 128.
                EXPECT_EQ(out.pixel(4, 0), qRgba(239, 223, 207, 128));
                // Applying the negative a second time must give back the input exactly.
                layer.filter()->apply(out);
                EXPECT_EQ(out, in);
            } },
        { "blur", { { "radius", 0 } }, testImage(), unchanged },
        { "blur", { { "radius", -4 } }, testImage(), unchanged },
        { "pixelate", { { "radius", 0 } }, testImage(), unchanged },
        { "pixelate", { { "radius", -4 } }, testImage(), unchanged },
        { "pixelate", { { "radius", 1 } }, testImage(), unchanged },
        { "colorize", { { "streingth", 0 } }, testImage(), unchanged },
        { "blur", { { "radius", 3 } }, dotImage(),
            [](TestResultLayer &, const QImage &, QImage &out) {
                // All four channels are averaged alike, the colours without premultiplying.
                EXPECT_EQ(out.pixel(2, 2), qRgba(28, 28, 28, 28));
                // A diagonal neighbour gets the same share of the dot as the centre.
                EXPECT_EQ(out.pixel(1, 1), qRgba(28, 28, 28, 28));
                // The corner must stay fully transparent.
                EXPECT_EQ(out.pixel(0, 0), 0u);
            } },
        { "blur", { { "radius", INT_MAX } }, testImage(),
            [](TestResultLayer &, const QImage &in, QImage &out) {
                // A radius far beyond the image averages it nearly evenly.
                const QSet<QRgb> values = pixelValues(out);
                // The average must actually change the image, so an unapplied filter cannot pass.
                EXPECT_NE(out, in);
                for (QRgb value : values)
                    EXPECT_NEAR(qAlpha(value), qAlpha(out.pixel(0, 0)), 8);
            } },
        { "pixelate", { { "radius", 3 } }, testImage(),
            [](TestResultLayer &, const QImage &in, QImage &out) {
                // A radius of 3 on a 10 x 10 image must merge the pixels into between 4 and 9
                // distinct block colours.
                const QSet<QRgb> values = pixelValues(out);
                EXPECT_LE(values.size(), 9);
                EXPECT_GE(values.size(), 4);
                // Every block colour must be a pixel of the input, not a blend of several.
                EXPECT_TRUE(pixelValues(in).contains(values));
            } },
        { "pixelate", { { "radius", 11 } }, testImage(),
            [](TestResultLayer &, const QImage &in, QImage &out) {
                // A radius larger than the image leaves a single block with one colour.
                EXPECT_EQ(pixelValues(out).size(), 1);
                EXPECT_TRUE(pixelValues(in).contains(pixelValues(out)));
            } },
        { "pixelate", { { "radius", 5 } }, testImage().copy(0, 0, 10, 3),
            [](TestResultLayer &, const QImage &, QImage &out) {
                // Taller blocks than the image: one row of two blocks.
                EXPECT_EQ(pixelValues(out).size(), 2);
                // The top left pixel and a pixel at the bottom edge of the first block share their
                // block's colour.
                EXPECT_EQ(out.pixel(0, 0), out.pixel(4, 2));
            } },
        { "colorize", { { "streingth", 100 } }, testImage(),
            [](TestResultLayer &, const QImage &in, QImage &out) {
                // At full strength the first pixel must change.
                EXPECT_NE(out.pixel(0, 0), in.pixel(0, 0));
                // The colours change, the shape does not: a half-transparent edge stays so.
                EXPECT_EQ(qAlpha(out.pixel(4, 0)), 128);
                // Colorize must keep every pixel's alpha.
                for (int y = 0; y < in.height(); ++y)
                    for (int x = 0; x < in.width(); ++x)
                        EXPECT_EQ(qAlpha(out.pixel(x, y)), qAlpha(in.pixel(x, y)));
            } },
        { "colorize", { { "streingth", 1000 }, { "color", "#00ff00" } }, testImage(),
            [](TestResultLayer &layer, const QImage &in, QImage &out) {
                // Beyond the editors' range counts as full strength.
                QImage full = in;
                // The same filter set back to 100 gives the full-strength image that the 1000
                // result must equal.
                layer.filter()->setProperty("streingth", 100);
                layer.filter()->apply(full);
                EXPECT_EQ(out, full);
            } },
    };
    for (const auto &c : cases) {
        // The trace shows the filter name and its properties as compact JSON, so a failure names
        // its case.
        SCOPED_TRACE(std::string(c.filter) + " "
            + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(c.properties))
                                    .toJson(QJsonDocument::Compact))
                  .toStdString());
        TestResultLayer layer(c.input.size());
        layer.setFilter(layer.createFilter(c.filter));
        for (auto it = c.properties.begin(); it != c.properties.end(); ++it)
            layer.filter()->setProperty(it.key(), it.value());
        // The filter works on a copy, so the check can still compare against the untouched input.
        QImage out = c.input.copy();
        layer.filter()->apply(out);
        // Every filter must keep the size and give ARGB32, whatever format or settings it got.
        EXPECT_EQ(out.size(), c.input.size());
        EXPECT_EQ(out.format(), QImage::Format_ARGB32);
        c.check(layer, c.input, out);
    }
}

TEST_F(FilterTest, ColorizeOnTheDrawingThreadMatchesTheGuiThread)
{
    TestResultLayer layer;
    layer.pattern = testImage();
    // The spy counts the drawFinished signals of every render started from here on.
    QSignalSpy finished(&layer, SIGNAL(drawFinished()));
    layer.setFilter(layer.createFilter("colorize"));
    // A second render, which may abort the first.
    layer.filter()->setProperty("streingth", 70);
    // The layer's renders must have settled, and at least one must have finished, before its image
    // is compared.
    ASSERT_TRUE(rendersSettle(layer));
    ASSERT_GE(finished.count(), 1);

    // The expected image is the filter applied directly on this thread to the same pattern.
    QImage expected = testImage();
    layer.filter()->apply(expected);
    // The filter must really change the pattern, or the comparison below would prove nothing.
    EXPECT_NE(expected, testImage());
    EXPECT_EQ(*layer.image.image(), expected);
}

// Opaque pixels of every hue and grey, so the colorize effect meets every grey level.
QImage opaqueColours()
{
    // The channel formulas with their modulo spread red, green and blue over many combinations,
    // all fully opaque.
    QImage image(64, 48, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(
                x, y, qRgb((x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256, (x * y) % 256));
    return image;
}

// The colorize filter as Qt's graphics effect paints it, through a scene on the GUI thread.
QImage colorizedByGraphicsEffect(const QImage &image, const QColor &color, int streingth)
{
    // The copy is the canvas the scene paints over, so it starts as the photo itself.
    QImage out = image;
    QGraphicsScene scene;
    // The scene takes ownership of the item, and the item takes ownership of the effect, so both
    // are deleted with the scene.
    auto *item = new QGraphicsPixmapItem(QPixmap::fromImage(out));
    auto *effect = new QGraphicsColorizeEffect;
    effect->setColor(color);
    // Strength runs from 0 to 100 in the filter and from 0 to 1 in the effect, so 37 becomes 0.37.
    effect->setStrength(streingth / 100.0);
    item->setGraphicsEffect(effect);
    scene.addItem(item);
    QPainter painter(&out);
    // Painting the opaque item onto the opaque photo covers every pixel with the effect's colours.
    scene.render(&painter, QRectF(), QRectF(out.rect()), Qt::KeepAspectRatio);
    return out;
}

TEST_F(FilterTest, ColorizeGivesTheGraphicsEffectsColours)
{
    const QImage photo = opaqueColours();
    // The colours and strengths include black, white and the weakest strength of 1, where rounding
    // differs most.
    for (const char *color : { "#0000C0", "#abcdef", "#ff8000", "#000000", "#ffffff" }) {
        for (const int streingth : { 100, 70, 37, 1 }) {
            SCOPED_TRACE(testing::Message() << color << " at " << streingth);
            TestResultLayer layer(photo.size());
            layer.setFilter(layer.createFilter("colorize"));
            layer.filter()->setProperty("color", color);
            layer.filter()->setProperty("streingth", streingth);
            QImage ours = photo;
            layer.filter()->apply(ours);
            const QImage expected = colorizedByGraphicsEffect(photo, QColor(color), streingth);
            for (int y = 0; y < photo.height(); ++y) {
                for (int x = 0; x < photo.width(); ++x) {
                    const QRgb a = ours.pixel(x, y), b = expected.pixel(x, y);
                    const int difference
                        = std::max({ std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                            std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b)) });
                    // Each channel may differ by at most 1 for rounding, and ASSERT stops the loop
                    // at the first larger difference instead of reporting up to 64 x 48 = 3072 of
                    // them.
                    ASSERT_LE(difference, 1)
                        << std::hex << "at " << std::dec << x << "," << y << std::hex << ": ours "
                        << a << ", effect's " << b << ", photo " << photo.pixel(x, y);
                }
            }
        }
    }
}

// Foreground and background both colorized render at the same time on their drawing threads;
// many renders at once must all give the pixels of one render alone.
TEST_F(FilterTest, ColorizeRendersOnManyThreadsAtOnce)
{
    // The expected image comes from a single apply before any thread starts.
    TestResultLayer layer;
    layer.setFilter(layer.createFilter("colorize"));
    layer.filter()->setProperty("streingth", 60);
    QImage expected = testImage();
    layer.filter()->apply(expected);

    // Eight threads each apply the same filter 50 times to a fresh test image.
    const int threads = 8;
    // Each thread counts into its own slot, so no counter is shared between threads.
    std::vector<int> mismatches(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int run = 0; run < 50; ++run) {
                QImage image = testImage();
                layer.filter()->apply(image);
                // The comparison adds 1 for each run that differs from the single-thread result.
                mismatches[t] += image != expected;
            }
        });
    }
    // All threads are joined before the counts are read.
    for (std::thread &worker : workers)
        worker.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

TEST_F(FilterTest, EditorsPushOneCommandPerChange)
{
    const struct
    {
        const char *filter;
        const char *key;
        int start;
    } cases[] = {
        { "blur", "radius", 37 },
        { "pixelate", "radius", 37 },
        { "colorize", "streingth", 37 },
        // Beyond the editors' range, as only a file holds them: shown clamped, and an undo
        // back to them pushes nothing.
        { "blur", "radius", 150 },
        { "pixelate", "radius", -4 },
        { "colorize", "streingth", 101 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " " + std::to_string(c.start));
        // The spin box can only show values from 0 to 100, so a start of 150 shows 100, -4 shows 0
        // and 101 shows 100.
        const int shown = std::clamp(c.start, 0, 100);
        TestResultLayer layer;
        const QSharedPointer<LayerFilter> filter = layer.createFilter(c.filter);
        // The start value is set before the editor exists, so building the editor must not push a
        // command.
        filter->setProperty(c.key, c.start);
        QUndoStack stack;
        const std::unique_ptr<FilterWidget> editor(filter->createWidget());
        ASSERT_TRUE(editor);
        editor->setUndoStack(&stack);
        QSpinBox *spinBox = editor->findChild<QSpinBox *>();
        ASSERT_TRUE(spinBox);
        EXPECT_EQ(spinBox->value(), shown);
        EXPECT_EQ(spinBox->maximum(), 100);
        EXPECT_EQ(stack.count(), 0);

        // Setting the value the spin box already holds, after clamping, must push nothing.
        spinBox->setValue(c.start);
        EXPECT_EQ(stack.count(), 0);
        // A real change pushes exactly one command and writes the new value to the filter.
        spinBox->setValue(55);
        EXPECT_EQ(stack.count(), 1);
        EXPECT_EQ(filter->property(c.key).toInt(), 55);
        // Undo restores the stored start value, even one out of range, while the spin box shows it
        // clamped.
        stack.undo();
        EXPECT_EQ(spinBox->value(), shown);
        EXPECT_EQ(filter->property(c.key).toInt(), c.start);
        // The undone command stays on the stack at index 0, ready for redo.
        EXPECT_EQ(stack.count(), 1);
        EXPECT_EQ(stack.index(), 0);
        stack.redo();
        EXPECT_EQ(spinBox->value(), 55);
        EXPECT_EQ(stack.count(), 1);
    }

    TestResultLayer layer;
    // Filters without settings give no editor widget.
    EXPECT_FALSE(layer.createFilter("grayscale")->createWidget());
    EXPECT_FALSE(layer.createFilter("negative")->createWidget());
}

TEST_F(FilterTest, ColorDialogStoresTheChosenColourInLowerCase)
{
    TestResultLayer layer;
    const QSharedPointer<LayerFilter> filter = layer.createFilter("colorize");
    QUndoStack stack;
    const std::unique_ptr<FilterWidget> editor(filter->createWidget());
    editor->setUndoStack(&stack);
    auto *button = editor->findChild<QPushButton *>();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), "Change");

    QColor initial;
    QColor chosen;
    // The answer records the colour the dialog opens with and returns whatever colour the test
    // chose.
    const ColorDialogAnswer answer([&](const QColor &color) {
        initial = color;
        return chosen;
    });
    // On the first click the chosen colour is still a default QColor, and nothing is pushed.
    button->click();
    EXPECT_EQ(initial, QColor("#0000C0"));
    EXPECT_EQ(stack.count(), 0);

    // Choosing a colour pushes one command, and the filter stores it as a lower-case hex name.
    chosen = QColor(0xAB, 0xCD, 0xEF);
    button->click();
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(filter->property("color").toString(), "#abcdef");
}
