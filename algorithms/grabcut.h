#pragma once

#include <opencv2/core.hpp>

#include <atomic>
#include <vector>

class GMM;
class TileFlowGraph;

// Values of a segmentation mask.
enum GrabCutMaskValue {
    BGD_VAL = 0, // definite background: a background mark or decided by a coarser level
    FGD_VAL = 255, // definite foreground: a foreground mark or decided by a coarser level
    PR_BGD_VAL = 125, // unknown: no mark
    PR_FGD_VAL = 130, // the undecided band around a coarser level's outline
};

// Segments `image` (CV_8UC3) from the marks in `mask` (CV_8UC1 of 0, 125, 130 and 255), coarse
// to fine over an image pyramid, and leaves 0 (background) and 255 (foreground) in `mask`.
// `cancel` (may be null) is read at the start of each level; when it is raised the call returns
// early with the mask in an intermediate state. `threads` <= 0 means one per logical processor.
void mygrabCut(cv::InputArray image, cv::InputOutputArray mask, const std::atomic<bool> *cancel,
    int threads = 0);

// The steps of mygrabCut.

// Checks the mask's size, type and values against the image; raises cv::Exception otherwise.
// The values are read on `threads` bands of rows.
void checkMask(const cv::Mat &image, const cv::Mat &mask, int threads = 1);

// Learns both models from the definite pixels by k-means clustering, gathering and summing the
// samples on `threads` bands of rows (the result does not depend on it).
void initGMMs(const cv::Mat &image, const cv::Mat &mask, GMM &bgdGMM, GMM &fgdGMM, int threads = 1);

// Stores in `componentIdx` (CV_32SC1) the best component of each definite pixel, working on
// `threads` threads (the result does not depend on it).
void assignComponents(const cv::Mat &image, const cv::Mat &mask, const GMM &bgdGMM,
    const GMM &fgdGMM, cv::Mat &componentIdx, int threads = 1);

// Relearns both models from the definite pixels grouped by `componentIdx`, summing on
// `threads` threads (the result does not depend on it).
void relearnModels(const cv::Mat &image, const cv::Mat &mask, const cv::Mat &componentIdx,
    GMM &bgdGMM, GMM &fgdGMM, int threads = 1);

// The contrast factor of the neighbour term: 1 / (2 * mean squared neighbour distance).
double computeBeta(const cv::Mat &image, int threads = 1);

// Writes the terminal and neighbour capacities of one level into `graph`: the unknown pixels
// with all their edges, and the definite pixels next to them with the edges towards them.
// Definite pixels with only definite neighbours are left out (they cannot change sides).
void buildLevelGraph(const cv::Mat &image, const cv::Mat &mask, const GMM &bgdGMM,
    const GMM &fgdGMM, double lambda, TileFlowGraph &graph, double beta, double gamma);

// Solves the cut and writes 0 (sink side) or 255 into the unknown pixels of `mask`; definite
// pixels keep their value, which is the side every minimum cut puts them on.
void solveLevel(TileFlowGraph &graph, cv::Mat &mask);

// Carries a coarse result down: the finer mask's unknown pixels take the upscaled result with
// an undecided band along its outlines (merged on `threads` bands of rows).
void propagateToFinerLevel(const cv::Mat &coarseMask, cv::Mat &finerMask, int threads = 1);

// A 5 x 5 elliptic closing and then opening of a 0/255 mask, removing specks and notches
// thinner than the kernel; worked on `threads` bands of rows (the result does not depend on it).
void smoothMask(cv::Mat &mask, int threads = 1);

// Draws the band of value 130 along the top-level outlines and their holes whose bounding box
// is larger than `minArea`, on `threads` bands of rows (the result does not depend on it).
void drawUncertainBand(cv::Mat &up, const std::vector<std::vector<cv::Point>> &contours,
    const std::vector<cv::Vec4i> &hierarchy, int minArea, int threads = 1);
