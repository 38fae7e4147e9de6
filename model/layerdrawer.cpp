#include "model/layerdrawer.h"

#include "model/jobmessages.h"
#include "model/layerfilter.h"
#include "model/resultlayer.h"

#include <QMutexLocker>
#include <QWriteLocker>

#include <new>

LayerDrawer::LayerDrawer(ResultLayer *layer, LayerImageImpl *image)
    : QObject(nullptr)
    , m_layer(layer)
    , m_image(image)
{
}

void LayerDrawer::setRequest(const QSharedPointer<LayerFilter> &filter,
    const QVector<LayerImageImpl> &inputs, const QVariantHash &properties)
{
    {
        QMutexLocker locker(&m_requestMutex);
        m_filter = filter;
        m_inputs = inputs;
        m_properties = properties;
    }
    QMutexLocker locker(&m_pendingMutex);
    ++m_pending;
}

void LayerDrawer::waitUntilIdle()
{
    QMutexLocker locker(&m_pendingMutex);
    while (m_pending > 0)
        m_idle.wait(&m_pendingMutex);
}

void LayerDrawer::jobEnded()
{
    QMutexLocker locker(&m_pendingMutex);
    if (m_pending > 0 && --m_pending == 0)
        m_idle.wakeAll();
}

void LayerDrawer::stop()
{
    m_stopped = true;
    abort = true;
}

void LayerDrawer::draw()
{
    if (m_stopped) {
        jobEnded();
        return;
    }
    // Cleared before the request is copied, so that any later request aborts this job.
    abort = false;
    QSharedPointer<LayerFilter> filter;
    {
        QMutexLocker locker(&m_requestMutex);
        filter = m_filter;
        m_jobInputs = m_inputs;
        m_jobProperties = m_properties;
    }
    emit drawStarted();

    QWriteLocker locker(&m_layer->m_lock);
    QString message;
    try {
        m_layer->render(m_image, &abort);
        if (!abort && filter && !m_image->isEmpty())
            filter->apply(*m_image->image());
    } catch (const std::bad_alloc &) {
        message = outOfMemoryMessage();
    } catch (...) {
        message = somethingWentWrongMessage();
    }
    if (!message.isEmpty()) {
        // Half a render must not be shown as a result; the size stays for the next render.
        m_image->fillTransparent();
        emit error(message);
    }
    m_layer->publishExtent();
    locker.unlock();
    // Announced only once the lock is free, or the repaint it causes could find the layer still
    // locked and leave it out until the next change.
    if (!abort)
        emit drawFinished(m_image);

    // Dropped here so that the GUI thread's next writes to the inputs need not copy them.
    m_jobInputs.clear();
    m_jobProperties.clear();
    jobEnded();
}
