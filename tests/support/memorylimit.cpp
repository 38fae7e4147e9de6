// Bounds the memory a test program may take, so that a fault that allocates without end fails
// its test with std::bad_alloc instead of taking over the machine. The bound is on writable
// private memory (RLIMIT_DATA), which counts what a process can really use but not the address
// space that allocators and thread stacks merely reserve. The sanitizers map terabytes of
// shadow memory and get no bound.

#include <sys/resource.h>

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
