#include "algorithms/maxflow.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc/detail/gcgraph.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <new>
#include <ostream>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// A grid graph's capacities, kept to fill both solvers and to price a cut.
struct GridCapacities
{
    GridCapacities(int width, int height)
        : width(width)
        , height(height)
        , source(size_t(width) * height)
        , sink(source.size())
        , right(source.size())
        , down(source.size())
    {
    }
    int width;
    int height;
    std::vector<double> source, sink, right, down; // right/down: edge to that neighbour
};

GridCapacities randomGrid(int width, int height, uint64_t seed)
{
    cv::RNG rng(seed);
    GridCapacities g(width, height);
    // Sparse terminals and a mix of zero, weak and strong edges give long paths, orphans and
    // trees that grow across block borders.
    auto capacity = [&rng](double zeroShare, double scale) {
        return rng.uniform(0.0, 1.0) < zeroShare ? 0.0 : rng.uniform(0.0, scale);
    };
    for (size_t i = 0; i < g.source.size(); ++i) {
        g.source[i] = capacity(0.6, 10);
        g.sink[i] = capacity(0.6, 10);
        g.right[i] = capacity(0.1, 8);
        g.down[i] = capacity(0.1, 8);
    }
    return g;
}

void fill(const GridCapacities &g, TileFlowGraph &graph)
{
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            const size_t i = size_t(y) * g.width + x;
            const int node = graph.pixelNode(x, y);
            graph.setTerminalWeights(node, g.source[i], g.sink[i]);
            if (x + 1 < g.width)
                graph.setEdge(node, TileFlowGraph::Right, g.right[i]);
            if (y + 1 < g.height)
                graph.setEdge(node, TileFlowGraph::Down, g.down[i]);
        }
    }
}

double referenceFlow(const GridCapacities &g)
{
    cv::detail::GCGraph<double> graph;
    const int n = g.width * g.height;
    graph.create(n, 4 * n);
    for (int i = 0; i < n; ++i)
        graph.addVtx();
    bool anyEdge = false;
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            const int i = y * g.width + x;
            graph.addTermWeights(i, g.source[i], g.sink[i]);
            if (x + 1 < g.width) {
                graph.addEdges(i, i + 1, g.right[i], g.right[i]);
                anyEdge = true;
            }
            if (y + 1 < g.height) {
                graph.addEdges(i, i + g.width, g.down[i], g.down[i]);
                anyEdge = true;
            }
        }
    }
    if (anyEdge)
        return graph.maxFlow();
    // GCGraph refuses a graph without edges; a lone node passes the smaller capacity.
    double flow = 0;
    for (int i = 0; i < n; ++i)
        flow += std::min(g.source[i], g.sink[i]);
    return flow;
}

// Capacity of the cut that puts the sink-tree pixels on the sink side.
double cutCapacity(const GridCapacities &g, const TileFlowGraph &graph)
{
    std::vector<char> sinkSide(g.source.size());
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            sinkSide[size_t(y) * g.width + x] = graph.isSinkSide(graph.pixelNode(x, y));
    double cut = 0;
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            const size_t i = size_t(y) * g.width + x;
            cut += sinkSide[i] ? std::max(g.source[i], 0.0) : std::max(g.sink[i], 0.0);
            if (x + 1 < g.width && sinkSide[i] != sinkSide[i + 1])
                cut += g.right[i];
            if (y + 1 < g.height && sinkSide[i] != sinkSide[i + g.width])
                cut += g.down[i];
        }
    }
    return cut;
}

struct GridSize
{
    int width;
    int height;
};

std::ostream &operator<<(std::ostream &os, const GridSize &size)
{
    return os << size.width << "x" << size.height;
}

class MaxFlowCrossCheck : public testing::TestWithParam<GridSize>
{
};

// Solves the grid with every thread count and block side of the table: the flow must match
// GCGraph's and the cut must cost exactly the flow. The flow does not depend on the split, so
// one reference solve serves them all.
void expectMinimumCutForEverySplit(const GridCapacities &capacities)
{
    const double expected = referenceFlow(capacities);
    const double tolerance = 1e-9 * std::max(1.0, std::abs(expected));
    // A sparse graph keeps its nodes' fields in tile records instead of whole arrays.
    const TileFlowGraph::Fill fills[] = { TileFlowGraph::Fill::Dense, TileFlowGraph::Fill::Sparse };
    for (const TileFlowGraph::Fill kind : fills)
        for (const int threads : { 1, 2, 3, 8 }) {
            for (const int side : { 1, 5, 16, 1000 }) {
                // Side 1 on a large grid means tens of thousands of one-node regions merged one by
                // one: correct, but a quadratic amount of seam bookkeeping for a test.
                if (side == 1 && capacities.width * capacities.height > 1000)
                    continue;
                SCOPED_TRACE(testing::Message()
                    << "threads " << threads << ", side " << side
                    << (kind == TileFlowGraph::Fill::Sparse ? ", sparse" : ""));
                TileFlowGraph graph(capacities.width, capacities.height, threads, side, kind);
                fill(capacities, graph);
                graph.computeFlow();
                EXPECT_NEAR(graph.flow, expected, tolerance);
                EXPECT_NEAR(cutCapacity(capacities, graph), graph.flow, tolerance);

                // The frame around the image never joins a tree.
                for (int Y = 0; Y < graph.paddedHeight; ++Y) {
                    for (int X = 0; X < graph.paddedWidth; ++X) {
                        if (X >= 1 && X <= capacities.width && Y >= 1 && Y <= capacities.height)
                            continue;
                        ASSERT_EQ(graph.tree(graph.nodeIndex(X, Y)), TileFlowGraph::Free)
                            << X << "," << Y;
                    }
                }
            }
        }
}

TEST_P(MaxFlowCrossCheck, agreesWithGCGraphAndItsCutIsMinimal)
{
    const GridSize size = GetParam();
    // Small grids are cheap enough for several random fillings each.
    const uint64_t seeds = size.width * size.height > 1000 ? 1 : 3;
    for (uint64_t seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        expectMinimumCutForEverySplit(randomGrid(
            size.width, size.height, seed * 7919 + uint64_t(size.width) * 31 + size.height));
    }
}

INSTANTIATE_TEST_SUITE_P(Grids, MaxFlowCrossCheck,
    testing::Values(GridSize { 1, 1 }, GridSize { 1, 9 }, GridSize { 9, 1 }, GridSize { 7, 7 },
        GridSize { 8, 8 }, GridSize { 9, 17 }, GridSize { 130, 257 }));

// Like a segmentation: a noisy disc that prefers the source in a field that prefers the sink,
// with strong edges inside each part and weak ones across the outline. The search trees grow
// over many blocks, so the merges must carry long paths across reopened borders.
TEST(MaxFlow, segmentationLikeGridAgreesWithGCGraph)
{
    const int width = 97;
    const int height = 131;
    cv::RNG rng(12345);
    GridCapacities g(width, height);
    const size_t n = g.source.size();
    std::vector<char> inside(n);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            inside[size_t(y) * width + x] = (x - 45) * (x - 45) + (y - 70) * (y - 70) < 40 * 40;
    for (size_t i = 0; i < n; ++i) {
        const double strong = rng.uniform(1.0, 3.0);
        const double weak = rng.uniform(0.0, 1.5);
        g.source[i] = inside[i] ? strong : weak;
        g.sink[i] = inside[i] ? weak : strong;
        auto edge
            = [&](size_t j) { return inside[i] == inside[j] ? rng.uniform(15.0, 25.0) : 0.5; };
        if ((i + 1) % width != 0)
            g.right[i] = edge(i + 1);
        if (i + width < n)
            g.down[i] = edge(i + width);
    }
    expectMinimumCutForEverySplit(g);
}

TEST(MaxFlow, terminalWeights)
{
    struct Case
    {
        double source, sink;
        int tree;
        double terminalResidual;
        double flow;
        int parentDirection;
    };
    const Case cases[] = {
        { 7, 3, TileFlowGraph::SourceTree, 4, 3, 5 },
        { 3, 7, TileFlowGraph::SinkTree, 4, 3, 5 },
        { 5, 5, TileFlowGraph::Free, 0, 5, 4 },
        { -3, 5, TileFlowGraph::SinkTree, 5, 0, 5 },
        { 5, -3, TileFlowGraph::SourceTree, 5, 0, 5 },
        { 0, 2, TileFlowGraph::SinkTree, 2, 0, 5 },
        { 0, 0, TileFlowGraph::Free, 0, 0, 4 },
        { -1, -2, TileFlowGraph::Free, 0, 0, 4 },
    };
    // A sparse graph leaves its parent marks unset until the capacities set them.
    for (const TileFlowGraph::Fill fill :
        { TileFlowGraph::Fill::Dense, TileFlowGraph::Fill::Sparse })
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message()
                << c.source << " / " << c.sink
                << (fill == TileFlowGraph::Fill::Sparse ? " sparse" : " dense"));
            TileFlowGraph graph(1, 1, 2, 1, fill);
            const int node = graph.pixelNode(0, 0);
            graph.setTerminalWeights(node, c.source, c.sink);
            EXPECT_EQ(graph.tree(node), c.tree);
            EXPECT_EQ(graph.terminalResidual[node], c.terminalResidual);
            EXPECT_EQ(graph.flow, c.flow);
            EXPECT_EQ(graph.parentDirection[node], c.parentDirection);

            // A lone pixel has nothing more to push; it is on the sink side only as a sink root.
            graph.computeFlow();
            EXPECT_EQ(graph.flow, c.flow);
            EXPECT_EQ(graph.isSinkSide(node), c.tree == TileFlowGraph::SinkTree);
        }
}

TEST(MaxFlow, noTerminalCapacityGivesNoFlowAndAllSource)
{
    TileFlowGraph graph(20, 11, 3, 4);
    for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < 20; ++x) {
            graph.setTerminalWeights(graph.pixelNode(x, y), 0, -1);
            if (y + 1 < 11)
                graph.setEdge(graph.pixelNode(x, y), TileFlowGraph::Down, 3.0);
        }
    }
    graph.computeFlow();
    EXPECT_EQ(graph.flow, 0);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_FALSE(graph.isSinkSide(graph.pixelNode(x, y)));
}

TEST(MaxFlow, nodeIndexAcrossTileEdges)
{
    struct Case
    {
        int width, height;
        int paddedWidth, paddedHeight;
        int X, Y;
        int index;
    };
    const Case cases[] = {
        // A 1 x 1 image is one tile; its pixel is the grid node (1, 1).
        { 1, 1, 8, 8, 1, 1, 9 },
        { 6, 6, 8, 8, 7, 7, 63 },
        { 7, 1, 16, 8, 8, 0, 64 },
        { 14, 7, 16, 16, 7, 8, 64 * 2 + 7 },
        { 15, 15, 24, 24, 9, 9, 64 * 3 + 64 + 8 + 1 },
        { 100, 50, 104, 56, 103, 55, 64 * 13 * 6 + 64 * 12 + 7 * 8 + 7 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const TileFlowGraph graph(c.width, c.height, 1, 8);
        EXPECT_EQ(graph.paddedWidth, c.paddedWidth);
        EXPECT_EQ(graph.paddedHeight, c.paddedHeight);
        EXPECT_EQ(graph.tileRowStep, 64 * (c.paddedWidth / 8) - 56);
        EXPECT_EQ(graph.nodeIndex(c.X, c.Y), c.index);

        // Every neighbour step, inside tiles and across their edges, lands on the node that
        // the coordinates name.
        const int step[4][2] = { { 1, 0 }, { 0, 1 }, { 0, -1 }, { -1, 0 } }; // by direction
        for (int Y = 0; Y < graph.paddedHeight; ++Y) {
            for (int X = 0; X < graph.paddedWidth; ++X) {
                for (int d = 0; d < 4; ++d) {
                    const int toX = X + step[d][0];
                    const int toY = Y + step[d][1];
                    if (toX < 0 || toY < 0 || toX >= graph.paddedWidth || toY >= graph.paddedHeight)
                        continue;
                    ASSERT_EQ(graph.neighbour(graph.nodeIndex(X, Y), d), graph.nodeIndex(toX, toY))
                        << X << "," << Y << " direction " << d;
                }
            }
        }
    }
    // The right neighbour of a tile's last column is 57 further on, the node below a tile's
    // last row tileRowStep further on.
    const TileFlowGraph graph(30, 30, 1, 8);
    EXPECT_EQ(
        graph.neighbour(graph.nodeIndex(7, 3), TileFlowGraph::Right) - graph.nodeIndex(7, 3), 57);
    EXPECT_EQ(graph.neighbour(graph.nodeIndex(3, 7), TileFlowGraph::Down) - graph.nodeIndex(3, 7),
        graph.tileRowStep);
}

TEST(MaxFlow, graphOfMoreThanTwoGigabytesIsSizedIn64Bit)
{
    // 36 megapixels at 66 bytes a node need more than 2^31 bytes, which a 32-bit size wraps.
    // Only the touched pages are ever mapped; one block (no seams to read along) keeps them few.
    const int width = 7360;
    const int height = 4912;
    TileFlowGraph graph(width, height, 2, width + 16);
    const int last = graph.pixelNode(width - 1, height - 1);
    const int left = graph.pixelNode(width - 2, height - 1);
    graph.setTerminalWeights(left, 3, 0);
    graph.setTerminalWeights(last, 0, 4);
    graph.setEdge(left, TileFlowGraph::Right, 2);
    graph.computeFlow();
    EXPECT_EQ(graph.flow, 2);
    EXPECT_FALSE(graph.isSinkSide(left));
    EXPECT_TRUE(graph.isSinkSide(last));
}

TEST(MaxFlow, graphTooLargeForItsIndicesThrowsBadAlloc)
{
    // 100000 x 100000 nodes do not fit 32-bit node indices; the size must not wrap around.
    EXPECT_THROW(TileFlowGraph(100000, 100000, 2, 1000), std::bad_alloc);
    EXPECT_THROW(TileFlowGraph(2000000000, 2, 2, 1000), std::bad_alloc);
}

TEST(MaxFlow, rejectsCapacitiesThatWouldNeverFinish)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double c : { nan, inf, -inf, -1.0, -1e-300 }) {
        SCOPED_TRACE(testing::Message() << "edge " << c);
        TileFlowGraph graph(4, 4, 2, 2);
        try {
            graph.setEdge(graph.pixelNode(0, 0), TileFlowGraph::Right, c);
            FAIL() << "no error";
        } catch (const cv::Exception &e) {
            EXPECT_EQ(e.code, cv::Error::StsOutOfRange);
            EXPECT_EQ(e.err, "edge capacity must be finite and not negative");
        }
    }
    for (const auto &terminals : { std::pair<double, double> { nan, 1 }, { 1, nan } }) {
        TileFlowGraph graph(4, 4, 2, 2);
        try {
            graph.setTerminalWeights(graph.pixelNode(1, 1), terminals.first, terminals.second);
            FAIL() << "no error for " << terminals.first << " / " << terminals.second;
        } catch (const cv::Exception &e) {
            EXPECT_EQ(e.code, cv::Error::StsOutOfRange);
            EXPECT_EQ(e.err, "terminal capacity must not be NaN");
        }
    }

    // An infinite terminal (a colour likelihood of 0) is unbounded, not an error: the finite
    // edges limit the flow.
    TileFlowGraph graph(2, 1, 2, 1);
    graph.setTerminalWeights(graph.pixelNode(0, 0), inf, 0);
    graph.setTerminalWeights(graph.pixelNode(1, 0), 0, inf);
    graph.setEdge(graph.pixelNode(0, 0), TileFlowGraph::Right, 3);
    graph.computeFlow();
    EXPECT_EQ(graph.flow, 3);
}

TEST(MaxFlow, argumentsAreCheckedBeforeAnySizeIsDerived)
{
    // Sizes whose int products would wrap in the geometry (64 nodes per tile row, the block
    // count) are refused like any graph too large for its indices.
    EXPECT_THROW(TileFlowGraph(INT_MAX - 4, 1, 2, 1), std::bad_alloc);
    EXPECT_THROW(TileFlowGraph(1 << 28, 8, 2, 1), std::bad_alloc);
    EXPECT_THROW(TileFlowGraph(-1, 5, 2, 1), cv::Exception);
    EXPECT_THROW(TileFlowGraph(5, 5, 0, 1), cv::Exception);
    EXPECT_THROW(TileFlowGraph(5, 5, 2, 0), cv::Exception);
}

// More threads must never make the cut slower: the block count, whose square the merge phase
// grows with, stays bounded whatever the thread count.
TEST(MaxFlow, blockCountIsBoundedForAnyThreadCount)
{
    int previous = 0;
    for (const int threads : { 1, 8, 64, 256, 4096 }) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const int side = TileFlowGraph::blockSideFor(1000, 1000, threads);
        EXPECT_GE(side, TileFlowGraph::minBlockSide);
        const TileFlowGraph graph(1000, 1000, 2, side);
        EXPECT_LE(graph.blockCount, 16 * 16);
        EXPECT_GE(graph.blockCount, previous);
        previous = graph.blockCount;
    }
    // A level smaller than the thread count still gets a usable side.
    EXPECT_EQ(TileFlowGraph::blockSideFor(3, 2, 8), TileFlowGraph::minBlockSide);
}

TEST(MaxFlow, manyThreadsOnALargeGridGiveGCGraphsFlow)
{
    const GridCapacities capacities = randomGrid(1000, 1000, 4242);
    const int threads = 64;
    TileFlowGraph graph(1000, 1000, threads, TileFlowGraph::blockSideFor(1000, 1000, threads));
    fill(capacities, graph);
    graph.computeFlow();
    const double expected = referenceFlow(capacities);
    EXPECT_NEAR(graph.flow, expected, 1e-9 * expected);
}

} // namespace
