#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

// While it lives, keeps the warnings Qt prints (those that keep accepts, or all of them)
// instead of printing them, so that a test can check that none was printed.
class WarningCollector
{
public:
    explicit WarningCollector(std::function<bool(const QString &message)> keep = {})
    {
        QMutexLocker locker(&state().mutex);
        state().keep = std::move(keep);
        state().warnings.clear();
        m_previous = qInstallMessageHandler(&WarningCollector::collect);
    }
    ~WarningCollector()
    {
        qInstallMessageHandler(m_previous);
        QMutexLocker locker(&state().mutex);
        state().keep = nullptr;
        state().warnings.clear();
    }
    WarningCollector(const WarningCollector &) = delete;
    WarningCollector &operator=(const WarningCollector &) = delete;

    static QStringList warnings()
    {
        QMutexLocker locker(&state().mutex);
        return state().warnings;
    }

private:
    struct State
    {
        QMutex mutex; // other threads may warn meanwhile
        std::function<bool(const QString &message)> keep;
        QStringList warnings;
    };
    static State &state()
    {
        static State collected;
        return collected;
    }
    static void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtDebugMsg || type == QtInfoMsg)
            return;
        QMutexLocker locker(&state().mutex);
        if (!state().keep || state().keep(message))
            state().warnings << message;
    }

    QtMessageHandler m_previous = nullptr;
};
