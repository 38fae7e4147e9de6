#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// Values of the inpainting mask.
enum InpaintMaskValue : uchar {
    INPAINT_KNOWN = 0, // known pixel that is never copied, but counts as context
    INPAINT_FILLED = 1, // hole pixel already filled in this run
    INPAINT_SOURCE = 128, // known pixel whose colour may be copied into the hole
    INPAINT_HOLE = 255, // pixel to be filled
};

// Where a running inpainting is: written by the inpainter, for whoever wants to show it.
struct InpaintProgress
{
    int percent = 0; // progress within the current level, 0 to 99
    int level = 0; // 0 for the coarsest level up to levels - 1 for the full size
    int levels = 0; // number of pyramid levels
};

// Hands out the seeds of the inpainter's random generators: the tick counter by default, or a
// fixed sequence so that a run can be repeated exactly.
class InpaintSeeder
{
public:
    // A seed of 0 takes every seed from the tick counter.
    explicit InpaintSeeder(uint64_t seed = 0);

    uint64_t next();

private:
    uint64_t state;
    bool fixed;
};

// One known pixel of a patch, with its colour when the patch was gathered.
struct PatchPixel
{
    int dx, dy; // offset from the patch's centre pixel
    cv::Vec3b color;
    // The same offset in bytes of the level image and of the level mask, for the inner loop.
    int imageOffset, maskOffset;
};

// Fills the hole of one pyramid level by a randomised nearest-neighbour search over patches.
class PatchMatcher
{
public:
    // Field entry of a pixel without a match.
    static const cv::Point2i noMatch;

    PatchMatcher(cv::Mat &image, cv::Mat &mask, cv::Mat &field, int candidateCount, int patchSize,
        const std::atomic<bool> *abort, InpaintSeeder &seeder);

    // Returns false, changing nothing, when the level has no hole pixel or no source pixel.
    bool inpaintLevel(InpaintProgress &progress);
    void inpaintPoint(cv::Point p);
    // Collects up to patchSize known pixels around p, nearest first, into patch().
    void gatherKnownNeighbours(cv::Point p);
    // Compares the patch at candidate c with patch(); a smaller sum becomes the best.
    void patchDistance(cv::Point c, int &bestDistance, cv::Point &bestPosition) const;
    void buildWeightTables();

    const std::vector<PatchPixel> &patch() const { return patchPixels; }
    const std::array<int, 512> &weightTable() const { return weights; }

private:
    bool aborted() const { return abort && abort->load(std::memory_order_relaxed); }
    void collectSources();
    void collectDiagonalFront();
    void shufflePoints(int step);
    void prefetchAround(cv::Point p) const;

    cv::Mat &image;
    cv::Mat &mask;
    cv::Mat &field;
    const int candidateCount;
    const int patchSize;
    const std::atomic<bool> *abort;
    InpaintSeeder &seeder;

    std::array<int, 512> weights {};
    std::vector<cv::Point> sources;
    std::vector<cv::Point> holes;
    std::vector<PatchPixel> patchPixels;
    std::vector<int> randomDraws;
    // Bounding box of the patch offsets, so that candidates well inside the level skip the
    // bounds checks.
    int patchMinDx = 0, patchMaxDx = 0, patchMinDy = 0, patchMaxDy = 0;
};

// The next coarser pyramid level of image and mask, with the colours of the coarser image taken
// from known pixels only: where the halving's window covers hole pixels, the known pixels in it
// are averaged with the same weights and the hole pixels left out, so that nothing of the object
// being removed leaks into the colours the coarse levels match on. The coarser mask is the mask
// scaled by nearest neighbour.
void pyrDownKnownPixels(
    const cv::Mat &image, const cv::Mat &mask, cv::Mat &coarserImage, cv::Mat &coarserMask);

// Fills the pixels of `mask` that are INPAINT_HOLE in the BGR `image` with colours of its
// INPAINT_SOURCE pixels, coarse to fine over an image pyramid. Image and mask are changed in
// place; every filled pixel becomes INPAINT_FILLED. Returns true, also when stopped by `abort`
// (the image is then partly filled). A nonzero `seed` makes the run repeatable.
bool inpaintImage(cv::Mat &image, cv::Mat &mask, InpaintProgress &progress,
    const std::atomic<bool> *abort, uint64_t seed = 0);
