#pragma once

#include "model/layerimage.h"

#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QVariantHash>
#include <QVector>
#include <QWaitCondition>

#include <atomic>

class LayerFilter;
class ResultLayer;

// The drawing job of one result layer: lives on the layer's thread, renders the layer under its
// write lock, runs the layer's filter over the result and reports back by queued signals.
class LayerDrawer : public QObject
{
    Q_OBJECT

public:
    LayerDrawer(ResultLayer *layer, LayerImageImpl *image);

    // GUI thread: what the next job renders with. Every job takes the latest hand-over; each
    // hand-over comes with one queued job.
    void setRequest(const QSharedPointer<LayerFilter> &filter,
        const QVector<LayerImageImpl> &inputs, const QVariantHash &properties);
    // GUI thread: ends the running job at its next poll and makes queued jobs return at once.
    void stop();
    // Any thread but the drawing thread: returns once every job handed over so far has ended.
    void waitUntilIdle();
    // Drawing thread: the copies of other layers' images that the running job was given.
    const QVector<LayerImageImpl> &jobInputs() const { return m_jobInputs; }
    // Drawing thread: the layer's properties as they were when the running job was requested.
    const QVariantHash &jobProperties() const { return m_jobProperties; }

    // Raised by the GUI thread for every request, cleared by each job when it starts.
    std::atomic<bool> abort { false };

public slots:
    void draw();

signals:
    void drawStarted();
    void drawFinished(LayerImageImpl *layerImage);
    void error(const QString &message);

private:
    ResultLayer *const m_layer;
    LayerImageImpl *const m_image;
    std::atomic<bool> m_stopped { false };

    // The latest request; written on the GUI thread while a job may be copying it.
    QMutex m_requestMutex;
    QSharedPointer<LayerFilter> m_filter;
    QVector<LayerImageImpl> m_inputs;
    QVariantHash m_properties;

    QVector<LayerImageImpl> m_jobInputs;
    QVariantHash m_jobProperties;

    // Jobs handed over and not yet ended, so that a save can wait for the renders it must show.
    QMutex m_pendingMutex;
    QWaitCondition m_idle;
    int m_pending = 0;

    void jobEnded();
};
