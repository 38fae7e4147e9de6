#include "algorithms/maxflow.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc/detail/gcgraph.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <ostream>
#include <tuple>
#include <vector>

namespace {

// A grid graph's capacities, kept to fill both solvers and to price a cut.
struct GridCapacities
{
    int width = 0;
    int height = 0;
    std::vector<double> source, sink, right, down; // right/down: edge to that neighbour
};

GridCapacities randomGrid(int width, int height, uint64_t seed)
{
    cv::RNG rng(seed);
    GridCapacities g;
    g.width = width;
    g.height = height;
    const size_t n = size_t(width) * height;
    g.source.resize(n);
    g.sink.resize(n);
    g.right.assign(n, 0);
    g.down.assign(n, 0);
    // Sparse terminals and a mix of zero, weak and strong edges give long paths, orphans and
    // trees that grow across block borders.
    auto capacity = [&rng](double zeroShare, double scale) {
        return rng.uniform(0.0, 1.0) < zeroShare ? 0.0 : rng.uniform(0.0, scale);
    };
    for (size_t i = 0; i < n; ++i) {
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

// Every grid size is solved with every thread count and block side of the table; the flow does
// not depend on them, so one reference solve serves them all.
TEST_P(MaxFlowCrossCheck, agreesWithGCGraphAndItsCutIsMinimal)
{
    const GridSize size = GetParam();
    const bool large = size.width * size.height > 1000;
    // Small grids are cheap enough for several random fillings each.
    const uint64_t seeds = large ? 1 : 3;
    for (uint64_t seed = 1; seed <= seeds; ++seed) {
        const GridCapacities capacities = randomGrid(
            size.width, size.height, seed * 7919 + uint64_t(size.width) * 31 + size.height);
        const double expected = referenceFlow(capacities);
        const double tolerance = 1e-9 * std::max(1.0, std::abs(expected));
        for (const int threads : { 1, 2, 3, 8 }) {
            for (const int side : { 1, 5, 16, 1000 }) {
                // Side 1 on the large grid means 36000 one-node regions merged one by one:
                // correct, but a quadratic amount of seam bookkeeping for a test.
                if (side == 1 && large)
                    continue;
                SCOPED_TRACE(testing::Message()
                    << "seed " << seed << ", threads " << threads << ", side " << side);
                TileFlowGraph graph(size.width, size.height, threads, side);
                fill(capacities, graph);
                graph.computeFlow();
                EXPECT_NEAR(graph.flow, expected, tolerance);
                EXPECT_NEAR(cutCapacity(capacities, graph), graph.flow, tolerance);

                // The frame around the image never joins a tree.
                for (int Y = 0; Y < graph.paddedHeight; ++Y) {
                    for (int X = 0; X < graph.paddedWidth; ++X) {
                        if (X >= 1 && X <= size.width && Y >= 1 && Y <= size.height)
                            continue;
                        ASSERT_EQ(graph.tree(graph.nodeIndex(X, Y)), TileFlowGraph::Free)
                            << X << "," << Y;
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Grids, MaxFlowCrossCheck,
    testing::Values(GridSize { 1, 1 }, GridSize { 1, 9 }, GridSize { 9, 1 }, GridSize { 7, 7 },
        GridSize { 8, 8 }, GridSize { 9, 17 }, GridSize { 130, 257 }));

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
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " / " << c.sink);
        TileFlowGraph graph(1, 1, 2, 1);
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

TEST(MaxFlow, graphTooLargeForItsIndicesThrowsBadAlloc)
{
    // 100000 x 100000 nodes do not fit 32-bit node indices; the size must not wrap around.
    EXPECT_THROW(TileFlowGraph(100000, 100000, 2, 1000), std::bad_alloc);
    EXPECT_THROW(TileFlowGraph(2000000000, 2, 2, 1000), std::bad_alloc);
}

} // namespace
