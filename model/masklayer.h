#pragma once

#include "model/maskpolygon.h"
#include "model/scribble.h"

class GrabCutWorker;
class LayerImage;
class QThread;

// The object's outline: computed from the scribble strokes by a segmentation worker on a
// thread of its own, filled in green, plus the strokes painted directly on it in manual mode.
class MaskLayer : public Scribble
{
    Q_OBJECT

public:
    MaskLayer(LayerImage *source, LayerImage *scribble);
    ~MaskLayer() override;

    // The widest offset and strongest smoothing the foreground tab offers. Files may hold any
    // number; larger ones would make the outline stage overflow, allocate without bound or
    // lose the outline, so the getters bound them.
    static constexpr int maxOffset = 100;
    static constexpr int maxSmoothing = 50;

    int offset() const;
    int smoothing() const;
    // The latest outlines from the worker, in photo pixels.
    const QVector<MaskPolygon> &polygons() const { return m_polygons; }
    // For tests that need to follow the worker's jobs.
    GrabCutWorker *segmentationWorker() const { return m_worker; }

    void render(LayerImageImpl *image, const std::atomic<bool> *abort) override;
    void paint(QPainter *painter, const QRect &rect) override;

    // True shows the editable green mask, false the outlines over the photo.
    bool manualMode = false;

public slots:
    void setContours(const QVector<MaskPolygon> &contours);
    // Asks the worker for new outlines from the current strokes; does not wait.
    void process();
    void propertyChanged(const QString &key, const QVariant &value) override;

signals:
    // Bracket the worker's jobs: started when the first of a run of requests is made, finished
    // when the last of them has ended, whether with outlines, cancelled or failed.
    void processingStarted();
    void processingFinished();

private slots:
    void segmentationCancelled();
    void segmentationFailed(const QString &message);
    void unstartedJobsFailed(const QString &message);

private:
    void jobEnded();

    LayerImage *m_scribble;
    LayerImage *m_source;
    QVector<MaskPolygon> m_polygons;
    GrabCutWorker *m_worker;
    QThread *m_thread;
    int m_pendingJobs = 0;
    // Requests whose thread could not start, until their failure is reported.
    int m_unstartedJobs = 0;
};
