/*
 * Checks the GMM colour model that beginSampling, accumulateSample and finishSampling learn into a
 * caller's 1 x 65 double matrix, whose first five entries the tests read as component weights.
 * Parameterised cases compare those weights and the mixture density at a probe colour. Other tests
 * check that an empty matrix yields a model with no weight, and that two views over one matrix
 * agree without changing it. They also check that a matrix of the wrong shape, or with a singular
 * stored covariance, is refused with a cv::Exception.
 */
#include "algorithms/gmm.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// One training colour and the component index it is accumulated under.
struct Sample
{
    int component;
    cv::Vec3d color;
};

// Learns a fresh model from the given samples and returns its matrix.
cv::Mat learn(const std::vector<Sample> &samples)
{
    // The GMM is built over this empty matrix and writes into it, so after finishSampling the
    // matrix holds the learnt model.
    cv::Mat model;
    GMM gmm(model);
    gmm.beginSampling();
    for (const Sample &s : samples)
        gmm.accumulateSample(s.component, s.color);
    gmm.finishSampling();
    return model;
}

// Three noisy colours per component, so every learnt covariance is regular.
std::vector<Sample> spreadSamples(const std::vector<int> &components)
{
    std::vector<Sample> samples;
    for (int c : components) {
        // Each component gets its own base colour, e.g. c = 2 gives (80, 140, 90). A component
        // listed twice gets twice the samples and so twice the weight.
        const cv::Vec3d base(40.0 * c, 200.0 - 30.0 * c, 50.0 + 20.0 * c);
        samples.push_back({ c, base + cv::Vec3d(3, -2, 1) });
        samples.push_back({ c, base + cv::Vec3d(-1, 4, -3) });
        samples.push_back({ c, base + cv::Vec3d(-2, -1, 5) });
        samples.push_back({ c, base + cv::Vec3d(1, 2, -2) });
    }
    return samples;
}

// One learning case: its samples, the expected weight of each of the five components, and an
// optional probe.
struct LearnCase
{
    std::string name;
    std::vector<Sample> samples;
    std::vector<double> weights;
    // A colour and its expected mixture likelihood (negative: not checked).
    cv::Vec3d probe;
    double likelihood;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const LearnCase &c, std::ostream *os)
{
    *os << c.name;
}

class GmmLearning : public testing::TestWithParam<LearnCase>
{
};

TEST_P(GmmLearning, weightsAndDensities)
{
    const LearnCase &c = GetParam();
    cv::Mat model = learn(c.samples);
    // 65 = 13 * componentsCount with five components, the shape the constructor demands.
    ASSERT_EQ(model.size(), cv::Size(65, 1));
    ASSERT_EQ(model.type(), CV_64FC1);

    double sum = 0;
    for (int k = 0; k < GMM::componentsCount; k++) {
        EXPECT_NEAR(model.at<double>(0, k), c.weights[k], 1e-12) << "component " << k;
        sum += model.at<double>(0, k);
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);

    GMM gmm(model);
    if (c.likelihood >= 0) {
        // The tolerance is relative to the expected density, which reaches 1000 here.
        EXPECT_NEAR(gmm(c.probe), c.likelihood, 1e-9 * c.likelihood);
    }

    // The empty components take no part: every sample's best component is one that got samples.
    for (const Sample &s : c.samples)
        EXPECT_GT(model.at<double>(0, gmm.bestComponent(s.color)), 0);
}

// With components {0, 1, 3, 4, 4}, the 20 samples split 4, 4, 0, 4, 8, giving weights 0.2, 0.2, 0,
// 0.2, 0.4. In the last case four of five samples go to component 0 (0.8) and one to component 2
// (0.2). At that lone colour the density is 0.2 * 1000 = 200, and the distant cluster adds almost
// nothing.
INSTANTIATE_TEST_SUITE_P(Cases, GmmLearning,
    testing::Values(LearnCase { "componentWithoutSamples", spreadSamples({ 0, 1, 3, 4, 4 }),
                        { 0.2, 0.2, 0.0, 0.2, 0.4 }, cv::Vec3d(), -1 },
        // One colour only: the covariance gets 0.01 on its diagonal, so its determinant is
        // 1e-6 and the density at the mean is 1 / sqrt(1e-6).
        LearnCase { "singleColour", { { 1, cv::Vec3d(10, 20, 30) }, { 1, cv::Vec3d(10, 20, 30) } },
            { 0, 1, 0, 0, 0 }, cv::Vec3d(10, 20, 30), 1000.0 },
        LearnCase { "singleColourAmongOthers",
            { { 2, cv::Vec3d(10, 20, 30) }, { 0, cv::Vec3d(200, 200, 200) },
                { 0, cv::Vec3d(202, 199, 201) }, { 0, cv::Vec3d(199, 203, 198) },
                { 0, cv::Vec3d(201, 198, 204) } },
            { 0.8, 0, 0.2, 0, 0 }, cv::Vec3d(10, 20, 30), 200.0 }),
    [](const testing::TestParamInfo<LearnCase> &info) { return info.param.name; });

TEST(Gmm, emptyModelHasNoComponents)
{
    cv::Mat model;
    GMM gmm(model);
    // Wrapping an empty matrix leaves every entry zero, so the density is 0 and the best component
    // falls to index 0.
    EXPECT_EQ(cv::countNonZero(model), 0);
    EXPECT_EQ(gmm(cv::Vec3d(1, 2, 3)), 0.0);
    EXPECT_EQ(gmm.bestComponent(cv::Vec3d(1, 2, 3)), 0);
}

TEST(Gmm, secondViewOverLearntModelAgrees)
{
    cv::Mat model = learn(spreadSamples({ 0, 1, 2, 3, 4, 2 }));
    const cv::Mat copy = model.clone();
    GMM first(model);
    GMM second(model);
    // A grid of 16 x 12 x 9 = 1728 colours, on which both views must agree bit for bit.
    for (int b = 0; b < 256; b += 17)
        for (int g = 0; g < 256; g += 23)
            for (int r = 0; r < 256; r += 29) {
                const cv::Vec3d color(b, g, r);
                EXPECT_EQ(first(color), second(color));
                EXPECT_EQ(first.bestComponent(color), second.bestComponent(color));
            }
    // Evaluating through either view must not write to the shared matrix.
    EXPECT_EQ(cv::norm(model, copy, cv::NORM_INF), 0.0);
}

TEST(Gmm, constructorRejectsWrongModel)
{
    const std::vector<std::pair<std::string, cv::Mat>> cases = {
        { "1x64", cv::Mat::zeros(1, 64, CV_64FC1) },
        { "2x65", cv::Mat::zeros(2, 65, CV_64FC1) },
        { "32F", cv::Mat::zeros(1, 65, CV_32FC1) },
        { "2 channels", cv::Mat::zeros(1, 65, CV_64FC2) },
    };
    for (const auto &c : cases) {
        cv::Mat model = c.second;
        try {
            GMM gmm(model);
            ADD_FAILURE() << c.first << ": no error";
        } catch (const cv::Exception &e) {
            // Every wrong shape or type is reported the same way: same code, message, function and
            // file.
            EXPECT_EQ(e.code, cv::Error::StsBadArg) << c.first;
            EXPECT_EQ(
                e.err, "_model must have CV_64FC1 type, rows == 1 and cols == 13*componentsCount")
                << c.first;
            EXPECT_EQ(e.func, "GMM::GMM") << c.first;
            EXPECT_EQ(e.file, "gmm") << c.first;
        }
    }
}

TEST(Gmm, singularStoredModelIsRejected)
{
    // A stored component with weight but a zero covariance cannot be inverted.
    cv::Mat model = cv::Mat::zeros(1, 65, CV_64FC1);
    // Component 0 gets full weight while its covariance entries stay zero, so the determinant
    // check fails.
    model.at<double>(0, 0) = 1.0;
    try {
        GMM gmm(model);
        ADD_FAILURE() << "no error";
    } catch (const cv::Exception &e) {
        EXPECT_EQ(e.code, cv::Error::StsAssert);
        EXPECT_EQ(e.err, "dtrm > std::numeric_limits<double>::epsilon()");
        EXPECT_EQ(e.func, "GMM::calcInverseCovAndDeterm");
    }
}

} // namespace
