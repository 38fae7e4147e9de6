#pragma once

#include <QRect>
#include <QWidget>

class Document;
class FilterWidget;
class PropertyContainer;
class QComboBox;
class QFormLayout;
class QLabel;
class QProgressBar;
class QScrollArea;
class QSpinBox;
class QToolButton;
class QVBoxLayout;
class ResultLayer;

// The base of the dock's property tabs: a titled form that edits one result layer of the
// document through its undo stack, a reset button with the user's defaults, an optional filter
// chooser with the filter's editor, and a busy indicator for the layer's renders.
class AbstractTab : public QWidget
{
    Q_OBJECT

public:
    AbstractTab(QWidget *parent, bool withFilters);

    // Null detaches the tab: its form stays disabled.
    void setDocument(Document *document);

    virtual ResultLayer *layer() = 0;
    // The rectangle the user dragged in the result view, applied undoably.
    virtual void setLayerBoundingRect(const QRect &rect);
    // The layer's rectangle after a reset.
    virtual QRect defaultBoundingRect() = 0;

    QToolButton *resetBtn;
    // Not in the tab's layout: the main window places it.
    QProgressBar *progressBar;
    QComboBox *filterCombo = nullptr;
    FilterWidget *filterWidget = nullptr;
    QVBoxLayout *filterLayout = nullptr;
    QLabel *titleLabel;
    QFormLayout *formLayout;
    // Enabled only while there is a document with a non-empty mask.
    QWidget *content;
    QScrollArea *scrollArea;

public slots:
    virtual void maskChanged(bool empty);
    virtual void initLayer();
    virtual void saveLayerDefaults();
    virtual void resetLayerToDefaults();
    virtual void restoreLayerDefaults();
    void layerImageChanged();
    void layerFilterChanged(const QString &filterName);
    void drawStarted();
    void drawFinished();

protected slots:
    // Shows a changed property in the controls.
    virtual void propertyChanged(const QString &key, const QVariant &value);

protected:
    void setTitle(const QString &title);
    // Pushes one command unless the property already holds value.
    void setLayerProperty(PropertyContainer *container, const QString &key, const QVariant &value);
    // Fills the controls from the container's current values.
    void syncProperties(PropertyContainer *container);
    // Installs the named filter (none for the empty name) as one undo step, unless it is there.
    void changeFilter(const QString &name);
    // Shows a control that has just been put into the form by fading it in.
    void fadeInWidget(QWidget *widget);
    // Shows a layer's value in a spin box without announcing it. A value beyond the box's range,
    // which only a file can hold, would otherwise come back clamped as the user's edit and push
    // a command while a document loads or an undo runs.
    static void showValue(QSpinBox *spinBox, int value);
    // Pushes a ChangeLayerBoundingRect for the layer.
    void pushBoundingRect(const QRect &rect);

    Document *document = nullptr;

private slots:
    void filterIndexChanged(int index);
};
