#pragma once

#include "model/layer.h"

#include <QMutex>
#include <QReadWriteLock>
#include <QSharedPointer>
#include <QVector>

class LayerDrawer;
class LayerFilter;
class QJsonValue;
class QThread;

// The JSON form of a rectangle: "x", "y", "width" and "height".
QJsonObject rectToJson(const QRect &rect);
// Members that are missing or not integral count as 0; a value that is no object gives QRect().
QRect rectFromJson(const QJsonValue &value);

// A layer whose render may take seconds: it renders on a thread of its own, guards its image
// with a read-write lock and can run a filter over the rendered image.
class ResultLayer : public Layer
{
    Q_OBJECT

public:
    ResultLayer(const QSize &size, const QString &name);
    ~ResultLayer() override;

    // On the drawing thread the image's own; elsewhere as the last render left them, since a
    // render may be changing the image meanwhile.
    QSize size() const override;
    QRect imageRect() const override;

    // Draws the image scaled into the bounding rectangle, or nothing while a render holds it.
    void paint(QPainter *painter, const QRect &rect) override;

    // Returns once every render requested so far has ended; the drawing thread carries on
    // meanwhile. For saving and copying, which must show the latest edit.
    void waitForRenders();
    // Calls reader with the layer image under the read lock, waiting for a running render.
    void readImage(const std::function<void(const LayerImage &image)> &reader);

    QSharedPointer<LayerFilter> filter() const { return m_filter; }
    // Installs filter (null removes it), announces it and renders again, also when unchanged.
    void setFilter(const QSharedPointer<LayerFilter> &filter);
    // A new filter of that name for this layer, not installed; null for an unknown name.
    QSharedPointer<LayerFilter> createFilter(const QString &name);

    void fromJson(const QJsonObject &object) override;
    void toJson(QJsonObject &object) const override;

    void loadDefaults() override;
    void saveDefaults() override;
    void resetToDefaults(QUndoStack *stack) override;

public slots:
    // Aborts the running render and queues a new one.
    void update() override;

signals:
    void filterChanged(const QString &name);
    void drawStarted();
    void drawFinished();

protected:
    // Ends the running render and waits for the thread. Subclasses call it first in their
    // destructors, so that no render runs while their own members are destroyed.
    void stopDrawing();

    // Makes every render request take a shallow copy of an image drawn on the GUI thread, which
    // render() reads through input(): the GUI thread's later writes to it then detach instead of
    // racing. Called by constructors.
    void addInput(const LayerImage *image);
    void addInput(const Layer *layer) { addInput(&layer->image); }
    // In render() only: the copy of an input image taken when the render was requested.
    const LayerImage &input(const LayerImage *image) const;
    const LayerImage &input(const Layer *layer) const { return input(&layer->image); }
    // In render() only: a property's value when the render was requested, so that one render
    // works with one consistent set of values.
    QVariant requestedProperty(const QString &key) const;

private slots:
    void drawFinished(LayerImageImpl *layerImage);
    void reportUnstartedJobs();

private:
    friend class LayerDrawer;

    // Called by the drawing job before it releases m_lock, and by the constructor.
    void publishExtent();
    // Ends a request whose thread cannot start as a failed render, reported with message.
    void failUnstartedJob(const QString &message);

    QSharedPointer<LayerFilter> m_filter;
    QVector<const LayerImage *> m_inputs;
    QThread *m_thread;
    // Held for writing by the drawing job; painting only tries it for reading.
    QReadWriteLock m_lock;
    mutable QMutex m_extentMutex;
    QSize m_publishedSize;
    QRect m_publishedRect;
    LayerDrawer *m_drawer;
    // The text of the requests that failed for want of a thread, until it is reported.
    QString m_unstartedFailure;
};
