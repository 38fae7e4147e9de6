#pragma once

#include <sys/resource.h>

// Whether memory limits can be set in this test program: the sanitizers map terabytes of shadow
// memory and get none.
bool memoryLimitsWork();

// Lowers the bound on writable private memory to what the process uses now plus headroom, for
// as long as it lives, so that a test can make an allocation fail as on a machine short of it.
// Does nothing where memoryLimitsWork() is false.
class MemoryCeiling
{
public:
    explicit MemoryCeiling(rlim_t headroom);
    ~MemoryCeiling();

    MemoryCeiling(const MemoryCeiling &) = delete;
    MemoryCeiling &operator=(const MemoryCeiling &) = delete;

private:
    rlimit m_old {};
    bool m_set = false;
};
