#include "algorithms/foreachband.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

TEST(ForEachChunk, visitsEveryIndexOnceWithItsChunk)
{
    struct Case
    {
        int count, chunkSize, threads;
    };
    const Case cases[]
        = { { 0, 8, 4 }, { 1, 8, 4 }, { 64, 8, 3 }, { 67, 8, 8 }, { 5, 1, 16 }, { 100, 0, 2 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " by " << c.chunkSize << " on " << c.threads);
        std::vector<std::atomic<int>> seen(static_cast<size_t>(c.count));
        forEachChunk(c.count, c.chunkSize, c.threads, [&](int begin, int end, int chunk) {
            const int size = std::max(1, c.chunkSize);
            EXPECT_EQ(begin, chunk * size);
            EXPECT_EQ(end, std::min(c.count, begin + size));
            for (int i = begin; i < end; ++i)
                seen[static_cast<size_t>(i)]++;
        });
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(seen[static_cast<size_t>(i)].load(), 1) << i;
    }
}

TEST(ForEachChunk, passesOnAnExceptionAndStopsHandingOutChunks)
{
    for (const int threads : { 1, 4 }) {
        std::atomic<int> ran(0);
        EXPECT_THROW(forEachChunk(1000, 1, threads,
                         [&](int begin, int, int) {
                             ran++;
                             if (begin == 3)
                                 throw std::runtime_error("chunk failed");
                         }),
            std::runtime_error)
            << threads << " threads";
        // On one thread the chunks run in order, and none after the failed one; on several,
        // the chunks that others had taken before it failed may still run.
        if (threads == 1) {
            EXPECT_EQ(ran.load(), 4);
        }
    }
}

// The bands run on a shared pool of threads: calls made from inside a band, and calls from
// several threads at once, each run every one of their bands once and end.
TEST(ForEachBand, nestedAndConcurrentCallsRunEveryBandOnce)
{
    std::atomic<int> inner(0);
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 4; ++caller) {
        callers.emplace_back([&] {
            forEachBand(64, 8, [&](int begin, int end, int) {
                for (int i = begin; i < end; ++i)
                    forEachBand(10, 4, [&](int b, int e, int) { inner += e - b; });
            });
        });
    }
    for (std::thread &caller : callers)
        caller.join();
    EXPECT_EQ(inner.load(), 4 * 64 * 10);
}

TEST(ForEachBand, passesOnTheFirstExceptionAfterEveryBandEnded)
{
    std::atomic<int> ended(0);
    try {
        forEachBand(8, 8, [&](int, int, int part) {
            ended++;
            if (part == 2 || part == 5)
                throw std::runtime_error("band " + std::to_string(part));
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "band 2");
    }
    EXPECT_EQ(ended.load(), 8);
}
