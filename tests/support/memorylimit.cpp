// Bounds the memory a test program may take, so that a fault that allocates without end fails
// its test with std::bad_alloc instead of taking over the machine. The bound is on writable
// private memory (RLIMIT_DATA), which counts what a process can really use but not the address
// space that allocators and thread stacks merely reserve. The sanitizers map terabytes of
// shadow memory and get no bound.

#include "support/memorylimit.h"

#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARVELO_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TARVELO_SANITIZED_BUILD 1
#endif
#endif

namespace {

// Above the largest graph a test builds on purpose (2.4 GB, mostly never touched).
constexpr rlim_t testMemoryLimit = rlim_t(4) << 30;

struct MemoryLimit
{
    MemoryLimit()
    {
#ifndef TARVELO_SANITIZED_BUILD
        rlimit limit {};
        if (getrlimit(RLIMIT_DATA, &limit) != 0)
            return;
        if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > testMemoryLimit) {
            limit.rlim_cur = testMemoryLimit;
            setrlimit(RLIMIT_DATA, &limit);
        }
#endif
    }
};

const MemoryLimit memoryLimit;

} // namespace

bool memoryLimitsWork()
{
#ifdef TARVELO_SANITIZED_BUILD
    return false;
#else
    return true;
#endif
}

// The writable private memory the process uses now, as the data limit counts it.
static rlim_t dataInUse()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmData:", 0) == 0)
            return rlim_t(std::stoull(line.substr(7))) * 1024;
    return 0;
}

MemoryCeiling::MemoryCeiling(rlim_t headroom)
{
    if (!memoryLimitsWork() || getrlimit(RLIMIT_DATA, &m_old) != 0)
        return;
    const rlim_t used = dataInUse();
    if (used == 0)
        return;
    rlimit limit = m_old;
    limit.rlim_cur = used + headroom;
    m_set = setrlimit(RLIMIT_DATA, &limit) == 0;
}

MemoryCeiling::~MemoryCeiling()
{
    if (m_set)
        setrlimit(RLIMIT_DATA, &m_old);
}
