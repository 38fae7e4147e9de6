// Grid max-flow on segmentation-like graphs of a real photo: TileFlowGraph on 1, 2 and all
// threads against OpenCV's GCGraph<double>, in the same run. Each measurement fills the graph
// and solves it; the summary prints the median times (fill and solve, and the solve alone with
// its user and system processor time), the ratios to GCGraph and the peak memory.
//
// build/bench/bench_maxflow --benchmark_repetitions=5 [--benchmark_filter=12MP]

#include "algorithms/grabcut.h"
#include "algorithms/maxflow.h"
#include "peakmemory.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/detail/gcgraph.hpp>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Scale of the neighbour capacities: a right or down edge between two pixels of identical colour
// gets exactly 250, and any colour difference lowers it.
constexpr double gammaWeight = 250.0;
// Capacity of a hard mark, 9 * 250 = 2250. A pixel has at most four neighbour edges of at most 250
// each, 1000 in all, so the cut never separates a marked pixel from its terminal.
constexpr double lambdaWeight = 9 * gammaWeight;

// Capacities of one graph: terminals per pixel, and the edge to the right and lower neighbour.
struct Problem
{
    // All four vectors are row-major with index y * width + x. The right entries of the last
    // column and the down entries of the last row stay 0.
    int width = 0;
    int height = 0;
    std::vector<double> source, sink, right, down;
};

// Squared Euclidean distance in BGR between an 8-bit pixel and a double colour, e.g. (10,20,30)
// against (13,24,30) gives 9 + 16 = 25.
double colourDistance2(const cv::Vec3b &a, const cv::Vec3d &b)
{
    double d2 = 0;
    for (int c = 0; c < 3; ++c)
        d2 += (a[c] - b[c]) * (a[c] - b[c]);
    return d2;
}

cv::Vec3d patchMean(const cv::Mat &image, double relX, double relY)
{
    // The fractions are truncated to a pixel and the mean is taken over the 9 x 9 window around
    // it, e.g. relX 0.42 on 4000 columns centres it on column 1680.
    const cv::Point centre(int(relX * image.cols), int(relY * image.rows));
    const cv::Scalar mean = cv::mean(image(cv::Rect(centre - cv::Point(4, 4), cv::Size(9, 9))));
    return cv::Vec3d(mean[0], mean[1], mean[2]);
}

// Neighbour weights gamma * exp(-beta * |dI|^2) as the segmentation makes them; the terminal
// capacities are -ln of isotropic Gaussian likelihoods around a petal colour (source) and a
// wall colour (sink); two short strokes of hard marks, one on a flower and one on the wall.
Problem makeProblem(double megapixels)
{
    cv::Mat image = cv::imread(std::string(TARVELO_SHARED_DATA_DIR) + "/photos/flower.png");
    if (image.empty()) {
        std::fprintf(stderr, "cannot read flower.png\n");
        std::exit(1);
    }
    // A linear factor, hence the square root of the area ratio: a 3-megapixel photo asked for at
    // 12 gives 2. Within 5% of 1 the photo is left as it is.
    const double scale = std::sqrt(megapixels * 1e6 / image.total());
    if (std::abs(scale - 1) > 0.05)
        cv::resize(image, image, cv::Size(), scale, scale, cv::INTER_LINEAR);

    Problem p;
    p.width = image.cols;
    p.height = image.rows;
    const size_t n = image.total();
    p.source.resize(n);
    p.sink.resize(n);
    // The source and sink capacities are all written below, but right and down must start at zero
    // because the border pixels never get them.
    p.right.assign(n, 0);
    p.down.assign(n, 0);

    const double beta = computeBeta(image);
    const double rows = image.rows;
    const double cols = image.cols;

    const cv::Vec3d petal = patchMean(image, 0.42, 0.26);
    const cv::Vec3d wall = patchMean(image, 0.10, 0.21);
    // Twice the variance of a Gaussian with sigma 25 per channel, 2 * 625 = 1250. The
    // normalisation is three times ln(25 * sqrt(2 pi)), about 12.4. It is added to both terminals
    // alike, so it raises the total flow without favouring either label.
    const double sigma2 = 2 * 25.0 * 25.0;
    const double normalisation = 3 * std::log(25.0 * std::sqrt(2 * CV_PI));
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            const size_t i = size_t(y) * image.cols + x;
            const cv::Vec3b c = image.at<cv::Vec3b>(y, x);
            // The source capacity is the cost under the wall colour and the sink capacity the cost
            // under the petal colour. A pixel equal to the wall colour gets source 12.4 and a
            // larger sink, so it tends to fall on the sink side.
            p.source[i] = colourDistance2(c, wall) / sigma2 + normalisation;
            p.sink[i] = colourDistance2(c, petal) / sigma2 + normalisation;
            if (x + 1 < image.cols)
                p.right[i] = gammaWeight
                    * std::exp(-beta * colourDistance2(c, image.at<cv::Vec3b>(y, x + 1)));
            if (y + 1 < image.rows)
                p.down[i] = gammaWeight
                    * std::exp(-beta * colourDistance2(c, image.at<cv::Vec3b>(y + 1, x)));
        }
    }
    // Strokes of a few hundred pixels: across the middle flower and along the wall.
    const int y0 = int(0.54 * rows);
    // The source stroke: sink 0 and source lambda pin these pixels to the source. On 4000 columns
    // it covers columns 2080 to 2559, 480 pixels.
    for (int x = int(0.52 * cols); x < int(0.64 * cols); ++x) {
        p.source[size_t(y0) * p.width + x] = lambdaWeight;
        p.sink[size_t(y0) * p.width + x] = 0;
    }
    const int y1 = int(0.30 * rows);
    // The sink stroke, on another row, mirrors the source stroke with the capacities swapped.
    for (int x = int(0.02 * cols); x < int(0.15 * cols); ++x) {
        p.source[size_t(y1) * p.width + x] = 0;
        p.sink[size_t(y1) * p.width + x] = lambdaWeight;
    }
    return p;
}

const Problem &problem(int megapixels)
{
    // Each problem is built once per size on its first call, outside the timed loop of measure,
    // and shared by every contender of that size. Size 3 is built at 3.43 megapixels.
    static std::map<int, std::unique_ptr<Problem>> cache;
    std::unique_ptr<Problem> &p = cache[megapixels];
    if (!p)
        p = std::make_unique<Problem>(makeProblem(megapixels == 3 ? 3.43 : megapixels));
    return *p;
}

// One entry per benchmark key, with one value per iteration in each vector. peakMb is the largest
// over the iterations and flow the last result.
struct Measurement
{
    std::vector<double> seconds;
    std::vector<double> solveSeconds;
    std::vector<double> solveUser;
    std::vector<double> solveSystem;
    double peakMb = 0;
    double flow = 0;
};
// Filled by measure during the runs and read by main afterwards for the summary.
std::map<std::string, Measurement> results;

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Wall time and processor time (user and system, all threads) of the solve alone: the system
// time is mostly the page faults of first touches, and a wall time well above the user time
// means waiting for a processor on a busy machine.
class SolveTimer
{
public:
    // start must precede stop. Because getrusage counts the whole process, user time includes
    // every solver thread.
    void start()
    {
        begin = Clock::now();
        cpuBegin = cpu();
    }
    void stop()
    {
        seconds = since(begin);
        const std::pair<double, double> end = cpu();
        user = end.first - cpuBegin.first;
        system = end.second - cpuBegin.second;
    }
    double seconds = 0;
    double user = 0;
    double system = 0;

private:
    static std::pair<double, double> cpu()
    {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        // Seconds plus microseconds turned into seconds, for user and system time.
        return { usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6,
            usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6 };
    }
    Clock::time_point begin;
    std::pair<double, double> cpuBegin;
};

// Reports the wall time of fill plus solve as the manual iteration time. The solve alone goes into
// the counters and into the vectors kept for the summary.
template <class Run> void measure(benchmark::State &state, const std::string &key, Run run)
{
    Measurement &m = results[key];
    for (auto _ : state) {
        PeakMemory memory;
        memory.start();
        const Clock::time_point begin = Clock::now();
        SolveTimer solve;
        // run fills the graph, times the solve through solve, and returns the maximum flow, which
        // main compares between contenders.
        m.flow = run(solve);
        const double seconds = since(begin);
        state.SetIterationTime(seconds);
        m.seconds.push_back(seconds);
        m.solveSeconds.push_back(solve.seconds);
        m.solveUser.push_back(solve.user);
        m.solveSystem.push_back(solve.system);
        m.peakMb = std::max(m.peakMb, memory.megabytes());
        state.counters["solve_s"] = solve.seconds;
        state.counters["solve_user_s"] = solve.user;
        state.counters["solve_sys_s"] = solve.system;
        state.counters["peak_MB"] = m.peakMb;
    }
}

void benchTileFlowGraph(benchmark::State &state, int megapixels, int threads)
{
    const Problem &p = problem(megapixels);
    measure(state, std::to_string(megapixels) + " MP TileFlowGraph " + std::to_string(threads),
        [&](SolveTimer &solve) {
            // The block side the segmentation uses.
            TileFlowGraph graph(p.width, p.height, threads,
                TileFlowGraph::blockSideFor(p.width, p.height, threads));
            // Each pixel node gets its two terminal capacities and its edges to the right and
            // lower neighbours, which are skipped on the last column and row.
            for (int y = 0; y < p.height; ++y) {
                for (int x = 0; x < p.width; ++x) {
                    const size_t i = size_t(y) * p.width + x;
                    const int node = graph.pixelNode(x, y);
                    graph.setTerminalWeights(node, p.source[i], p.sink[i]);
                    if (x + 1 < p.width)
                        graph.setEdge(node, TileFlowGraph::Right, p.right[i]);
                    if (y + 1 < p.height)
                        graph.setEdge(node, TileFlowGraph::Down, p.down[i]);
                }
            }
            // Only computeFlow is timed here, so the solve figures exclude building and filling
            // the graph.
            solve.start();
            graph.computeFlow();
            solve.stop();
            return graph.flow;
        });
}

void benchGCGraph(benchmark::State &state, int megapixels)
{
    const Problem &p = problem(megapixels);
    measure(state, std::to_string(megapixels) + " MP GCGraph", [&](SolveTimer &solve) {
        const int n = p.width * p.height;
        // The number of undirected grid edges, e.g. 4000 x 3000 gives 3999 * 3000 + 4000 * 2999 =
        // 23,993,000. Twice that is reserved because each pair is stored as two directed edges.
        const int edges = (p.width - 1) * p.height + p.width * (p.height - 1);
        cv::detail::GCGraph<double> graph(n, 2 * edges);
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const int i = y * p.width + x;
                // Vertex i must exist before its terminals and edges are added, so edges go back
                // to the left and upper neighbours, which were created earlier. Both directions
                // get the same capacity.
                graph.addVtx();
                graph.addTermWeights(i, p.source[i], p.sink[i]);
                if (x > 0)
                    graph.addEdges(i - 1, i, p.right[i - 1], p.right[i - 1]);
                if (y > 0)
                    graph.addEdges(i - p.width, i, p.down[i - p.width], p.down[i - p.width]);
            }
        }
        solve.start();
        const double flow = graph.maxFlow();
        solve.stop();
        return flow;
    });
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // Empty gives 0. An even count takes the upper of the two middle values.
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // hardware_concurrency may return 0, so at least one thread is used.
    const int all = std::max(1u, std::thread::hardware_concurrency());
    for (int megapixels : { 3, 12 }) {
        const std::string size = std::to_string(megapixels) + "MP";
        benchmark::RegisterBenchmark(("GCGraph/" + size).c_str(), benchGCGraph, megapixels)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        // 64 threads: more than the machine has, as on a many-core machine.
        for (int threads : { 1, 2, all, 64 }) {
            // Two threads would repeat the one-thread or all-threads run on a machine with two
            // processors or fewer. 64 adds nothing where all is already at least 64.
            if ((threads == 2 && all <= 2) || (threads == 64 && all >= 64))
                continue;
            benchmark::RegisterBenchmark(
                ("TileFlowGraph/" + size + "/threads:" + std::to_string(threads)).c_str(),
                benchTileFlowGraph, megapixels, threads)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-26s %10s %9s %9s %8s %7s %11s %8s  %s\n", "median of runs", "fill+solve",
        "solve", "user", "sys", "ratio", "solve ratio", "peak MB", "flow");
    for (int megapixels : { 3, 12 }) {
        const std::string prefix = std::to_string(megapixels) + " MP ";
        // Ratios are taken against GCGraph of the same size. Above 1 means faster than GCGraph,
        // and without a GCGraph entry they print as 0.
        const auto reference = results.find(prefix + "GCGraph");
        for (const auto &entry : results) {
            // The prefix includes the space, so "3 MP " does not match the "12 MP " keys.
            if (entry.first.compare(0, prefix.size(), prefix) != 0)
                continue;
            const Measurement &m = entry.second;
            double ratio = 0;
            double solveRatio = 0;
            bool flowDiffers = false;
            if (reference != results.end()) {
                const Measurement &r = reference->second;
                ratio = median(r.seconds) / median(m.seconds);
                solveRatio = median(r.solveSeconds) / median(m.solveSeconds);
                // A relative tolerance of 1e-9 allows for the different summation orders of the
                // two solvers.
                flowDiffers = std::abs(m.flow - r.flow) > 1e-9 * std::abs(r.flow);
            }
            std::printf("%-26s %9.3fs %8.3fs %8.3fs %7.3fs %6.2fx %10.2fx %8.0f  %.6f%s\n",
                entry.first.c_str(), median(m.seconds), median(m.solveSeconds), median(m.solveUser),
                median(m.solveSystem), ratio, solveRatio, m.peakMb, m.flow,
                flowDiffers ? "  FLOW DIFFERS FROM GCGraph" : "");
        }
    }
    return 0;
}
