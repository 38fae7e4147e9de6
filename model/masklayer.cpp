#include "model/masklayer.h"

#include "model/boundedvalue.h"
#include "model/grabcutworker.h"
#include "model/jobthread.h"
#include "model/layerimage.h"
#include "model/markercolor.h"

#include <QPainter>
#include <QThread>

#include <cmath>

MaskLayer::MaskLayer(LayerImage *source, LayerImage *scribble)
    : Scribble(source->size(), "mask")
    , m_scribble(scribble)
    , m_source(source)
    , m_thread(new QThread)
{
    qRegisterMetaType<QVector<MaskPolygon>>("MaskPolygon");
    m_worker = new GrabCutWorker(source, scribble);
    connect(m_worker, &GrabCutWorker::finished, this, &MaskLayer::setContours);
    connect(m_worker, &GrabCutWorker::cancelled, this, &MaskLayer::segmentationCancelled);
    connect(m_worker, &GrabCutWorker::error, this, &MaskLayer::segmentationFailed);
    addProperty("offet", 0);
    addProperty("smoothing", 2);
    m_worker->moveToThread(m_thread);
    // A thread that cannot start now is tried again at the next request.
    startJobThread(m_thread);
}

MaskLayer::~MaskLayer()
{
    // A running segmentation stops at its next level; queued jobs end at once.
    m_worker->stop();
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_thread;
}

int MaskLayer::offset() const
{
    return boundedInt(property("offet"), -maxOffset, maxOffset);
}

int MaskLayer::smoothing() const
{
    return boundedInt(property("smoothing"), 0, maxSmoothing);
}

void MaskLayer::process()
{
    if (m_pendingJobs++ == 0)
        emit processingStarted();
    const QString failure = startJobThread(m_thread);
    if (failure.isEmpty()) {
        m_worker->request(smoothing(), offset());
        return;
    }
    // Without the thread the job never runs: it fails from the event loop, as a failed
    // segmentation does, since the request may come from a call that expects no message box in
    // its midst. Requests until then share one message.
    if (m_unstartedJobs++ == 0)
        QMetaObject::invokeMethod(
            this, "unstartedJobsFailed", Qt::QueuedConnection, Q_ARG(QString, failure));
}

void MaskLayer::unstartedJobsFailed(const QString &message)
{
    for (; m_unstartedJobs > 1; --m_unstartedJobs)
        jobEnded();
    m_unstartedJobs = 0;
    segmentationFailed(message);
}

void MaskLayer::setContours(const QVector<MaskPolygon> &contours)
{
    m_polygons = contours;
    jobEnded();
    update();
}

void MaskLayer::segmentationCancelled()
{
    jobEnded();
}

void MaskLayer::segmentationFailed(const QString &message)
{
    jobEnded();
    infoMsgBox(message);
}

void MaskLayer::jobEnded()
{
    // Each request's job ends exactly once, so the busy state cannot stay on after a job that
    // was cancelled or failed.
    if (m_pendingJobs > 0 && --m_pendingJobs == 0)
        emit processingFinished();
}

void MaskLayer::propertyChanged(const QString &key, const QVariant &value)
{
    if (key == QLatin1String("offet") || key == QLatin1String("smoothing"))
        process();
    else
        Scribble::propertyChanged(key, value);
}

void MaskLayer::render(LayerImageImpl *image, const std::atomic<bool> *)
{
    image->fillTransparent();
    QImage *target = image->image();
    QRect painted;
    {
        QPainter painter(target);
        const QColor green = QColor::fromRgba(MarkerColor::Foreground);
        painter.setBrush(green);
        painter.setPen(QPen(green));
        for (const MaskPolygon &p : qAsConst(m_polygons)) {
            painted |= p.polygon.boundingRect();
            // Holes clear their area, outline included; later outlines paint over earlier ones.
            painter.setCompositionMode(
                p.hole ? QPainter::CompositionMode_Clear : QPainter::CompositionMode_SourceOver);
            painter.drawPolygon(p.polygon, Qt::OddEvenFill);
        }
    }
    painted |= renderActions(*target);
    image->setRect(colorBoundingRect(painted, MarkerColor::Foreground));
}

void MaskLayer::paint(QPainter *painter, const QRect &rect)
{
    if (manualMode) {
        Scribble::paint(painter, rect);
        return;
    }
    // About two screen pixels wide at any zoom, and at least one image pixel.
    const qreal scale = std::abs(painter->worldTransform().m11());
    const int width = scale > 0 ? std::max(1, int(std::ceil(2 / scale))) : 1;
    painter->setOpacity(1);
    painter->setPen(QPen(QBrush(Qt::yellow), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    for (const MaskPolygon &p : qAsConst(m_polygons))
        painter->drawPolygon(p.polygon, Qt::OddEvenFill);
}
