#pragma once

#include "model/grabcutworker.h"

#include <atomic>
#include <memory>

// Raises the worker's cancel flag right after its next job has cleared it, as a request that
// arrives while that job runs does; later jobs run undisturbed.
inline void cancelNextJob(GrabCutWorker *worker)
{
    auto armed = std::make_shared<std::atomic<bool>>(true);
    QObject::connect(
        worker, &GrabCutWorker::started, worker,
        [worker, armed] {
            if (armed->exchange(false))
                worker->cancel = true;
        },
        Qt::DirectConnection);
}
