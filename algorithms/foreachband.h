#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

// How many bands forEachBand makes of [0, count) when asked for `parts`: callers that keep
// one result per band size their lists with it.
inline int bandCount(int count, int parts)
{
    return std::max(1, std::min(parts, count));
}

// Runs body(begin, end, part) over bandCount(count, parts) consecutive bands of [0, count) on
// as many threads, the first on the calling thread, and rethrows the first exception once all
// have ended. The bands depend only on count and parts, so two calls with the same ones split
// alike.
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
    std::vector<std::thread> workers;
    workers.reserve(parts - 1);
    for (int part = 1; part < parts; part++) {
        try {
            workers.emplace_back(run, part);
        } catch (const std::system_error &) {
            run(part); // no thread to spare: do that band here
        }
    }
    run(0);
    for (std::thread &worker : workers)
        worker.join();
    for (const std::exception_ptr &error : errors)
        if (error)
            std::rethrow_exception(error);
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
    chunkSize = std::max(1, chunkSize);
    const int chunks
        = static_cast<int>((static_cast<std::int64_t>(count) + chunkSize - 1) / chunkSize);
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
