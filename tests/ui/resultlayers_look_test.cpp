// Cuts the big flower out of the flower photo with keep and remove strokes, mats part of its edge,
// fills its hole in the photo's own background, adds the drop shadow, and saves the result as
// the result view paints it, with the filled background alone, for a person to look at.
#include "model/background.h"
#include "model/foreground.h"
#include "model/imageio.h"
#include "model/imagelayer.h"
#include "model/markeraction.h"
#include "model/markercolor.h"
#include "model/masklayer.h"
#include "model/scribblecommands.h"
#include "model/shadow.h"
#include "model/testresultlayer.h"
#include "support/waits.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

MarkerAction *stroke(QRgb color, int width, const QVector<QPoint> &points)
{
    auto *action = new MarkerAction(width, color);
    action->points = QPolygon(points);
    return action;
}

// Points given on a third of the photo's size, as they were picked on a preview.
QVector<QPoint> onPhoto(const QVector<QPoint> &preview)
{
    QVector<QPoint> points;
    for (const QPoint &p : preview)
        points.append(p * 3);
    return points;
}

// With zlib's fastest compression (quality 80 is level 1): the same pixels, written in a fifth
// of the time that the default level takes for this 3.4-megapixel photo.
bool save(const QImage &image, const QString &name)
{
    return image.save(QCoreApplication::applicationDirPath() + "/" + name, "PNG", 80);
}

TEST(ResultLayersLook, FlowerCutOutOverItsFilledBackground)
{
    const QImage photo
        = loadImageWithOrientation(QStringLiteral(TARVELO_SHARED_DATA_DIR "/photos/flower.png"));
    if (photo.isNull())
        GTEST_SKIP() << "no flower photo under " << TARVELO_SHARED_DATA_DIR;
    Layer::setMessageHandler(
        [](const QString &message) { ADD_FAILURE() << message.toStdString(); });

    QUndoStack stack;
    ImageLayer photoLayer(photo);
    Scribble scribble(photo.size(), "scribble");
    Scribble matting(photo.size(), "matting");
    MaskLayer mask(&photoLayer.image, &scribble.image);
    QObject::connect(&scribble, &Layer::imageChanged, &mask, &MaskLayer::process);
    Background background(&photoLayer.image, &mask.image);
    Foreground foreground(&photoLayer.image, &mask.image, &matting.image);
    Shadow shadow(&mask.image);
    ASSERT_TRUE(renderWith(background, "mode", "original"));
    ASSERT_TRUE(renderWith(background, "inpaint", true));
    ASSERT_TRUE(renderWith(shadow, "enabled", true));
    ASSERT_TRUE(renderWith(shadow, "blurRadius", 30));

    // Keep the big white flower in the middle; remove the wall and the flowers around it.
    QSignalSpy segmented(&mask, &MaskLayer::processingFinished);
    for (const QVector<QPoint> &petals : { QVector<QPoint> { { 440, 275 }, { 410, 140 } },
             QVector<QPoint> { { 440, 275 }, { 560, 265 } },
             QVector<QPoint> { { 440, 275 }, { 450, 385 } },
             QVector<QPoint> { { 440, 275 }, { 355, 290 } },
             QVector<QPoint> { { 440, 275 }, { 520, 170 } } })
        stack.push(new ScribbleChangeCommand(
            &scribble, stroke(MarkerColor::Foreground, 18, onPhoto(petals))));
    stack.push(new ScribbleChangeCommand(&scribble,
        stroke(MarkerColor::Background, 18,
            onPhoto({ { 300, 95 }, { 630, 95 }, { 680, 330 }, { 610, 470 }, { 340, 470 },
                { 275, 330 }, { 300, 95 } }))));
    ASSERT_TRUE(waitForSignals(segmented, 1, "outline"));
    ASSERT_FALSE(mask.image.isEmpty());

    // A matting stroke along the tips of the upper petals.
    stack.push(new ScribbleChangeCommand(
        &matting, stroke(MarkerColor::Matting, 40, onPhoto({ { 395, 120 }, { 430, 112 } }))));

    for (ResultLayer *layer :
        std::initializer_list<ResultLayer *> { &background, &shadow, &foreground })
        ASSERT_TRUE(renderAndWait(*layer));

    // As the result view paints: background, shadow and foreground, each at its opacity.
    QImage result(background.boundingRect().size(), QImage::Format_ARGB32);
    result.fill(0);
    {
        QPainter painter(&result);
        for (Layer *layer : std::initializer_list<Layer *> { &background, &shadow, &foreground }) {
            if (!layer->isVisible())
                continue;
            painter.setOpacity(layer->opacity() / 100.0);
            layer->paint(&painter, QRect());
        }
    }
    ASSERT_TRUE(save(result, "resultlayers.png"));
    ASSERT_TRUE(save(*background.image.image(), "resultlayers_background.png"));
    const QRect hole = mask.image.rect().adjusted(-60, -60, 60, 60) & photo.rect();
    ASSERT_TRUE(save(background.image.image()->copy(hole), "resultlayers_hole.png"));
    ASSERT_TRUE(save(photo.copy(hole), "resultlayers_hole_photo.png"));

    // The filled hole holds none of the flower's white: its pixels are the wall's and leaves'.
    const QImage &filled = *background.image.image();
    int white = 0, pixels = 0;
    for (int y = hole.top(); y <= hole.bottom(); ++y) {
        for (int x = hole.left(); x <= hole.right(); ++x) {
            if (mask.image.image()->pixel(x, y) != MarkerColor::Foreground)
                continue;
            ++pixels;
            const QRgb c = filled.pixel(x, y);
            white += qRed(c) > 220 && qGreen(c) > 200 && qBlue(c) > 220;
        }
    }
    EXPECT_LT(white, pixels / 50) << "of " << pixels;
    Layer::setMessageHandler(nullptr);
}

} // namespace
