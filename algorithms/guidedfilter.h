#pragma once

#include <opencv2/core.hpp>

#include <memory>

class GuidedFilterImpl;

// The edge-preserving guided filter of He, Sun and Tang with a grey (1-channel) or colour
// (3-channel) guide. The guide's terms are computed once, so one filter can smooth any number of
// inputs of the guide's size.
//
// An 8-bit guide is worked on in floats with its values kept in 0..255, so eps is in squared
// units of that range. Means are taken over a (2r + 1) x (2r + 1) window with reflect-101
// borders.
//
// r must be at least 0 with 2r + 1 fitting an int, and eps finite and not negative; anything
// else raises a cv::Exception. A window whose guide is flat (or, with a colour guide, whose
// covariance is singular) and eps 0 gives the window's mean of p. The work is split over
// `threads` tasks (0: one per logical processor), which changes the result by rounding only.
class GuidedFilter
{
public:
    GuidedFilter(const cv::Mat &I, int r, double eps, int threads = 0);
    ~GuidedFilter();
    GuidedFilter(const GuidedFilter &) = delete;
    GuidedFilter &operator=(const GuidedFilter &) = delete;

    // Filters every channel of p (any depth, the guide's size) and returns the result in the
    // given depth, or in p's own depth for -1 (rounded and saturated for integer depths).
    cv::Mat filterImage(const cv::Mat &p, int depth = -1) const;

private:
    std::unique_ptr<GuidedFilterImpl> m_impl;
};

// Filters p with the guide I; see GuidedFilter.
cv::Mat applyGuidedFilter(
    const cv::Mat &I, const cv::Mat &p, int r, double eps, int depth = -1, int threads = 0);
