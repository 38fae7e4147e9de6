#pragma once

#include "model/propertycontainer.h"

#include <QColor>

class FilterWidget;
class QImage;
class ResultLayer;

// An image operation that a result layer runs over its rendered image on its drawing thread.
// Its settings are properties, so they are edited, stored and saved like a layer's.
class LayerFilter : public PropertyContainer
{
    Q_OBJECT

public:
    LayerFilter(ResultLayer *layer, const QString &name);

    // Filters a 32-bit ARGB image in place; runs on the layer's drawing thread.
    virtual void apply(QImage &image) = 0;
    // A new editor for this filter, owned by the caller; null when the filter has no settings.
    virtual FilterWidget *createWidget();

    ResultLayer *layer() const { return m_layer; }

public slots:
    // Asks the layer for a new render.
    void update();
    virtual void propertyChanged(const QString &key, const QVariant &value);

private:
    ResultLayer *const m_layer;
};

// Box blur of all four channels.
class BlurFilter : public LayerFilter
{
    Q_OBJECT

public:
    explicit BlurFilter(ResultLayer *layer);

    int radius() const;
    void apply(QImage &image) override;
    FilterWidget *createWidget() override;

public slots:
    void propertyChanged(const QString &key, const QVariant &value) override;

signals:
    void radiusChanged(int radius);
};

// Tints the image with a colour as Qt's colorize effect does, computed on the pixels.
class ColorizeFilter : public LayerFilter
{
    Q_OBJECT

public:
    explicit ColorizeFilter(ResultLayer *layer);

    int streingth() const;
    QColor color() const;
    void apply(QImage &image) override;
    FilterWidget *createWidget() override;

public slots:
    void propertyChanged(const QString &key, const QVariant &value) override;

signals:
    void streingthChanged(int streingth);
    void colorChanged(QColor color);
};

// Replaces every colour by its grey value, with the weights of qGray.
class GrayScaleFilter : public LayerFilter
{
    Q_OBJECT

public:
    explicit GrayScaleFilter(ResultLayer *layer);

    void apply(QImage &image) override;
};

// Inverts the colour channels and keeps alpha.
class NegativeFilter : public LayerFilter
{
    Q_OBJECT

public:
    explicit NegativeFilter(ResultLayer *layer);

    void apply(QImage &image) override;
};

// Shows the image in blocks about radius pixels wide.
class PixelateFilter : public LayerFilter
{
    Q_OBJECT

public:
    explicit PixelateFilter(ResultLayer *layer);

    int radius() const;
    void apply(QImage &image) override;
    FilterWidget *createWidget() override;

public slots:
    void propertyChanged(const QString &key, const QVariant &value) override;

signals:
    void radiusChanged(int radius);
};
