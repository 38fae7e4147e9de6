#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// Minimum source-sink cut of a 4-connected pixel grid: Boykov-Kolmogorov search trees over
// 8 x 8 node tiles, solved block by block on several threads and then merged region by region.
//
// Use: construct, set every pixel's terminal capacities (setTerminalWeights) and its edges
// (setEdge, or straight into residual/flags), call computeFlow once, then read isSinkSide.
class TileFlowGraph
{
public:
    // Edge directions; the opposite of direction d is 3 - d.
    enum Direction { Right = 0, Down = 1, Up = 2, Left = 3 };
    // The two low bits of a node's flags.
    enum Tree { Free = 0, SourceTree = 1, SinkTree = 2 };
    static constexpr uint8_t treeMask = 3;
    // Bit of a node's flags telling that its edge in direction d has residual capacity.
    static constexpr uint8_t edgeBit(int d) { return uint8_t(4u << d); }

    // How the caller fills the graph: every node, or only a small part of them (a band along
    // an outline). A sparse graph keeps small pages and leaves the parent marks of the nodes
    // unset until setTerminalWeights (or placeTerminalWeights) sets them, so every node the
    // caller puts into it must get its terminal capacities, even when they are 0.
    enum class Fill { Dense, Sparse };

    // width x height pixels, solved on `threads` threads (at least 1) in square blocks of
    // `blockSide` nodes (at least 1). Throws std::bad_alloc when the graph cannot be allocated
    // or its nodes do not fit 32-bit indices.
    TileFlowGraph(int width, int height, int threads, int blockSide, Fill fill = Fill::Dense);

    // The side of the square blocks for a width x height image solved on `threads` threads:
    // one block row per thread along the larger side, but never below minBlockSide. Every
    // merge of two regions scans the list of seams, so the merge phase grows with the square of
    // the block count; without the floor, more threads would make the cut slower.
    static int blockSideFor(int width, int height, int threads);
    static constexpr int minBlockSide = 64;
    ~TileFlowGraph();
    TileFlowGraph(const TileFlowGraph &) = delete;
    TileFlowGraph &operator=(const TileFlowGraph &) = delete;

    // Index of the grid node (X, Y); the pixel (x, y) is the grid node (x + 1, y + 1).
    int nodeIndex(int X, int Y) const
    {
        return (Y >> 3) * 64 * tilesPerRow + (X >> 3) * 64 + (Y & 7) * 8 + (X & 7);
    }
    int pixelNode(int x, int y) const { return nodeIndex(x + 1, y + 1); }
    // Index of the neighbour of `node` in direction d.
    int neighbour(int node, int d) const { return node + m_neighbourOffset[(node & 63) * 4 + d]; }

    // Source and sink capacity of a pixel node; a capacity that is 0 or negative counts as
    // absent, +infinity (a colour model likelihood of 0) as unbounded. Called at most once per
    // node, before computeFlow. A NaN raises a cv::Exception: the search would never end.
    void setTerminalWeights(int node, double source, double sink);
    // The same without touching `flow`: returns the flow that the two capacities carry at once,
    // for the caller to add to `flow`. Nodes apart may so be set on several threads.
    double placeTerminalWeights(int node, double source, double sink);
    // The edge between `node` and its neighbour in direction d, with capacity c both ways.
    // A capacity that is negative, infinite or NaN raises a cv::Exception: it would give a
    // negative flow or a search that never ends. Callers that write the arrays directly must
    // keep to the same range.
    void setEdge(int node, int d, double c)
    {
        if (!(c >= 0 && c <= maxCapacity))
            rejectEdgeCapacity();
        const int other = neighbour(node, d);
        residual[d][node] = c;
        residual[3 - d][other] = c;
        if (c != 0) {
            flags[node] |= edgeBit(d);
            flags[other] |= edgeBit(3 - d);
        }
    }

    // Solves the graph on threadCount threads; `flow` then holds the maximum flow.
    void computeFlow();

    // After computeFlow: the node's search tree, and whether it lies on the sink side of the
    // minimum cut (every node outside the sink tree counts as the source side).
    int tree(int node) const { return flags[node] & treeMask; }
    bool isSinkSide(int node) const { return tree(node) == SinkTree; }

    const int width;
    const int height;
    const int paddedWidth;
    const int paddedHeight;
    const int tilesPerRow;
    const int tileRowStep;
    const int blockWidth;
    const int blockHeight;
    const int blockColumns;
    const int blockRows;
    const int blockCount;
    const int threadCount;

    // One per-node field, indexed by node index like an array. The 64 entries of a tile lie
    // together, and the tiles `stride` bytes apart: one array over all nodes when the stride
    // is 64 entries, or a place in each tile's record (see tileRecordBytes).
    template <typename T> class TileField
    {
    public:
        TileField() = default;
        TileField(uint8_t *first, size_t stride)
            : m_first(first)
            , m_stride(stride)
        {
        }
        T &operator[](size_t node) const
        {
            return *reinterpret_cast<T *>(
                m_first + (node >> 6) * m_stride + (node & 63) * sizeof(T));
        }
        uint8_t *first() const { return m_first; }

    private:
        uint8_t *m_first = nullptr;
        size_t m_stride = 0;
    };
    // A sparse graph keeps the fields below of a tile's 64 nodes together, in one record: six
    // 32-bit and five 64-bit fields fill one 4 KB page, so that the nodes of a band along an
    // outline map only the pages of their own tiles. A dense graph keeps each field in an
    // array of its own, which a search over every node walks faster.
    static constexpr size_t tileRecordBytes = 4096;

    // Per-node data (paddedWidth * paddedHeight entries, indexed by node index). The two byte
    // arrays are plain arrays in either kind of graph.
    uint8_t *flags = nullptr; // tree bits and residual bits, see Tree and edgeBit
    uint8_t *parentDirection = nullptr; // 0..3 towards the parent, 4 none, 5 terminal root
    TileField<uint32_t> parent;
    TileField<double> residual[4];
    TileField<double> terminalResidual;
    TileField<uint32_t> stamp;
    TileField<uint32_t> activeNext;
    TileField<uint32_t> orphanNext;
    TileField<uint32_t> orphanQueueNext;
    TileField<uint32_t> freedNext;

    double flow = 0;

private:
    // Border between two neighbouring blocks: the last column (orientation 1) or the last
    // row (orientation 0) of the first block.
    struct Seam
    {
        int first;
        int second;
        int orientation;
        int count;
        const uint32_t *nodes;
        // Per node of the list, which of the two edges across the border were open when the
        // border was cut: 1 the one from the node, 2 the one back to it. Closed edges carry no
        // flow, so these are the edges whose capacity is not 0 when the border is reopened.
        uint8_t *opened;
    };
    struct ThreadState;
    template <typename Layout> struct Solver;

    static constexpr double maxCapacity = std::numeric_limits<double>::max();
    [[noreturn]] static void rejectEdgeCapacity();

    static void threadStart(TileFlowGraph *graph, int index);
    void threadMain(int index);
    template <typename Layout> void solveWith(int index);
    void cutBoundaries();
    template <typename Layout> void initBlock(Solver<Layout> &solver, int block) const;
    template <typename Layout> void solveRegion(Solver<Layout> &solver, uint32_t &stampCounter);
    template <typename Layout> void activateBoundary(Solver<Layout> &solver, const Seam &seam);
    void initUnionFind();
    int findRegion(int block);
    int uniteBlocks(int ra, int rb);
    void lockMerge();
    void unlockMerge();

    int m_neighbourOffset[64 * 4];
    bool m_records = false; // the fields lie in tile records (a sparse graph)
    void *m_memory = nullptr;
    size_t m_memorySize = 0;
    bool m_memoryMapped = false;
    size_t m_seamTotal = 0;
    std::vector<Seam> m_seams;
    std::vector<Seam> m_seamScratch;
    std::unique_ptr<std::atomic<uint8_t>[]> m_busy;
    std::vector<uint32_t> m_regionStamp;
    std::vector<int> m_regionParent;
    std::atomic<int> m_nextBlock { 0 };
    std::atomic<int> m_mergeLock { 1 };
    std::vector<ThreadState *> m_threadStates;
};
