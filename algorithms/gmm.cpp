/*
 * Implements a Gaussian mixture whose parameters live in one row of doubles that the caller owns:
 * the weights, then the means, then the row-major 3 x 3 covariances. Learning runs as
 * beginSampling, any number of accumulateSample or accumulateSums calls, then finishSampling.
 * finishSampling turns the sums into parameters and refreshes each used component's cached inverse
 * and determinants, which the density calls read. Building the view on an already learnt model
 * fills those caches for every component with a positive weight.
 */
#include "algorithms/gmm.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Each component takes 13 doubles: 1 weight, 3 means and 9 covariance entries, so five components
// make 65 columns.
constexpr int modelColumns = 13 * GMM::componentsCount;

// Cofactor expansion along the first row of a row-major 3 x 3 matrix.
double determinant(const double *c)
{
    return c[0] * (c[4] * c[8] - c[5] * c[7]) - c[1] * (c[3] * c[8] - c[5] * c[6])
        + c[2] * (c[3] * c[7] - c[4] * c[6]);
}

} // namespace

GMM::GMM(cv::Mat &_model)
{
    if (_model.empty()) {
        _model.create(1, modelColumns, CV_64FC1);
        _model.setTo(cv::Scalar(0));
    } else if (_model.type() != CV_64FC1 || _model.rows != 1 || _model.cols != modelColumns) {
        cv::error(cv::Error::StsBadArg,
            "_model must have CV_64FC1 type, rows == 1 and cols == 13*componentsCount", "GMM::GMM",
            "gmm", __LINE__);
    }
    // cv::Mat assignment shares the buffer, so writes through the pointers below reach the
    // caller's matrix.
    model = _model;

    // Weights sit at columns 0 to 4, means at 5 to 19 and covariances at 20 to 64.
    weights = model.ptr<double>(0);
    means = weights + componentsCount;
    covariances = means + 3 * componentsCount;

    std::memset(inverseCovariances, 0, sizeof(inverseCovariances));
    std::memset(covDeterms, 0, sizeof(covDeterms));
    std::memset(sqrtCovDeterms, 0, sizeof(sqrtCovDeterms));
    beginSampling();

    // Unused components keep zeroed caches; their density is 0 before the determinant is ever
    // checked.
    for (int ci = 0; ci < componentsCount; ci++)
        if (weights[ci] > 0)
            calcInverseCovAndDeterm(ci);
}

GMM::~GMM()
{
    // This drops only the view's reference; the caller's matrix keeps the data.
    model.release();
}

double GMM::operator()(const cv::Vec3d &color) const
{
    double res = 0;
    for (int ci = 0; ci < componentsCount; ci++)
        res += weights[ci] * (*this)(ci, color);
    return res;
}

double GMM::operator()(int ci, const cv::Vec3d &color) const
{
    // The negated test also treats a NaN weight as an unused component.
    if (!(weights[ci] > 0))
        return 0;
    if (!(covDeterms[ci] > std::numeric_limits<double>::epsilon()))
        cv::error(cv::Error::StsAssert, "covDeterms[ci] > std::numeric_limits<double>::epsilon()",
            "GMM::operator ()", "gmm", __LINE__);

    const double *m = means + 3 * ci;
    const double d0 = color[0] - m[0], d1 = color[1] - m[1], d2 = color[2] - m[2];
    const double(*inv)[3] = inverseCovariances[ci];
    // This is the quadratic form d^T inv d. The (2 pi)^(3/2) factor is left out of the result.
    const double mult = d0 * (d0 * inv[0][0] + d1 * inv[1][0] + d2 * inv[2][0])
        + d1 * (d0 * inv[0][1] + d1 * inv[1][1] + d2 * inv[2][1])
        + d2 * (d0 * inv[0][2] + d1 * inv[1][2] + d2 * inv[2][2]);
    return std::exp(-0.5 * mult) / sqrtCovDeterms[ci];
}

int GMM::bestComponent(const cv::Vec3d &color) const
{
    int best = 0;
    // Starting at 0 means a colour whose density is 0 under every component gets component 0.
    double bestDensity = 0;
    for (int ci = 0; ci < componentsCount; ci++) {
        const double p = (*this)(ci, color);
        if (p > bestDensity) {
            best = ci;
            bestDensity = p;
        }
    }
    return best;
}

void GMM::beginSampling()
{
    std::memset(colorSums, 0, sizeof(colorSums));
    std::memset(productSums, 0, sizeof(productSums));
    std::memset(componentSamples, 0, sizeof(componentSamples));
    totalSamples = 0;
}

void GMM::accumulateSample(int ci, const cv::Vec3d &color)
{
    for (int i = 0; i < 3; i++) {
        colorSums[ci][i] += color[i];
        for (int j = 0; j < 3; j++)
            productSums[ci][i][j] += color[i] * color[j];
    }
    componentSamples[ci]++;
    totalSamples++;
}

void GMM::accumulateSums(
    int ci, int count, const cv::Vec3d &colorSum, const cv::Matx33d &productSum)
{
    for (int i = 0; i < 3; i++) {
        colorSums[ci][i] += colorSum[i];
        for (int j = 0; j < 3; j++)
            productSums[ci][i][j] += productSum(i, j);
    }
    componentSamples[ci] += count;
    totalSamples += count;
}

void GMM::finishSampling()
{
    for (int ci = 0; ci < componentsCount; ci++) {
        const int n = componentSamples[ci];
        if (n == 0) {
            weights[ci] = 0;
            continue;
        }
        // For example, 30 of 120 samples give a weight of 0.25.
        weights[ci] = static_cast<double>(n) / totalSamples;

        double *m = means + 3 * ci;
        for (int i = 0; i < 3; i++)
            m[i] = colorSums[ci][i] / n;

        double *c = covariances + 9 * ci;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                c[3 * i + j] = productSums[ci][i][j] / n - m[i] * m[j];

        // Identical or collinear colours give a singular covariance; a little white noise
        // keeps the component invertible.
        if (determinant(c) <= std::numeric_limits<double>::epsilon()) {
            // If every sample has one colour, the covariance is all zero; after this the
            // determinant is 1e-6.
            c[0] += 0.01;
            c[4] += 0.01;
            c[8] += 0.01;
        }
        calcInverseCovAndDeterm(ci);
    }
}

void GMM::calcInverseCovAndDeterm(int ci)
{
    // Components without samples are skipped, and their caches keep their earlier values.
    if (!(weights[ci] > 0))
        return;
    const double *c = covariances + 9 * ci;
    const double dtrm = determinant(c);
    covDeterms[ci] = dtrm;
    sqrtCovDeterms[ci] = std::sqrt(dtrm);
    if (!(dtrm > std::numeric_limits<double>::epsilon()))
        cv::error(cv::Error::StsAssert, "dtrm > std::numeric_limits<double>::epsilon()",
            "GMM::calcInverseCovAndDeterm", "gmm", __LINE__);

    double(*inv)[3] = inverseCovariances[ci];
    // The inverse is the adjugate (the transposed cofactors) divided by the determinant.
    inv[0][0] = (c[4] * c[8] - c[5] * c[7]) / dtrm;
    inv[1][0] = -(c[3] * c[8] - c[5] * c[6]) / dtrm;
    inv[2][0] = (c[3] * c[7] - c[4] * c[6]) / dtrm;
    inv[0][1] = -(c[1] * c[8] - c[2] * c[7]) / dtrm;
    inv[1][1] = (c[0] * c[8] - c[2] * c[6]) / dtrm;
    inv[2][1] = -(c[0] * c[7] - c[1] * c[6]) / dtrm;
    inv[0][2] = (c[1] * c[5] - c[2] * c[4]) / dtrm;
    inv[1][2] = -(c[0] * c[5] - c[2] * c[3]) / dtrm;
    inv[2][2] = (c[0] * c[4] - c[1] * c[3]) / dtrm;
}
