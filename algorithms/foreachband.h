#pragma once

#include <algorithm>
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
