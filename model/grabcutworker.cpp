#include "model/grabcutworker.h"

#include "model/imageio.h"
#include "model/layerimage.h"

#include <QMutexLocker>

#include <cstring>
#include <new>

GrabCutWorker::GrabCutWorker(LayerImage *source, LayerImage *scribble)
    : source(source)
    , scribble(scribble)
{
    // The results cross to the GUI thread in queued signals.
    qRegisterMetaType<QVector<MaskPolygon>>();
}

GrabCutWorker::~GrabCutWorker() = default;

void GrabCutWorker::request(int smoothing, int offset)
{
    {
        // Shallow copies: painting into the layers afterwards detaches them from these.
        QMutexLocker locker(&inputLock);
        photoInput = *source->image();
        scribbleInput = scribble->isEmpty() ? QImage() : *scribble->image();
    }
    cancel = true;
    QMetaObject::invokeMethod(
        this, "process", Qt::QueuedConnection, Q_ARG(int, smoothing), Q_ARG(int, offset));
}

void GrabCutWorker::stop()
{
    stopping = true;
    cancel = true;
}

void GrabCutWorker::process(int smoothing, int offset)
{
    cancel = false;
    // Checked after clearing the flag: a stop() in between still reaches the segmentation.
    if (stopping)
        return;
    emit started();

    QImage photo;
    QImage strokes;
    {
        QMutexLocker locker(&inputLock);
        photo = photoInput;
        strokes = scribbleInput;
    }

    try {
        photoSize = photo.size();
        cv::Mat mask;
        int b = 0;
        int f = 0;
        ::scribbleToMask(strokes, mask, b, f);

        if (b < minimumMarkedPixels || f < minimumMarkedPixels) {
            // Too few marks of one kind to learn a colour model from: no outline yet.
            cache.clear();
            cachedMarks.release();
            backgroundCount = b;
            foregroundCount = f;
        } else if (marksChanged(mask, b, f)) {
            // Until this segmentation is through, the cache does not belong to any marks.
            forgetSegmentation();
            cv::Mat marks = mask.clone();
            cv::Mat image;
            imageToBgrMat(photo, image);
            MaskOutlines outlines;
            const bool done = runGrabCut(image, mask, outlines, &cancel);
            if (!done || cancel) {
                emit cancelled();
                return;
            }
            cache = std::move(outlines);
            cachedMarks = std::move(marks);
            backgroundCount = b;
            foregroundCount = f;
            ++segmentations;
        }

        QVector<MaskPolygon> list;
        contoursToPolygons(list, smoothing, offset);
        emit finished(list);
    } catch (const std::bad_alloc &) {
        forgetSegmentation();
        emit error(tr("Couldn't allocate enough memory.\nTry to process in lower resolution."));
    } catch (...) {
        forgetSegmentation();
        emit error(tr("Something gone wrong:(\nIt is recommended to save project and restart "
                      "the app.\nIf problem will occur again, please contact to support."));
    }
}

bool GrabCutWorker::marksChanged(const cv::Mat &mask, int b, int f) const
{
    if (b != backgroundCount || f != foregroundCount)
        return true;
    if (cachedMarks.size != mask.size || cachedMarks.type() != mask.type())
        return true;
    // Strokes can move without changing how many pixels they cover (undo one stroke, draw
    // another of the same length): compare the marks themselves.
    for (int y = 0; y < mask.rows; ++y) {
        if (std::memcmp(mask.ptr(y), cachedMarks.ptr(y), size_t(mask.cols)) != 0)
            return true;
    }
    return false;
}

void GrabCutWorker::contoursToPolygons(QVector<MaskPolygon> &list, int smoothing, int offset) const
{
    list = ::contoursToPolygons(cache, photoSize, smoothing, offset);
}

void GrabCutWorker::forgetSegmentation()
{
    backgroundCount = -1;
    foregroundCount = -1;
    cachedMarks.release();
}
