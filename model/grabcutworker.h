#pragma once

#include "model/maskoutline.h"
#include "model/maskpolygon.h"

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QString>

#include <opencv2/core.hpp>

#include <atomic>

class LayerImage;

// Turns the user's strokes into the outline of the object, on the mask layer's own thread.
class GrabCutWorker : public QObject
{
    Q_OBJECT

public:
    GrabCutWorker(LayerImage *source, LayerImage *scribble);
    ~GrabCutWorker() override;

    // On the thread that paints the images: takes the photo and the strokes as they are now,
    // cancels the running job and queues a new one. Jobs read only what the request took, so
    // strokes painted meanwhile never reach a running segmentation half-drawn.
    void request(int smoothing, int offset);

    // The number of segmentations run to their end; changes of smoothing or offset alone
    // reuse the last one.
    int segmentationCount() const { return segmentations.load(); }

    // Raised by the GUI thread to stop the running segmentation at its next level; every job
    // clears it when it starts.
    std::atomic<bool> cancel { false };

    // Threads of the segmentation's max-flow; 0 (the default) means one per logical processor.
    // Benchmarks pin it to compare machines.
    void setThreadCount(int threads) { this->threads = threads; }

    // For the owner's destructor: cancels the running job and every job still queued, which
    // would otherwise clear the cancel flag again and run to their end.
    void stop();

public slots:
    void process(int smoothing, int offset);

signals:
    void started();
    void finished(const QVector<MaskPolygon> &contours);
    // A job ended without a result because a newer request cancelled it.
    void cancelled();
    void error(const QString &message);

private:
    bool marksChanged(int backgroundCount, int foregroundCount) const;
    void contoursToPolygons(QVector<MaskPolygon> &list, int smoothing, int offset) const;
    void forgetSegmentation();
    int threadCount() const;

    LayerImage *source;
    LayerImage *scribble;

    // The outlines of the last segmentation and the marks it was made from.
    MaskOutlines cache;
    int backgroundCount = 0;
    int foregroundCount = 0;
    cv::Mat cachedMarks;
    QSize photoSize;
    // Kept from job to job: a fresh buffer of a 12-megapixel photo costs more to fault in
    // than to fill. The photo never changes within a document, so it is converted once.
    cv::Mat marks;
    cv::Mat photoBgr;
    qint64 photoBgrKey = 0;

    QMutex inputLock;
    QImage photoInput;
    QImage scribbleInput;
    QRect scribbleRectInput;
    int queuedRequests = 0;

    std::atomic<bool> stopping { false };
    std::atomic<int> threads { 0 };
    std::atomic<int> segmentations { 0 };
};
