#pragma once

#include <QHash>
#include <QObject>
#include <QReadWriteLock>
#include <QStringList>
#include <QUndoCommand>
#include <QVariant>

class QJsonObject;
class QSettings;
class QUndoStack;

// A named set of string-keyed properties with built-in defaults; every layer and filter is one.
// The name is also the container's key in project files and its group in the settings.
class PropertyContainer : public QObject
{
    Q_OBJECT

public:
    struct Property
    {
        QVariant value;
        QVariant defaultValue;
    };

    explicit PropertyContainer(const QString &name);

    // Sets both the value and the default of key; emits nothing.
    void addProperty(const QString &key, const QVariant &value);
    // The current value, or an invalid QVariant for an unknown key. Safe on any thread.
    QVariant property(const QString &key) const;
    QVariant defaultValue(const QString &key) const;
    // Stores value and emits propertyChanged, unless key is unknown or already holds value.
    void setProperty(const QString &key, const QVariant &value);
    QStringList propertyNames() const;
    QString name() const { return m_name; }

    // Pushes a ChangeLayerProperty unless key already holds value.
    void setPropertyUndoable(QUndoStack *stack, const QString &key, const QVariant &value);

    void loadSettings(QSettings &settings);
    void saveSettings(QSettings &settings) const;
    void resetFromSettings(QSettings &settings, QUndoStack *stack);

    virtual void fromJson(const QJsonObject &object);
    virtual void toJson(QJsonObject &object) const;

signals:
    void propertyChanged(const QString &key, const QVariant &value);

private:
    QVariant storedValue(
        const QSettings &settings, const QString &key, const QVariant &fallback) const;

    const QString m_name;
    // Drawing threads read values while the GUI thread changes them.
    mutable QReadWriteLock m_lock;
    QHash<QString, Property> m_properties;
};

// The undo command that changes one property of a container.
class ChangeLayerProperty : public QUndoCommand
{
public:
    ChangeLayerProperty(PropertyContainer *container, const QString &key, const QVariant &value);

    void undo() override;
    void redo() override;

private:
    PropertyContainer *m_container;
    const QString m_key;
    const QVariant m_newValue;
    const QVariant m_oldValue;
};
