#include "model/resultlayer.h"

#include "model/jobthread.h"
#include "model/layerdrawer.h"
#include "model/layerfilter.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPainter>
#include <QReadLocker>
#include <QSettings>
#include <QThread>
#include <QWriteLocker>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// A drawing job may hold the last reference to a filter it was given; the filter is a QObject
// of the GUI thread and is deleted there.
void deleteFilter(LayerFilter *filter)
{
    if (filter->thread() == QThread::currentThread())
        delete filter;
    else
        filter->deleteLater();
}

// The last coordinate of a span, kept inside int for any start and length a file may hold.
int spanEnd(int start, int length)
{
    const qint64 end = qint64(start) + length - 1;
    return int(std::clamp<qint64>(end, INT_MIN, INT_MAX));
}

} // namespace

QJsonObject rectToJson(const QRect &rect)
{
    return QJsonObject { { "x", rect.x() }, { "y", rect.y() }, { "width", rect.width() },
        { "height", rect.height() } };
}

QRect rectFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return QRect();
    const QJsonObject object = value.toObject();
    const int x = object.value("x").toInt();
    const int y = object.value("y").toInt();
    // A negative size would be kept and written back, and painting would then draw the whole
    // image unscaled at the corner: it reads as 0.
    const int width = std::max(0, object.value("width").toInt());
    const int height = std::max(0, object.value("height").toInt());
    return QRect(QPoint(x, y), QPoint(spanEnd(x, width), spanEnd(y, height)));
}

ResultLayer::ResultLayer(const QSize &size, const QString &name)
    : Layer(size, name)
    , m_thread(new QThread)
    , m_drawer(new LayerDrawer(this, &image))
{
    qRegisterMetaType<LayerImageImpl *>("LayerImageImpl*");
    publishExtent();
    connect(m_drawer, SIGNAL(drawStarted()), this, SIGNAL(drawStarted()));
    connect(m_drawer, SIGNAL(drawFinished(LayerImageImpl *)), this,
        SLOT(drawFinished(LayerImageImpl *)));
    connect(m_drawer, SIGNAL(error(QString)), this, SLOT(infoMsgBox(QString)));
    m_drawer->moveToThread(m_thread);
    // A thread that cannot start now is tried again at the next request.
    startJobThread(m_thread);
}

ResultLayer::~ResultLayer()
{
    stopDrawing();
    delete m_drawer;
    delete m_thread;
}

void ResultLayer::stopDrawing()
{
    // A long render would otherwise keep the window frozen until it ends.
    m_drawer->stop();
    m_thread->quit();
    m_thread->wait();
}

QSize ResultLayer::size() const
{
    if (QThread::currentThread() == m_thread)
        return Layer::size();
    QMutexLocker locker(&m_extentMutex);
    return m_publishedSize;
}

QRect ResultLayer::imageRect() const
{
    if (QThread::currentThread() == m_thread)
        return Layer::imageRect();
    QMutexLocker locker(&m_extentMutex);
    return m_publishedRect;
}

void ResultLayer::publishExtent()
{
    QMutexLocker locker(&m_extentMutex);
    m_publishedSize = image.size();
    m_publishedRect = image.rect();
}

void ResultLayer::paint(QPainter *painter, const QRect &)
{
    if (!m_lock.tryLockForRead())
        return;
    const QImage picture = *image.image();
    painter->drawImage(QRectF(boundingRect()), picture, QRectF(picture.rect()));
    m_lock.unlock();
}

void ResultLayer::waitForRenders()
{
    m_drawer->waitUntilIdle();
}

void ResultLayer::readImage(const std::function<void(const LayerImage &image)> &reader)
{
    QReadLocker locker(&m_lock);
    reader(image);
}

void ResultLayer::setFilter(const QSharedPointer<LayerFilter> &filter)
{
    m_filter = filter;
    emit filterChanged(filter ? filter->name() : QString());
    update();
}

QSharedPointer<LayerFilter> ResultLayer::createFilter(const QString &name)
{
    LayerFilter *filter = nullptr;
    if (name == QLatin1String("blur"))
        filter = new BlurFilter(this);
    else if (name == QLatin1String("colorize"))
        filter = new ColorizeFilter(this);
    else if (name == QLatin1String("pixelate"))
        filter = new PixelateFilter(this);
    else if (name == QLatin1String("negative"))
        filter = new NegativeFilter(this);
    else if (name == QLatin1String("grayscale"))
        filter = new GrayScaleFilter(this);
    if (!filter)
        return {};
    return QSharedPointer<LayerFilter>(filter, deleteFilter);
}

void ResultLayer::fromJson(const QJsonObject &object)
{
    Layer::fromJson(object);
    setBoundingRect(rectFromJson(object.value("boundingRect").toObject()));

    const QJsonObject filterObject = object.value("filter").toObject();
    if (filterObject.isEmpty())
        return;
    const auto first = filterObject.constBegin();
    setFilter(createFilter(first.key()));
    if (m_filter)
        m_filter->fromJson(first.value().toObject());
}

void ResultLayer::toJson(QJsonObject &object) const
{
    Layer::toJson(object);
    object.insert("boundingRect", rectToJson(boundingRect()));
    if (m_filter) {
        QJsonObject properties;
        m_filter->toJson(properties);
        object.insert("filter", QJsonObject { { m_filter->name(), properties } });
    }
}

void ResultLayer::loadDefaults()
{
    Layer::loadDefaults();
    QSettings settings;
    settings.beginGroup(name());
    settings.beginGroup("filter");
    const QSharedPointer<LayerFilter> filter = createFilter(settings.childGroups().value(0));
    setFilter(filter);
    if (filter)
        filter->loadSettings(settings);
    settings.endGroup();
    settings.endGroup();
}

void ResultLayer::saveDefaults()
{
    Layer::saveDefaults();
    QSettings settings;
    settings.beginGroup(name());
    settings.remove("filter");
    if (m_filter) {
        settings.beginGroup("filter");
        m_filter->saveSettings(settings);
        // The store drops a group without keys, and with it the choice of a filter that has no
        // settings (grayscale, negative): a key of its own keeps it. Loading ignores the key.
        if (m_filter->propertyNames().isEmpty())
            settings.setValue(m_filter->name() + "/name", m_filter->name());
        settings.endGroup();
    }
    settings.endGroup();
}

void ResultLayer::resetToDefaults(QUndoStack *stack)
{
    Layer::resetToDefaults(stack);
    QSettings settings;
    settings.beginGroup(name());
    settings.beginGroup("filter");
    // The tab showing this layer installs the named filter through its undo stack.
    emit filterChanged(settings.childGroups().value(0));
    if (m_filter)
        m_filter->resetFromSettings(settings, stack);
    settings.endGroup();
    settings.endGroup();
}

void ResultLayer::update()
{
    m_drawer->abort = true;
    const QString failure = startJobThread(m_thread);
    if (!failure.isEmpty()) {
        failUnstartedJob(failure);
        return;
    }
    QVector<LayerImageImpl> inputs;
    inputs.reserve(m_inputs.size());
    for (const LayerImage *source : qAsConst(m_inputs)) {
        LayerImageImpl copy;
        copy.setImage(*source->image());
        copy.setRect(source->rect());
        inputs.append(copy);
    }
    QVariantHash properties;
    for (const QString &key : propertyNames())
        properties.insert(key, property(key));
    m_drawer->setRequest(m_filter, inputs, properties);
    QMetaObject::invokeMethod(m_drawer, "draw", Qt::QueuedConnection);
}

void ResultLayer::failUnstartedJob(const QString &message)
{
    // Without the thread no job runs, so the image is free here: it is left transparent as a
    // failed render leaves it, and nothing waits for this job.
    {
        QWriteLocker locker(&m_lock);
        image.fillTransparent();
        publishExtent();
    }
    // Reported from the event loop, as a failed render is, since the request may come from a
    // call that expects no message box in its midst; requests until then share one report.
    if (m_unstartedFailure.isEmpty())
        QMetaObject::invokeMethod(this, "reportUnstartedJobs", Qt::QueuedConnection);
    m_unstartedFailure = message;
}

void ResultLayer::reportUnstartedJobs()
{
    const QString message = std::exchange(m_unstartedFailure, QString());
    // The busy indicator goes off before the message box holds the user.
    emit drawStarted();
    emit imageChanged();
    emit drawFinished();
    infoMsgBox(message);
}

void ResultLayer::addInput(const LayerImage *image)
{
    m_inputs.append(image);
}

const LayerImage &ResultLayer::input(const LayerImage *image) const
{
    const int index = m_inputs.indexOf(image);
    Q_ASSERT(index >= 0);
    return m_drawer->jobInputs().at(index);
}

QVariant ResultLayer::requestedProperty(const QString &key) const
{
    return m_drawer->jobProperties().value(key);
}

void ResultLayer::drawFinished(LayerImageImpl *)
{
    emit imageChanged();
    emit drawFinished();
}
