#include "algorithms/pyramid.h"

#include <gtest/gtest.h>

namespace {

TEST(Pyramid, levelCountHalvesWhileTheHalfSizeKeepsEnoughPixels)
{
    const struct
    {
        int width, height;
        std::int64_t minLevelPixels;
        int levels;
    } cases[] = {
        // The segmentation's limit: 346 * 346 and 500 * 235 are below it, 1000 * 500 and
        // 500 * 250 are not.
        { 692, 692, 120000, 1 },
        { 1000, 470, 120000, 1 },
        { 2000, 1000, 120000, 3 },
        // The matting's and inpainter's limit: 202 x 198 halves to 101 x 99 = 9999 pixels,
        // 203 x 202 to 101 x 101.
        { 200, 100, 10000, 1 },
        { 4000, 3000, 10000, 6 },
        { 202, 198, 10000, 1 },
        { 203, 202, 10000, 2 },
        { 1, 1, 10000, 1 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(pyramidLevelCount(cv::Size(c.width, c.height), c.minLevelPixels), c.levels)
            << c.width << "x" << c.height << " at " << c.minLevelPixels;
}

} // namespace
