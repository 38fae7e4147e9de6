#include "algorithms/grabcut.h"

#include "algorithms/gmm.h"
#include "algorithms/maxflow.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A photo with a known object: a noisy green object on a textured background of two striped
// colours, with a few strokes of each kind.
struct Scene
{
    cv::Mat image;
    cv::Mat truth; // 255 object, 0 background
    cv::Mat marks; // the input mask
};

enum class Shape { Ellipse, Rectangle };

Scene makeScene(cv::Size size, Shape shape, bool thinRim)
{
    cv::RNG rng(7);
    Scene s;
    const int w = size.width, h = size.height;
    const cv::Rect objectBox(w / 4, h / 4, w / 2, h / 2);
    cv::Mat object = cv::Mat::zeros(size, CV_8UC1);
    if (shape == Shape::Ellipse)
        cv::ellipse(object,
            cv::RotatedRect(cv::Point2f(w / 2.f, h / 2.f), cv::Size2f(w / 2.f, h / 2.f), 20.f),
            cv::Scalar(255), cv::FILLED);
    else
        cv::rectangle(object, objectBox, cv::Scalar(255), cv::FILLED);

    s.image.create(size, CV_8UC3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const bool stripe = ((x + y) / 24) % 2 != 0;
            cv::Vec3d c = object.at<uchar>(y, x) ? cv::Vec3d(40, 190, 60)
                : stripe                         ? cv::Vec3d(200, 110, 70)
                                                 : cv::Vec3d(90, 80, 200);
            for (int k = 0; k < 3; k++)
                c[k] += rng.gaussian(22);
            s.image.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(c[0]),
                cv::saturate_cast<uchar>(c[1]), cv::saturate_cast<uchar>(c[2]));
        }

    const int thick = std::max(4, w / 80);
    s.marks = cv::Mat(size, CV_8UC1, cv::Scalar(PR_BGD_VAL));
    cv::line(s.marks, { w * 2 / 5, h / 2 }, { w * 3 / 5, h / 2 }, cv::Scalar(FGD_VAL), thick);
    cv::line(s.marks, { w / 20, h / 10 }, { w * 19 / 20, h / 10 }, cv::Scalar(BGD_VAL), thick);
    cv::line(s.marks, { w / 20, h * 9 / 10 }, { w / 2, h * 9 / 10 }, cv::Scalar(BGD_VAL), thick);
    cv::line(s.marks, { w / 12, h / 5 }, { w / 12, h * 4 / 5 }, cv::Scalar(BGD_VAL), thick);

    s.truth = object.clone();
    if (thinRim) {
        // A 3-pixel background stroke over the object's left edge, from top to bottom: the
        // user says that this strip of object colour is background.
        const cv::Rect rim(objectBox.x, 0, 3, h);
        s.marks(rim).setTo(BGD_VAL);
        s.truth(rim).setTo(0);
    }
    return s;
}

double iou(const cv::Mat &a, const cv::Mat &b)
{
    const double both = cv::countNonZero(a & b), either = cv::countNonZero(a | b);
    return either > 0 ? both / either : 1.0;
}

struct SegmentationCase
{
    std::string name;
    cv::Size size;
    Shape shape;
    bool thinRim;
};

void PrintTo(const SegmentationCase &c, std::ostream *os)
{
    *os << c.name;
}

class Segmentation : public testing::TestWithParam<SegmentationCase>
{
};

TEST_P(Segmentation, findsTheKnownObject)
{
    const SegmentationCase &c = GetParam();
    const Scene s = makeScene(c.size, c.shape, c.thinRim);
    cv::Mat mask = s.marks.clone();
    cv::theRNG().state = 1;
    mygrabCut(s.image, mask, nullptr, 4);

    ASSERT_EQ(mask.size(), c.size);
    ASSERT_EQ(mask.type(), CV_8UC1);
    EXPECT_EQ(cv::countNonZero((mask != 0) & (mask != 255)), 0);
    EXPECT_GE(iou(mask, s.truth), 0.97);
    EXPECT_EQ(cv::countNonZero((s.marks == FGD_VAL) & (mask != 255)), 0) << "foreground marks lost";
    EXPECT_EQ(cv::countNonZero((s.marks == BGD_VAL) & (mask != 0)), 0) << "background marks lost";
}

// (columns / 2) * (rows / 2) below 120000 gives one level; each further level needs that
// product to stay at or above 120000 once more after halving.
INSTANTIATE_TEST_SUITE_P(Levels, Segmentation,
    testing::Values(SegmentationCase { "oneLevel", { 640, 480 }, Shape::Ellipse, false },
        SegmentationCase { "twoLevels", { 800, 640 }, Shape::Ellipse, false },
        // The caller's thin stroke has to reach the finest level unsmoothed.
        SegmentationCase {
            "threeLevelsThinBackgroundStroke", { 1600, 1200 }, Shape::Rectangle, true }),
    [](const testing::TestParamInfo<SegmentationCase> &info) { return info.param.name; });

TEST(Segmentation, imageNarrowerThanTheThreadCount)
{
    // 16 threads over 8 columns: the block side has to stay at least 1.
    cv::Mat image(6, 8, CV_8UC3);
    cv::randu(image, cv::Scalar(0, 0, 0), cv::Scalar(30, 30, 30));
    image.colRange(4, 8) += cv::Scalar(200, 200, 200);
    cv::Mat mask(6, 8, CV_8UC1, cv::Scalar(PR_BGD_VAL));
    mask.col(0).setTo(BGD_VAL);
    mask.col(7).setTo(FGD_VAL);
    cv::theRNG().state = 1;
    mygrabCut(image, mask, nullptr, 16);
    cv::Mat expected(6, 8, CV_8UC1, cv::Scalar(BGD_VAL));
    expected.colRange(4, 8).setTo(FGD_VAL);
    EXPECT_EQ(cv::countNonZero(mask != expected), 0);
}

// A photo of two levels whose object has bumps and notches narrower than the 5 x 5 smoothing
// kernel along its outline, where the finest level decides them.
Scene bumpyScene()
{
    const cv::Size size(800, 600);
    cv::Mat object = cv::Mat::zeros(size, CV_8UC1);
    cv::ellipse(object, { 400, 300 }, { 200, 150 }, 0, 0, 360, cv::Scalar(255), cv::FILLED);
    for (int k = 0; k < 8; ++k) {
        const int width = 2 + k % 4; // 2 to 5 pixels
        const int x = 310 + 24 * k;
        // A bump out of the top of the outline and a notch into its bottom.
        cv::rectangle(object, cv::Rect(x, 144, width, 12), cv::Scalar(255), cv::FILLED);
        cv::rectangle(object, cv::Rect(x, 444, width, 12), cv::Scalar(0), cv::FILLED);
    }
    Scene s;
    cv::RNG rng(11);
    s.image.create(size, CV_8UC3);
    for (int y = 0; y < size.height; y++)
        for (int x = 0; x < size.width; x++) {
            cv::Vec3d c = object.at<uchar>(y, x) ? cv::Vec3d(40, 190, 60) : cv::Vec3d(90, 80, 200);
            for (int k = 0; k < 3; k++)
                c[k] += rng.gaussian(18);
            s.image.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(c[0]),
                cv::saturate_cast<uchar>(c[1]), cv::saturate_cast<uchar>(c[2]));
        }
    s.marks = cv::Mat(size, CV_8UC1, cv::Scalar(PR_BGD_VAL));
    cv::line(s.marks, { 330, 300 }, { 470, 300 }, cv::Scalar(FGD_VAL), 8);
    cv::rectangle(s.marks, cv::Rect(0, 0, 800, 600), cv::Scalar(BGD_VAL), 20);
    s.truth = object;
    return s;
}

// A stored mask: its width and height, then per row the start and length of each run of 255.
// Plain text keeps the reference readable without an image decoder.
cv::Mat readMaskRuns(const std::string &fileName)
{
    std::ifstream file(fileName);
    int cols = 0, rows = 0;
    if (!(file >> cols >> rows) || cols <= 0 || rows <= 0 || cols > 10000 || rows > 10000)
        return cv::Mat();
    std::string line;
    std::getline(file, line);
    cv::Mat mask = cv::Mat::zeros(rows, cols, CV_8UC1);
    for (int y = 0; y < rows && std::getline(file, line); ++y) {
        std::istringstream runs(line);
        int start = 0, length = 0;
        while (runs >> start >> length) {
            if (start < 0 || length < 0 || start + length > cols)
                return cv::Mat();
            mask.row(y).colRange(start, start + length).setTo(255);
        }
    }
    return mask;
}

// The mask stored beside this test is this segmentation's result. A kernel of another size or
// shape, opening before closing, or no smoothing at all changes 50 to 170 of its pixels; a few
// are allowed to differ where two cuts of equal cost exist.
TEST(Segmentation, smoothingAtTheFinestLevelGivesTheStoredMask)
{
    const cv::Mat expected = readMaskRuns(TARVELO_TEST_DATA_DIR "/smoothed-bumpy-ellipse.txt");
    ASSERT_FALSE(expected.empty());
    const Scene s = bumpyScene();
    cv::Mat mask = s.marks.clone();
    cv::theRNG().state = 1;
    mygrabCut(s.image, mask, nullptr, 4);
    ASSERT_EQ(mask.size(), expected.size());
    EXPECT_LE(cv::countNonZero(mask != expected), 10);
}

struct ErrorCase
{
    std::string name;
    cv::Mat image;
    cv::Mat mask;
    int code;
    std::string message;
    std::string function;
};

TEST(Segmentation, rejectsBadInput)
{
    const cv::Mat image(40, 30, CV_8UC3, cv::Scalar(1, 2, 3));
    cv::Mat marks(40, 30, CV_8UC1, cv::Scalar(PR_BGD_VAL));
    marks.rowRange(0, 10).setTo(BGD_VAL);
    marks.rowRange(30, 40).setTo(FGD_VAL);
    const auto withValue = [&](int v) {
        cv::Mat m = marks.clone();
        m.at<uchar>(20, 7) = static_cast<uchar>(v);
        return m;
    };
    const auto filled = [&](int v) { return cv::Mat(40, 30, CV_8UC1, cv::Scalar(v)); };
    const std::string badValue
        = "mask element value must be equelBGD_VAL or FGD_VAL or PR_BGD_VAL or PR_FGD_VAL";
    const std::vector<ErrorCase> cases = {
        { "empty image", cv::Mat(), marks, cv::Error::StsBadArg, "image is empty", "mygrabCut" },
        { "grey image", cv::Mat(40, 30, CV_8UC1), marks, cv::Error::StsBadArg,
            "image mush have CV_8UC3 type", "mygrabCut" },
        { "4 channels", cv::Mat(40, 30, CV_8UC4), marks, cv::Error::StsBadArg,
            "image mush have CV_8UC3 type", "mygrabCut" },
        { "empty mask", image, cv::Mat(), cv::Error::StsBadArg, "mask is empty", "checkMask" },
        { "16-bit mask", image, cv::Mat(40, 30, CV_16UC1, cv::Scalar(0)), cv::Error::StsBadArg,
            "mask must have CV_8UC1 type", "checkMask" },
        { "3-channel mask", image, cv::Mat(40, 30, CV_8UC3, cv::Scalar(0)), cv::Error::StsBadArg,
            "mask must have CV_8UC1 type", "checkMask" },
        { "narrower mask", image, marks.colRange(0, 29).clone(), cv::Error::StsBadArg,
            "mask must have as many rows and cols as img", "checkMask" },
        { "transposed mask", image, marks.t(), cv::Error::StsBadArg,
            "mask must have as many rows and cols as img", "checkMask" },
        { "value 1", image, withValue(1), cv::Error::StsBadArg, badValue, "checkMask" },
        { "value 128", image, withValue(128), cv::Error::StsBadArg, badValue, "checkMask" },
        { "value 254", image, withValue(254), cv::Error::StsBadArg, badValue, "checkMask" },
        { "no background mark", image, filled(FGD_VAL), cv::Error::StsAssert,
            "!bgdSamples.empty() && !fgdSamples.empty()", "initGMMs" },
        { "no foreground mark", image, filled(BGD_VAL), cv::Error::StsAssert,
            "!bgdSamples.empty() && !fgdSamples.empty()", "initGMMs" },
        { "only unknown", image, filled(PR_FGD_VAL), cv::Error::StsAssert,
            "!bgdSamples.empty() && !fgdSamples.empty()", "initGMMs" },
    };
    for (const ErrorCase &c : cases) {
        cv::Mat mask = c.mask.clone();
        try {
            mygrabCut(c.image, mask, nullptr, 2);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const cv::Exception &e) {
            EXPECT_EQ(e.code, c.code) << c.name;
            EXPECT_EQ(e.err, c.message) << c.name;
            EXPECT_EQ(e.func, c.function) << c.name;
            EXPECT_EQ(e.file, "grabcut") << c.name;
        }
        const bool unchanged = mask.empty()
            ? c.mask.empty()
            : mask.size() == c.mask.size() && cv::norm(mask, c.mask, cv::NORM_INF) == 0;
        EXPECT_TRUE(unchanged) << c.name << ": mask changed";
    }
}

TEST(Segmentation, cancelRaisedBeforeTheCallLeavesTheMask)
{
    const Scene s = makeScene({ 800, 640 }, Shape::Ellipse, false);
    cv::Mat mask = s.marks.clone();
    const std::atomic<bool> cancel(true);
    cv::theRNG().state = 1;
    mygrabCut(s.image, mask, &cancel, 2);
    EXPECT_EQ(cv::countNonZero(mask != s.marks), 0);
}

TEST(Segmentation, cancelDuringTheCallReturnsNormally)
{
    const Scene s = makeScene({ 800, 640 }, Shape::Ellipse, false);
    cv::Mat mask = s.marks.clone();
    std::atomic<bool> cancel(false);
    std::atomic<bool> started(false);
    // Whatever level the flag meets, the call ends without an error and with legal values.
    std::thread raiser([&] {
        while (!started.load())
            std::this_thread::yield();
        cancel.store(true);
    });
    cv::theRNG().state = 1;
    started.store(true);
    EXPECT_NO_THROW(mygrabCut(s.image, mask, &cancel, 2));
    raiser.join();
    const cv::Mat legal
        = (mask == BGD_VAL) | (mask == FGD_VAL) | (mask == PR_BGD_VAL) | (mask == PR_FGD_VAL);
    EXPECT_EQ(cv::countNonZero(legal), static_cast<int>(mask.total()));
}

} // namespace

namespace {

TEST(Segmentation, betaIsTheInverseOfTwiceTheMeanNeighbourDistance)
{
    EXPECT_EQ(computeBeta(cv::Mat(30, 20, CV_8UC3, cv::Scalar(9, 8, 7))), 0.0);

    // Two pixels: S = 2 d^2 and the pair count term 4*1*2 - 3*2 - 3*1 + 2 = 1.
    const cv::Mat pair = (cv::Mat_<cv::Vec3b>(1, 2) << cv::Vec3b(0, 0, 0), cv::Vec3b(1, 2, 3));
    EXPECT_DOUBLE_EQ(computeBeta(pair), 1.0 / (4 * 14));

    // Split into bands, the sum stays the same to the last bit.
    cv::Mat noise(101, 67, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    EXPECT_EQ(computeBeta(noise, 1), computeBeta(noise, 7));

    // Against the sum over every pixel and each of its neighbours, rows long enough for the
    // vector path and its remainder.
    double s = 0;
    for (int y = 0; y < noise.rows; y++)
        for (int x = 0; x < noise.cols; x++)
            for (const cv::Point d :
                { cv::Point(-1, 0), cv::Point(1, 0), cv::Point(0, -1), cv::Point(0, 1) }) {
                const cv::Point q(x + d.x, y + d.y);
                if (q.x < 0 || q.y < 0 || q.x >= noise.cols || q.y >= noise.rows)
                    continue;
                const cv::Vec3d diff
                    = cv::Vec3d(noise.at<cv::Vec3b>(y, x)) - cv::Vec3d(noise.at<cv::Vec3b>(q));
                s += diff.dot(diff);
            }
    const double pairs = 4.0 * noise.rows * noise.cols - 3.0 * noise.cols - 3.0 * noise.rows + 2;
    EXPECT_EQ(computeBeta(noise, 3), 1.0 / (2 * s / pairs));
}

TEST(Segmentation, componentAssignmentDoesNotDependOnTheThreadCount)
{
    cv::theRNG().state = 5;
    cv::Mat image(57, 43, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::Mat mask(image.size(), CV_8UC1, cv::Scalar(PR_BGD_VAL));
    mask.rowRange(0, 20).setTo(BGD_VAL);
    mask.rowRange(37, 57).setTo(FGD_VAL);
    cv::Mat bgdModel, fgdModel;
    GMM bgdGMM(bgdModel), fgdGMM(fgdModel);
    initGMMs(image, mask, bgdGMM, fgdGMM);

    cv::Mat one, several;
    assignComponents(image, mask, bgdGMM, fgdGMM, one);
    assignComponents(image, mask, bgdGMM, fgdGMM, several, 5);
    for (int y = 0; y < image.rows; y++) {
        for (int x = 0; x < image.cols; x++) {
            if (mask.at<uchar>(y, x) != PR_BGD_VAL) {
                ASSERT_EQ(one.at<int>(y, x), several.at<int>(y, x)) << x << ", " << y;
            }
        }
    }
}

// The models as the library's k-means and one sample at a time make them: the samples in
// row-major order, each list clustered with cv::kmeans from the random generator's `state`,
// then added one by one. Also gives the generator's state after both clusterings.
struct ReferenceModels
{
    cv::Mat bgd, fgd;
    uint64_t stateAfter = 0;
};

void learnOneByOne(GMM &gmm, const std::vector<cv::Vec3f> &samples, const std::vector<int> &labels)
{
    gmm.beginSampling();
    for (size_t i = 0; i < samples.size(); i++)
        gmm.accumulateSample(labels[i], cv::Vec3d(samples[i]));
    gmm.finishSampling();
}

ReferenceModels referenceModels(const cv::Mat &image, const cv::Mat &mask, uint64_t state)
{
    std::vector<cv::Vec3f> samples[2];
    for (int y = 0; y < image.rows; y++)
        for (int x = 0; x < image.cols; x++) {
            const cv::Vec3b c = image.at<cv::Vec3b>(y, x);
            const uchar m = mask.at<uchar>(y, x);
            if (m == BGD_VAL || m == FGD_VAL)
                samples[m == FGD_VAL].emplace_back(c[0], c[1], c[2]);
        }
    ReferenceModels reference;
    GMM bgd(reference.bgd), fgd(reference.fgd);
    cv::theRNG().state = state;
    for (int kind = 0; kind < 2; kind++) {
        std::vector<int> labels;
        cv::kmeans(cv::Mat(samples[kind]).reshape(1), GMM::componentsCount, labels,
            cv::TermCriteria(cv::TermCriteria::MAX_ITER, 10, 0.0), 0, cv::KMEANS_PP_CENTERS);
        learnOneByOne(kind ? fgd : bgd, samples[kind], labels);
    }
    reference.stateAfter = cv::theRNG().state;
    return reference;
}

TEST(Segmentation, modelsLearntOnSeveralThreadsEqualThoseLearntSampleBySample)
{
    cv::RNG rng(9);
    cv::Mat image(61, 47, CV_8UC3);
    rng.fill(image, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    // Marks scattered over every row, so that each band holds samples of both kinds.
    cv::Mat mask(image.size(), CV_8UC1);
    rng.fill(mask, cv::RNG::UNIFORM, 0, 3);
    mask.setTo(PR_BGD_VAL, mask == 2);
    mask.setTo(FGD_VAL, mask == 1);

    ReferenceModels reference = referenceModels(image, mask, 21);
    const cv::Mat bgdInitial = reference.bgd.clone(), fgdInitial = reference.fgd.clone();
    GMM bgdReference(reference.bgd), fgdReference(reference.fgd);
    // The two clusterings may run at once, but the random generator goes on from where the
    // two in turn leave it.
    const uint64_t stateAfterClustering = reference.stateAfter;
    cv::Mat componentIdx;
    assignComponents(image, mask, bgdReference, fgdReference, componentIdx);
    cv::Mat bgdRelearnt, fgdRelearnt;
    {
        GMM bgd(bgdRelearnt), fgd(fgdRelearnt);
        std::vector<cv::Vec3f> samples[2];
        std::vector<int> labels[2];
        for (int y = 0; y < image.rows; y++)
            for (int x = 0; x < image.cols; x++) {
                const uchar m = mask.at<uchar>(y, x);
                if (m != BGD_VAL && m != FGD_VAL)
                    continue;
                const cv::Vec3b c = image.at<cv::Vec3b>(y, x);
                samples[m == FGD_VAL].emplace_back(c[0], c[1], c[2]);
                labels[m == FGD_VAL].push_back(componentIdx.at<int>(y, x));
            }
        learnOneByOne(bgd, samples[0], labels[0]);
        learnOneByOne(fgd, samples[1], labels[1]);
    }

    for (const int threads : { 1, 4, 7 }) {
        cv::Mat bgdModel, fgdModel;
        GMM bgdGMM(bgdModel), fgdGMM(fgdModel);
        cv::theRNG().state = 21;
        initGMMs(image, mask, bgdGMM, fgdGMM, threads);
        EXPECT_EQ(cv::theRNG().state, stateAfterClustering) << threads << " threads";
        EXPECT_EQ(cv::norm(bgdModel, bgdInitial, cv::NORM_INF), 0) << threads << " threads";
        EXPECT_EQ(cv::norm(fgdModel, fgdInitial, cv::NORM_INF), 0) << threads << " threads";
        relearnModels(image, mask, componentIdx, bgdGMM, fgdGMM, threads);
        EXPECT_EQ(cv::norm(bgdModel, bgdRelearnt, cv::NORM_INF), 0) << threads << " threads";
        EXPECT_EQ(cv::norm(fgdModel, fgdRelearnt, cv::NORM_INF), 0) << threads << " threads";
    }
}

// The clustering gives the library's k-means labels and leaves the random generator where the
// library leaves it: for colours of every kind, for a cluster whose colour sums outgrow what
// single precision holds exactly, for centres that stop moving before the last iteration, and
// for a cluster that runs empty (which the library resolves in its own way).
TEST(Segmentation, clusteringMatchesTheLibrarysKmeans)
{
    cv::RNG rng(5);
    const auto randomImage = [&](cv::Size size) {
        cv::Mat image(size, CV_8UC3);
        rng.fill(image, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
        return image;
    };
    const auto scatteredMarks = [&](cv::Size size) {
        cv::Mat mask(size, CV_8UC1);
        rng.fill(mask, cv::RNG::UNIFORM, 0, 3);
        mask.setTo(PR_BGD_VAL, mask == 2);
        mask.setTo(FGD_VAL, mask == 1);
        return mask;
    };
    // Pixels of the given colours only, at random.
    const auto coloursOnly = [&](cv::Size size, const std::vector<cv::Vec3b> &colours) {
        cv::Mat image(size, CV_8UC3);
        for (int y = 0; y < size.height; y++)
            for (int x = 0; x < size.width; x++)
                image.at<cv::Vec3b>(y, x) = colours[size_t(rng.uniform(0, int(colours.size())))];
        return image;
    };
    struct Case
    {
        const char *name;
        cv::Mat image, mask;
    };
    std::vector<Case> cases;
    cases.push_back({ "random colours", randomImage({ 120, 90 }), scatteredMarks({ 120, 90 }) });
    {
        // Half a million foreground colours in a narrow bright range: the clusters' sums pass
        // 2^24, beyond which single precision rounds them.
        cv::Mat image(1000, 1000, CV_8UC3);
        rng.fill(image, cv::RNG::UNIFORM, cv::Scalar::all(225), cv::Scalar::all(256));
        cv::Mat mask(image.size(), CV_8UC1, cv::Scalar(FGD_VAL));
        mask.colRange(0, 100).setTo(BGD_VAL);
        cases.push_back({ "bright colours in bulk", image, mask });
    }
    cases.push_back({ "eight colours",
        coloursOnly({ 80, 60 },
            { { 0, 0, 0 }, { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 255, 0 },
                { 255, 0, 255 }, { 0, 255, 255 }, { 255, 255, 255 } }),
        scatteredMarks({ 80, 60 }) });
    cases.push_back({ "three colours",
        coloursOnly({ 50, 40 }, { { 10, 20, 30 }, { 200, 100, 0 }, { 90, 90, 90 } }),
        scatteredMarks({ 50, 40 }) });
    {
        cv::Mat mask(30, 20, CV_8UC1, cv::Scalar(FGD_VAL));
        mask.row(7).colRange(3, 8).setTo(BGD_VAL);
        cases.push_back({ "five samples of one kind", randomImage({ 20, 30 }), mask });
    }

    for (const Case &c : cases) {
        const ReferenceModels reference = referenceModels(c.image, c.mask, 77);
        for (const int threads : { 1, 8 }) {
            cv::Mat bgdModel, fgdModel;
            GMM bgdGMM(bgdModel), fgdGMM(fgdModel);
            cv::theRNG().state = 77;
            initGMMs(c.image, c.mask, bgdGMM, fgdGMM, threads);
            EXPECT_EQ(cv::theRNG().state, reference.stateAfter) << c.name << ", " << threads;
            EXPECT_EQ(cv::norm(bgdModel, reference.bgd, cv::NORM_INF), 0)
                << c.name << ", " << threads;
            EXPECT_EQ(cv::norm(fgdModel, reference.fgd, cv::NORM_INF), 0)
                << c.name << ", " << threads;
        }
    }
}

// Fewer marked pixels of one kind than there are components: k-means' own error reaches the
// caller, whichever of the two clusterings it comes from.
TEST(Segmentation, tooFewMarksOfOneKindRaiseTheClusteringError)
{
    cv::Mat few(3, 3, CV_32FC1, cv::Scalar(1));
    cv::Mat labels;
    std::string expectedMessage;
    try {
        cv::kmeans(few, GMM::componentsCount, labels,
            cv::TermCriteria(cv::TermCriteria::MAX_ITER, 10, 0.0), 0, cv::KMEANS_PP_CENTERS);
    } catch (const cv::Exception &e) {
        expectedMessage = e.err;
    }
    ASSERT_FALSE(expectedMessage.empty());

    cv::Mat image(40, 30, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    for (const uchar scarce : { BGD_VAL, FGD_VAL }) {
        cv::Mat mask(image.size(), CV_8UC1, cv::Scalar(PR_BGD_VAL));
        mask.rowRange(20, 40).setTo(scarce == BGD_VAL ? FGD_VAL : BGD_VAL);
        mask(cv::Rect(0, 0, 3, 1)).setTo(scarce);
        try {
            mygrabCut(image, mask, nullptr, 4);
            ADD_FAILURE() << int(scarce) << ": no error";
        } catch (const cv::Exception &e) {
            EXPECT_EQ(e.err, expectedMessage) << int(scarce);
        }
    }
}

TEST(Segmentation, bandFollowsLargeOutlinesOnly)
{
    // Coarse result: a large square with a hole holding an island, and a one-pixel speck
    // (2 x 2 once upscaled, too small for a band).
    cv::Mat coarse = cv::Mat::zeros(60, 60, CV_8UC1);
    cv::rectangle(coarse, cv::Rect(5, 5, 40, 40), cv::Scalar(255), cv::FILLED);
    cv::rectangle(coarse, cv::Rect(15, 15, 20, 20), cv::Scalar(0), cv::FILLED);
    cv::rectangle(coarse, cv::Rect(22, 22, 6, 6), cv::Scalar(255), cv::FILLED);
    coarse.at<uchar>(55, 55) = 255;

    cv::Mat finer(120, 120, CV_8UC1, cv::Scalar(PR_BGD_VAL));
    finer.at<uchar>(10, 10) = BGD_VAL; // marks on an outline keep their value
    finer.at<uchar>(30, 30) = FGD_VAL;
    propagateToFinerLevel(coarse, finer);

    const struct
    {
        int x, y, value;
    } expected[] = {
        { 10, 10, BGD_VAL },
        { 30, 30, FGD_VAL }, // the marks
        { 11, 11, PR_FGD_VAL }, // on the square's outline
        { 20, 20, FGD_VAL }, // inside the square, away from its outlines
        { 31, 31, PR_FGD_VAL }, // on the hole's outline
        { 38, 38, BGD_VAL }, // inside the hole
        { 50, 50, FGD_VAL },
        { 42, 50, BGD_VAL }, // the island and beside it: no band
        { 110, 110, FGD_VAL },
        { 108, 110, BGD_VAL }, // the speck and beside it: no band
        { 2, 115, BGD_VAL },
    };
    for (const auto &e : expected)
        EXPECT_EQ(finer.at<uchar>(e.y, e.x), e.value) << e.x << ", " << e.y;
    const cv::Mat unknown = finer == PR_BGD_VAL;
    EXPECT_EQ(cv::countNonZero(unknown), 0);
}

} // namespace

namespace {

TEST(Segmentation, propagationMatchesTracingTheWholeImage)
{
    // Reference: trace the outlines over the whole upscaled mask.
    const auto reference = [](const cv::Mat &coarse, cv::Mat finer) {
        cv::Mat up;
        cv::resize(coarse, up, finer.size(), 0, 0, cv::INTER_NEAREST);
        std::vector<std::vector<cv::Point>> contours;
        std::vector<cv::Vec4i> hierarchy;
        cv::findContours(up, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
        drawUncertainBand(up, contours, hierarchy, 10);
        up.copyTo(finer, (finer != BGD_VAL) & (finer != FGD_VAL));
        return finer;
    };
    cv::RNG rng(3);
    for (int round = 0; round < 20; round++) {
        // Odd and even sizes, blobs anywhere up to the edges, or no foreground at all.
        const cv::Size finerSize(rng.uniform(40, 90), rng.uniform(40, 90));
        const cv::Size coarseSize((finerSize.width + 1) / 2, (finerSize.height + 1) / 2);
        cv::Mat coarse = cv::Mat::zeros(coarseSize, CV_8UC1);
        const int blobs = round % 5;
        for (int b = 0; b < blobs; b++)
            cv::circle(coarse,
                { rng.uniform(-3, coarseSize.width + 3), rng.uniform(-3, coarseSize.height + 3) },
                rng.uniform(1, 12), cv::Scalar(255), cv::FILLED);
        cv::Mat finer(finerSize, CV_8UC1, cv::Scalar(PR_BGD_VAL));
        cv::randu(finer(cv::Rect(0, 0, 8, 8)), 0, 2);
        finer(cv::Rect(0, 0, 8, 8)) *= 255;
        const cv::Mat expected = reference(coarse, finer.clone());
        propagateToFinerLevel(coarse, finer);
        EXPECT_EQ(cv::norm(finer, expected, cv::NORM_INF), 0) << "round " << round;
    }
}

} // namespace

namespace {

// Bands of rows drawn on several threads give the band that one thick drawing of each
// outline over the whole picture gives, also where outlines cross the bands' borders or run
// along the picture's edges, and for outlines with longer steps than traced ones have. The
// small pictures of specks put outlines near two or four edges at once.
TEST(Segmentation, bandDrawnInRowsMatchesDrawingWholeOutlines)
{
    cv::RNG rng(7);
    constexpr int bigRounds = 24;
    for (int round = 0; round < bigRounds + 300; round++) {
        const int approximation = round % 2 ? cv::CHAIN_APPROX_SIMPLE : cv::CHAIN_APPROX_NONE;
        cv::Mat up;
        if (round < bigRounds) {
            const cv::Size size(rng.uniform(60, 400), rng.uniform(40, 300));
            up = cv::Mat::zeros(size, CV_8UC1);
            for (int b = 0; b < 12; b++)
                cv::ellipse(up,
                    { rng.uniform(-20, size.width + 20), rng.uniform(-20, size.height + 20) },
                    { rng.uniform(1, 60), rng.uniform(1, 60) }, rng.uniform(0, 180), 0, 360,
                    cv::Scalar(b % 3 == 2 ? 0 : 255), cv::FILLED);
        } else {
            up.create(rng.uniform(3, 24), rng.uniform(3, 24), CV_8UC1);
            rng.fill(up, cv::RNG::UNIFORM, 0, 256);
            cv::threshold(up, up, rng.uniform(40, 200), 255, cv::THRESH_BINARY);
        }
        std::vector<std::vector<cv::Point>> contours;
        std::vector<cv::Vec4i> hierarchy;
        cv::findContours(up, contours, hierarchy, cv::RETR_TREE, approximation);

        cv::Mat expected = up.clone();
        for (int outer = 0; outer >= 0 && outer < int(contours.size());
             outer = hierarchy[outer][0]) {
            if (cv::boundingRect(contours[outer]).area() <= 10)
                continue;
            cv::drawContours(expected, contours, outer, cv::Scalar(PR_FGD_VAL), 10, cv::LINE_8);
            for (int hole = hierarchy[outer][2]; hole >= 0; hole = hierarchy[hole][0])
                if (cv::boundingRect(contours[hole]).area() > 10)
                    cv::drawContours(
                        expected, contours, hole, cv::Scalar(PR_FGD_VAL), 10, cv::LINE_8);
        }
        for (const int threads : { 1, 3, 8 }) {
            cv::Mat drawn = up.clone();
            drawUncertainBand(drawn, contours, hierarchy, 10, threads);
            EXPECT_EQ(cv::norm(drawn, expected, cv::NORM_INF), 0)
                << "round " << round << ", " << threads << " threads";
        }
    }
}

} // namespace

namespace {

// The level graph leaves out the definite pixels that have no unknown neighbour; the cut of
// the unknown pixels has to be the one of the graph over every pixel and every edge.
TEST(Segmentation, levelGraphCutsLikeTheGraphOverEveryPixel)
{
    cv::theRNG().state = 11;
    cv::Mat image(83, 97, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::GaussianBlur(image, image, cv::Size(5, 5), 0);
    const auto allUnknown = [&] { return cv::Mat(image.size(), CV_8UC1, cv::Scalar(PR_BGD_VAL)); };
    const struct
    {
        const char *name;
        cv::Mat mask;
    } cases[] = {
        // Large definite areas, two of opposite kinds touching, marks on the image's edges, a
        // lone definite pixel among unknown ones, and a band value from a coarser level.
        { "definite areas",
            [&] {
                cv::Mat mask = allUnknown();
                mask(cv::Rect(0, 0, 40, 30)).setTo(BGD_VAL);
                mask(cv::Rect(40, 0, 30, 30)).setTo(FGD_VAL);
                mask(cv::Rect(60, 50, 37, 33)).setTo(FGD_VAL);
                mask(cv::Rect(0, 60, 20, 23)).setTo(BGD_VAL);
                mask(cv::Rect(10, 40, 30, 5)).setTo(PR_FGD_VAL);
                mask.at<uchar>(45, 50) = BGD_VAL;
                mask.at<uchar>(46, 52) = FGD_VAL;
                return mask;
            }() },
        // Definite columns that end with a whole run of definite pixels, so that only the
        // pixel to the right of the run is unknown.
        { "definite run beside an unknown pixel",
            [&] {
                cv::Mat mask = allUnknown();
                mask.colRange(0, 33).setTo(BGD_VAL);
                mask.colRange(64, 97).setTo(FGD_VAL);
                return mask;
            }() },
    };
    constexpr double lambda = 2250, gamma = 250;
    const double beta = computeBeta(image);
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const cv::Mat &mask = testCase.mask;
        cv::Mat bgdModel, fgdModel;
        GMM bgdGMM(bgdModel), fgdGMM(fgdModel);
        initGMMs(image, mask, bgdGMM, fgdGMM);

        // Reference: every pixel with its terminal capacities and both of its forward edges.
        TileFlowGraph full(image.cols, image.rows, 1, 1000);
        for (int y = 0; y < image.rows; y++) {
            for (int x = 0; x < image.cols; x++) {
                const int n = full.pixelNode(x, y);
                const cv::Vec3b c = image.at<cv::Vec3b>(y, x);
                const uchar m = mask.at<uchar>(y, x);
                const cv::Vec3d colour(c[0], c[1], c[2]);
                if (m == BGD_VAL)
                    full.setTerminalWeights(n, 0, lambda);
                else if (m == FGD_VAL)
                    full.setTerminalWeights(n, lambda, 0);
                else
                    full.setTerminalWeights(
                        n, -std::log(bgdGMM(colour)), -std::log(fgdGMM(colour)));
                const auto edge = [&](int d, const cv::Vec3b &o) {
                    const cv::Vec3d diff(c[0] - o[0], c[1] - o[1], c[2] - o[2]);
                    full.setEdge(n, d, gamma * std::exp(-beta * diff.dot(diff)));
                };
                if (x + 1 < image.cols)
                    edge(TileFlowGraph::Right, image.at<cv::Vec3b>(y, x + 1));
                if (y + 1 < image.rows)
                    edge(TileFlowGraph::Down, image.at<cv::Vec3b>(y + 1, x));
            }
        }
        full.computeFlow();
        cv::Mat expected = mask.clone();
        for (int y = 0; y < image.rows; y++)
            for (int x = 0; x < image.cols; x++)
                expected.at<uchar>(y, x)
                    = full.isSinkSide(full.pixelNode(x, y)) ? BGD_VAL : FGD_VAL;
        ASSERT_EQ(cv::countNonZero((mask == BGD_VAL) & (expected != BGD_VAL)), 0);
        ASSERT_EQ(cv::countNonZero((mask == FGD_VAL) & (expected != FGD_VAL)), 0);
        const cv::Mat unknown = (mask != BGD_VAL) & (mask != FGD_VAL);
        ASSERT_GT(cv::countNonZero(unknown & (expected == BGD_VAL)), 100);
        ASSERT_GT(cv::countNonZero(unknown & (expected == FGD_VAL)), 100);

        for (const int threads : { 1, 3 }) {
            TileFlowGraph graph(
                image.cols, image.rows, threads, std::max(image.cols, image.rows) / threads);
            cv::Mat result = mask.clone();
            buildLevelGraph(image, result, bgdGMM, fgdGMM, lambda, graph, beta, gamma);
            solveLevel(graph, result);
            EXPECT_EQ(cv::countNonZero(result != expected), 0) << threads << " threads";
        }
    }
}

} // namespace

namespace {

TEST(Segmentation, smoothingInPiecesMatchesSmoothingTheWholeMask)
{
    cv::RNG rng(2);
    const auto specks = [&](cv::Size size, double share) {
        cv::Mat noise(size, CV_32FC1);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 1);
        return cv::Mat(noise < share);
    };
    const auto blobs = [&](cv::Size size, uchar background) {
        cv::Mat mask(size, CV_8UC1, cv::Scalar(background));
        for (int b = 0; b < 6; b++)
            cv::ellipse(mask, { rng.uniform(0, size.width), rng.uniform(0, size.height) },
                { rng.uniform(1, 40), rng.uniform(1, 40) }, rng.uniform(0, 180), 0, 360,
                cv::Scalar(255 - background), cv::FILLED);
        return mask;
    };
    const struct
    {
        const char *name;
        cv::Mat mask;
    } cases[] = {
        // Sparse specks: where a piece's edge reaches furthest in, up to 8 pixels.
        { "specks", specks({ 400, 1200 }, 0.14) },
        // Blobs on one value, some over the edges: most tiles are left alone, and pieces meet
        // tiles that are left alone.
        { "blobs on background", blobs({ 517, 389 }, 0) },
        { "holes in foreground", blobs({ 389, 517 }, 255) },
        // A lone speck in a tile whose neighbours are all of the other value.
        { "one speck",
            [] {
                cv::Mat m(300, 300, CV_8UC1, cv::Scalar(255));
                m.at<uchar>(150, 150) = 0;
                return m;
            }() },
        // A tile that is all one value beside tiles of the other.
        { "halves",
            [] {
                cv::Mat m(200, 256, CV_8UC1, cv::Scalar(0));
                m.colRange(128, 256).setTo(255);
                return m;
            }() },
        { "uniform", cv::Mat(130, 70, CV_8UC1, cv::Scalar(255)) },
        // Specks only in a last row of tiles shorter than a block, over rows of one value: the
        // short row must be judged by its own pixels.
        { "specks in a short last row of tiles",
            [] {
                cv::Mat m(133, 150, CV_8UC1, cv::Scalar(0));
                for (int x = 1; x < m.cols; x += 12)
                    m.at<uchar>(128 + x % 5, x) = 255;
                m.at<uchar>(132, 149) = 255;
                return m;
            }() },
        { "smaller than a tile", specks({ 23, 9 }, 0.3) },
    };
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5));
    for (const auto &c : cases) {
        cv::Mat expected;
        cv::morphologyEx(c.mask, expected, cv::MORPH_CLOSE, kernel);
        cv::morphologyEx(expected, expected, cv::MORPH_OPEN, kernel);
        for (const int threads : { 1, 7, 37 }) {
            cv::Mat smoothed = c.mask.clone();
            smoothMask(smoothed, threads);
            EXPECT_EQ(cv::norm(smoothed, expected, cv::NORM_INF), 0)
                << c.name << ", " << threads << " threads";
        }
    }
}

} // namespace
