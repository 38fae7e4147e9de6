/*
 * Implements the base layer. Both constructors fill the image, from a picture or as a new ARGB32
 * image of the given size, then init adds the opacity property at 100, makes the bounding
 * rectangle cover the whole image and connects the container's propertyChanged signal to the slot
 * of the same name. An opacity change only asks views to repaint, while any other property renders
 * the layer again on the calling thread. Messages go to one shared handler or, when none is set,
 * to the warning log.
 */
#include "model/layer.h"

#include <QDebug>
#include <QPainter>
#include <QSettings>

namespace {

// A function-local static, so the handler exists on first use, whatever order the program's
// statics start up in.
Layer::MessageHandler &messageHandler()
{
    static Layer::MessageHandler handler;
    return handler;
}

} // namespace

Layer::Layer(const QImage &picture, const QString &name)
    : PropertyContainer(name)
{
    image.setImage(picture);
    init();
}

Layer::Layer(const QSize &size, const QString &name)
    : PropertyContainer(name)
{
    image.create(size, QImage::Format_ARGB32);
    init();
}

void Layer::init()
{
    addProperty("opacity", 100);
    m_boundingRect = QRect(QPoint(0, 0), image.size());
    connect(this, SIGNAL(propertyChanged(QString, QVariant)), this,
        SLOT(propertyChanged(QString, QVariant)));
}

bool Layer::isVisible() const
{
    return m_visible;
}

void Layer::setVisible(bool visible)
{
    m_visible = visible;
}

void Layer::setBoundingRect(const QRect &rect)
{
    m_boundingRect = rect;
    emit boundingRectChanged(rect);
    emit imageChanged();
}

int Layer::opacity() const
{
    return property("opacity").toInt();
}

QSize Layer::size() const
{
    return image.size();
}

QRect Layer::imageRect() const
{
    return image.rect();
}

void Layer::paint(QPainter *painter, const QRect &rect)
{
    if (rect.isNull())
        painter->drawImage(QPoint(0, 0), *image.image());
    else
        painter->drawImage(rect.topLeft(), *image.image(), rect);
}

void Layer::loadDefaults()
{
    QSettings settings;
    loadSettings(settings);
}

void Layer::saveDefaults()
{
    QSettings settings;
    saveSettings(settings);
}

void Layer::resetToDefaults(QUndoStack *stack)
{
    QSettings settings;
    resetFromSettings(settings, stack);
}

void Layer::removeDefaults()
{
    QSettings settings;
    settings.remove(name());
}

void Layer::setMessageHandler(MessageHandler handler)
{
    messageHandler() = std::move(handler);
}

void Layer::propertyChanged(const QString &key, const QVariant &)
{
    // The views apply the opacity when they paint; the pixels do not depend on it.
    if (key == QLatin1String("opacity"))
        emit imageChanged();
    else
        update();
}

void Layer::update()
{
    // Nobody else sees this flag, so it never turns true: the render always runs to its end before
    // imageChanged is sent.
    const std::atomic<bool> abort { false };
    render(&image, &abort);
    emit imageChanged();
}

void Layer::repaint()
{
    emit imageChanged();
}

void Layer::infoMsgBox(const QString &message)
{
    if (messageHandler()) {
        messageHandler()(message);
        return;
    }
    // Without a window (tools and benchmarks that use the layers alone) nobody can be asked.
    qWarning().noquote() << message;
}
