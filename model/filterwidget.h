#pragma once

#include <QWidget>

class BlurFilter;
class ColorizeFilter;
class LayerFilter;
class PixelateFilter;
class QColor;
class QFormLayout;
class QPushButton;
class QSpinBox;
class QUndoStack;

// The editor of one filter's settings; every change goes onto the document's undo stack.
class FilterWidget : public QWidget
{
    Q_OBJECT

public:
    explicit FilterWidget(LayerFilter *filter);

    // Must be called before the user can change a value.
    void setUndoStack(QUndoStack *stack);
    // Pushes a command unless the property already holds value.
    void setFilterProperty(const QString &key, const QVariant &value);

protected:
    // A spin box of 0 to 100 showing value, in a new row of the editor's form; its signals are
    // connected by the caller afterwards, so that filling it pushes nothing.
    QSpinBox *addSpinBox(const QString &label, int value);
    QFormLayout *formLayout() const { return m_layout; }

    LayerFilter *const m_filter;

private:
    QUndoStack *m_undoStack = nullptr;
    QFormLayout *m_layout;
};

// Edits the blur radius.
class BlurWidget : public FilterWidget
{
    Q_OBJECT

public:
    explicit BlurWidget(BlurFilter *filter);

    QSpinBox *radiusSpinBox;

public slots:
    void radiusChanged(int radius);
};

// Edits the colorize strength and colour.
class ColorizeWidget : public FilterWidget
{
    Q_OBJECT

public:
    explicit ColorizeWidget(ColorizeFilter *filter);

    QSpinBox *streingthSpinBox;
    QPushButton *changeColorButton;

public slots:
    // Asks for a colour; a cancelled dialog changes nothing.
    void changeColor();
    void colorChanged(const QColor &color);
    void streingthChanged(int value);
};

// Edits the pixelate radius.
class PixelateWidget : public FilterWidget
{
    Q_OBJECT

public:
    explicit PixelateWidget(PixelateFilter *filter);

    QSpinBox *radiusSpinBox;

public slots:
    void radiusChanged(int radius);
};
