#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <vector>

// How many bands forEachBand makes of [0, count) when asked for `parts`: callers that keep
// one result per band size their lists with it.
inline int bandCount(int count, int parts)
{
    return std::max(1, std::min(parts, count));
}

// Runs run(context, part) once for every part in [0, parts): the calling thread and the
// threads of a pool that lives as long as the program take the parts in turn, and the call
// returns when all have ended. A part must not throw. Starting threads for every call would
// cost more than many of the steps that split their work in bands.
void runOnBandThreads(int parts, void (*run)(void *context, int part), void *context);

// Runs body(begin, end, part) over bandCount(count, parts) consecutive bands of [0, count) on
// up to as many threads, the calling one among them, and rethrows the first exception once
// all have ended. The bands depend only on count and parts, so two calls with the same ones
// split alike; which thread runs which band is not fixed.
template <typename Body> void forEachBand(int count, int parts, const Body &body)
{
    parts = bandCount(count, parts);
    std::vector<std::exception_ptr> errors(parts);
    const auto run = [&](int part) {
        try {
            body(static_cast<int>(static_cast<std::int64_t>(count) * part / parts),
                static_cast<int>(static_cast<std::int64_t>(count) * (part + 1) / parts), part);
        } catch (...) {
            errors[part] = std::current_exception();
        }
    };
    if (parts == 1) {
        run(0);
    } else {
        using Run = decltype(run);
        runOnBandThreads(
            parts, [](void *context, int part) { (*static_cast<const Run *>(context))(part); },
            const_cast<void *>(static_cast<const void *>(&run)));
    }
    for (const std::exception_ptr &error : errors)
        if (error)
            std::rethrow_exception(error);
}

// How many chunks of chunkSize (at least 1) forEachChunk makes of [0, count): callers that keep
// one result per chunk size their lists with it.
inline int chunkCount(int count, int chunkSize)
{
    chunkSize = std::max(1, chunkSize);
    return count <= 0
        ? 0
        : static_cast<int>((static_cast<std::int64_t>(count) + chunkSize - 1) / chunkSize);
}

// Runs body(begin, end, chunk) over the chunks [k * chunkSize, (k + 1) * chunkSize) of
// [0, count), handed out in order to whichever of `threads` threads (the first the calling one)
// is free: for work whose cost varies along the range. Which thread runs a chunk changes from
// run to run, so a result that must not depend on it is kept per chunk. Rethrows the first
// exception once all have ended; the other threads then take no further chunks.
template <typename Body> void forEachChunk(int count, int chunkSize, int threads, const Body &body)
{
    if (count <= 0)
        return;
    const int chunks = chunkCount(count, chunkSize);
    chunkSize = std::max(1, chunkSize);
    std::atomic<int> next(0);
    std::atomic<bool> failed(false);
    forEachBand(chunks, threads, [&](int, int, int) {
        for (int k = next++; k < chunks && !failed.load(std::memory_order_relaxed); k = next++) {
            try {
                body(static_cast<int>(static_cast<std::int64_t>(k) * chunkSize),
                    static_cast<int>(std::min<std::int64_t>(
                        count, static_cast<std::int64_t>(k + 1) * chunkSize)),
                    k);
            } catch (...) {
                failed = true;
                throw;
            }
        }
    });
}
