#include "model/jobthread.h"

#include "model/jobmessages.h"

#include <QThread>

#include <new>

QString startJobThread(QThread *thread)
{
    if (thread->isRunning())
        return QString();
    try {
        thread->start(QThread::InheritPriority);
    } catch (const std::bad_alloc &) {
        return outOfMemoryMessage();
    } catch (...) {
        return somethingWentWrongMessage();
    }
    // QThread::start only warns when the thread cannot be created, and leaves it not running.
    return thread->isRunning() ? QString() : outOfMemoryMessage();
}
