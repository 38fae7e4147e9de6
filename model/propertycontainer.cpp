#include "model/propertycontainer.h"

#include "model/storedint.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QReadLocker>
#include <QSettings>
#include <QUndoStack>
#include <QWriteLocker>

PropertyContainer::PropertyContainer(const QString &name)
    : QObject(nullptr)
    , m_name(name)
{
}

void PropertyContainer::addProperty(const QString &key, const QVariant &value)
{
    QWriteLocker locker(&m_lock);
    m_properties.insert(key, Property { value, value });
}

QVariant PropertyContainer::property(const QString &key) const
{
    QReadLocker locker(&m_lock);
    const auto it = m_properties.constFind(key);
    return it == m_properties.constEnd() ? QVariant() : it->value;
}

QVariant PropertyContainer::defaultValue(const QString &key) const
{
    QReadLocker locker(&m_lock);
    const auto it = m_properties.constFind(key);
    return it == m_properties.constEnd() ? QVariant() : it->defaultValue;
}

void PropertyContainer::setProperty(const QString &key, const QVariant &value)
{
    {
        QWriteLocker locker(&m_lock);
        const auto it = m_properties.find(key);
        if (it == m_properties.end() || it->value == value)
            return;
        it->value = value;
    }
    // Emitted without the lock, so that the receivers may read the properties again.
    emit propertyChanged(key, value);
}

QStringList PropertyContainer::propertyNames() const
{
    QReadLocker locker(&m_lock);
    return m_properties.keys();
}

void PropertyContainer::setPropertyUndoable(
    QUndoStack *stack, const QString &key, const QVariant &value)
{
    // A command for an unknown key would change nothing yet still mark the document modified.
    const QVariant current = property(key);
    if (!current.isValid() || current == value)
        return;
    stack->push(new ChangeLayerProperty(this, key, value));
}

QVariant PropertyContainer::storedValue(
    const QSettings &settings, const QString &key, const QVariant &fallback) const
{
    const QVariant value = settings.value(key);
    // The settings file keeps every value as text, where the registry keeps numbers as numbers:
    // give the value back the type of the built-in default, so that project files keep it too.
    // A value that is missing, invalid or does not convert to that type counts as absent: kept,
    // it would lock the property (edits compare against it and push nothing) and be written
    // back with the next save of the defaults.
    if (!value.isValid())
        return fallback;
    const QVariant builtIn = defaultValue(key);
    if (!builtIn.isValid() || value.userType() == builtIn.userType())
        return value;
    // The conversion would keep only the low bits of such a number.
    if (builtIn.userType() == QMetaType::Int && isBeyondInt(value))
        return fallback;
    QVariant converted = value;
    return converted.convert(builtIn.userType()) ? converted : fallback;
}

void PropertyContainer::loadSettings(QSettings &settings)
{
    settings.beginGroup(m_name);
    // Keys of subgroups (a result layer's "filter/blur/radius") match no property and are
    // thereby ignored.
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys) {
        const QVariant value = storedValue(settings, key, QVariant());
        if (value.isValid())
            setProperty(key, value);
    }
    settings.endGroup();
}

void PropertyContainer::saveSettings(QSettings &settings) const
{
    settings.remove(m_name);
    settings.beginGroup(m_name);
    QReadLocker locker(&m_lock);
    for (auto it = m_properties.constBegin(); it != m_properties.constEnd(); ++it)
        settings.setValue(it.key(), it->value);
    locker.unlock();
    settings.endGroup();
}

void PropertyContainer::resetFromSettings(QSettings &settings, QUndoStack *stack)
{
    settings.beginGroup(m_name);
    const QStringList keys = propertyNames();
    for (const QString &key : keys)
        setPropertyUndoable(stack, key, storedValue(settings, key, defaultValue(key)));
    settings.endGroup();
}

void PropertyContainer::fromJson(const QJsonObject &object)
{
    // A null member counts as missing, like an unreadable setting: its invalid value would lock
    // the property.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isNull() && !it.value().isUndefined())
            setProperty(it.key(), it.value().toVariant());
    }
}

void PropertyContainer::toJson(QJsonObject &object) const
{
    QReadLocker locker(&m_lock);
    for (auto it = m_properties.constBegin(); it != m_properties.constEnd(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it->value));
}

ChangeLayerProperty::ChangeLayerProperty(
    PropertyContainer *container, const QString &key, const QVariant &value)
    : m_container(container)
    , m_key(key)
    , m_newValue(value)
    , m_oldValue(container->property(key))
{
}

void ChangeLayerProperty::undo()
{
    m_container->setProperty(m_key, m_oldValue);
}

void ChangeLayerProperty::redo()
{
    m_container->setProperty(m_key, m_newValue);
}
