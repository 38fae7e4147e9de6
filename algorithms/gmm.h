#pragma once

#include <opencv2/core.hpp>

// A five-component Gaussian mixture over colour triples, viewing a 1 x 65 model matrix
// that the caller owns, so the learnt parameters outlive the view.
class GMM
{
public:
    static constexpr int componentsCount = 5;

    // Works on `_model` in place; an empty matrix becomes a zeroed 1 x 65 CV_64FC1 model.
    explicit GMM(cv::Mat &_model);
    ~GMM();

    GMM(const GMM &) = delete;
    GMM &operator=(const GMM &) = delete;

    // Mixture likelihood of a colour, (2 pi)^(3/2) times the true density.
    double operator()(const cv::Vec3d &color) const;
    // Density of one component, with the same scale as operator().
    double operator()(int ci, const cv::Vec3d &color) const;
    // Index of the component with the greatest density (lowest index on ties).
    int bestComponent(const cv::Vec3d &color) const;

    void beginSampling();
    void accumulateSample(int ci, const cv::Vec3d &color);
    // Adds `count` samples of component ci at once, given as the sum of their colours and the
    // sums of their products colour[i] * colour[j], as accumulateSample would have added them.
    void accumulateSums(
        int ci, int count, const cv::Vec3d &colorSum, const cv::Matx33d &productSum);
    void finishSampling();

    void calcInverseCovAndDeterm(int ci);

private:
    cv::Mat model;
    double *weights;
    double *means;
    double *covariances;

    double inverseCovariances[componentsCount][3][3];
    double covDeterms[componentsCount];
    double sqrtCovDeterms[componentsCount]; // their square roots, taken once

    double colorSums[componentsCount][3];
    double productSums[componentsCount][3][3];
    int componentSamples[componentsCount];
    int totalSamples;
};
