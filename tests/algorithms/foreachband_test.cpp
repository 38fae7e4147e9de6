#include "algorithms/foreachband.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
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
    std::atomic<int> ran(0);
    EXPECT_THROW(forEachChunk(1000, 1, 4,
                     [&](int begin, int, int) {
                         ran++;
                         if (begin == 3)
                             throw std::runtime_error("chunk failed");
                     }),
        std::runtime_error);
    EXPECT_LT(ran.load(), 1000);
}
