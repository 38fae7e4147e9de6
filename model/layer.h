#pragma once

#include "model/layerimage.h"
#include "model/propertycontainer.h"

#include <QRect>
#include <QTransform>

#include <atomic>
#include <functional>

class QPainter;
class QUndoStack;

// One layer of a document: a property container with an image, a bounding rectangle and a
// visible flag, which renders its image and announces every change of it.
class Layer : public PropertyContainer
{
    Q_OBJECT

public:
    // Shows a message to the user. The main window installs one that opens its message box;
    // tests install their own.
    using MessageHandler = std::function<void(const QString &message)>;

    Layer(const QImage &image, const QString &name);
    Layer(const QSize &size, const QString &name);

    virtual bool isVisible() const;
    void setVisible(bool visible);

    QRect boundingRect() const { return m_boundingRect; }
    // Emits boundingRectChanged and imageChanged even when the rectangle stays the same.
    void setBoundingRect(const QRect &rect);

    int opacity() const;
    // The image's size and content rectangle (LayerImage::size and LayerImage::rect).
    virtual QSize size() const;
    virtual QRect imageRect() const;

    // Draws the layer's pixels into image, stopping early once *abort is set.
    virtual void render(LayerImageImpl *image, const std::atomic<bool> *abort) = 0;
    // Draws the part of the image inside rect at its own position; a null rect draws it all.
    virtual void paint(QPainter *painter, const QRect &rect);

    virtual void loadDefaults();
    virtual void saveDefaults();
    virtual void resetToDefaults(QUndoStack *stack);
    virtual void removeDefaults();

    // Null writes messages to the standard error stream.
    static void setMessageHandler(MessageHandler handler);

    // From layer to document coordinates; the views combine it with their own.
    QTransform transform;
    LayerImageImpl image;

public slots:
    virtual void propertyChanged(const QString &key, const QVariant &value);
    virtual void update();
    void repaint();
    void infoMsgBox(const QString &message);

signals:
    void imageChanged();
    void boundingRectChanged(const QRect &rect);

private:
    void init();

    bool m_visible = true;
    QRect m_boundingRect;
};
