#include "model/grabcutworker.h"

#include "model/imageio.h"
#include "model/jobmessages.h"
#include "model/layerimage.h"

#include <QMutexLocker>
#include <QThread>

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
        scribbleRectInput = scribble->rect();
        ++queuedRequests;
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
    QRect strokesRect;
    {
        QMutexLocker locker(&inputLock);
        photo = photoInput;
        strokes = scribbleInput;
        strokesRect = scribbleRectInput;
        // Once no later request waits for them, the inputs are let go: a stroke layer that
        // shares its pixels with them would otherwise copy all of them (48 MB at 12
        // megapixels) when it next repaints, before the next request can even start.
        if (--queuedRequests == 0) {
            photoInput = QImage();
            scribbleInput = QImage();
        }
    }

    try {
        photoSize = photo.size();
        int b = 0;
        int f = 0;
        ::scribbleToMask(strokes, strokesRect, marks, b, f, threadCount());

        if (b < minimumMarkedPixels || f < minimumMarkedPixels) {
            // Too few marks of one kind to learn a colour model from: no outline yet.
            cache.clear();
            backgroundCount = b;
            foregroundCount = f;
        } else if (marksChanged(b, f)) {
            // Until this segmentation is through, the cache does not belong to any marks.
            forgetSegmentation();
            marks.copyTo(cachedMarks);
            if (photoBgr.empty() || photoBgrKey != photo.cacheKey()) {
                photoBgrKey = 0;
                imageToBgrMat(photo, photoBgr);
                photoBgrKey = photo.cacheKey();
            }
            MaskOutlines outlines;
            const bool done = runGrabCut(photoBgr, marks, outlines, &cancel, threads);
            if (!done || cancel) {
                emit cancelled();
                return;
            }
            cache = std::move(outlines);
            backgroundCount = b;
            foregroundCount = f;
            ++segmentations;
        }

        QVector<MaskPolygon> list;
        contoursToPolygons(list, smoothing, offset);
        emit finished(list);
    } catch (const std::bad_alloc &) {
        // A segmentation that failed has already given up the cached outlines (above); a
        // failure in the outline stage keeps them, so the next request need not segment.
        emit error(outOfMemoryMessage());
    } catch (...) {
        emit error(somethingWentWrongMessage());
    }
}

bool GrabCutWorker::marksChanged(int b, int f) const
{
    // Counts without a segmentation behind them (none yet, too few marks, or forgotten as -1)
    // never equal those of marks that are enough to segment from.
    static_assert(minimumMarkedPixels > 0, "the initial counts 0 must read as not segmented");
    if (b != backgroundCount || f != foregroundCount)
        return true;
    if (cachedMarks.size != marks.size || cachedMarks.type() != marks.type())
        return true;
    // Strokes can move without changing how many pixels they cover (undo one stroke, draw
    // another of the same length, load marks): compare the marks themselves.
    for (int y = 0; y < marks.rows; ++y) {
        if (std::memcmp(marks.ptr(y), cachedMarks.ptr(y), size_t(marks.cols)) != 0)
            return true;
    }
    return false;
}

void GrabCutWorker::contoursToPolygons(QVector<MaskPolygon> &list, int smoothing, int offset) const
{
    list = ::contoursToPolygons(cache, photoSize, smoothing, offset, threadCount());
}

int GrabCutWorker::threadCount() const
{
    return threads > 0 ? int(threads) : QThread::idealThreadCount();
}

void GrabCutWorker::forgetSegmentation()
{
    backgroundCount = -1;
    foregroundCount = -1;
}
