#include "algorithms/maxflow.h"

#include "algorithms/foreachband.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

constexpr uint8_t noParent = 4;
constexpr uint8_t terminalParent = 5;

// The graph's one large allocation failing reports itself like the platform's own bad_alloc.
class GraphAllocationError : public std::bad_alloc
{
public:
    const char *what() const noexcept override { return "bad allocation"; }
};

size_t alignUp(size_t bytes)
{
    return (bytes + 63) & ~size_t(63);
}

// A node's flags may be read by a thread that does not hold the node's region (a neighbour
// across a closed block border) while the owner changes them. Such a read never decides
// anything, because the border bit it would need is cleared, but it must still be atomic, and
// so must every write of the flags during the solve. Relaxed order suffices: regions change
// hands through the merge lock and the release/acquire of the busy flags. The builtins give
// what std::atomic_ref does in C++20, on the plain byte array that the caller fills; on x86
// they are ordinary loads and stores.
inline uint8_t loadFlags(const uint8_t *p)
{
    return __atomic_load_n(p, __ATOMIC_RELAXED);
}

inline void storeFlags(uint8_t *p, uint8_t value)
{
    __atomic_store_n(p, value, __ATOMIC_RELAXED);
}

// Clears the bit and tells whether it was set. Most seam nodes of a sparse graph lie where the
// graph has no node, in pages of the flags that were never written: a bit that is already
// clear is left alone, so that such a page is only read, which maps the system's zero page
// instead of a fresh zero-filled page. Written during a solve, it would cost a second fault
// that flushes the address cache of every solving thread.
inline bool clearBit(uint8_t &flag, uint8_t bit)
{
    if (!(flag & bit))
        return false;
    flag = uint8_t(flag & ~bit);
    return true;
}

inline void cpuPause()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// The smallest multiple of 8 that holds the size plus a one-node frame on either side, in 64
// bits so that the argument check can take it of any size.
int64_t paddedSize(int64_t size)
{
    return ((size + 1) / 8) * 8 + 8;
}

// Checks the arguments before any size is derived from them: every later size (the padded
// sizes, 64 nodes per tile row, the block count) fits an int once the padded node count fits
// the 32-bit node indices with their spare entries, which is checked here in 64 bits.
int checkedWidth(int width, int height, int threads, int side)
{
    CV_Assert(width >= 0 && height >= 0);
    CV_Assert(threads >= 1);
    CV_Assert(side >= 1);
    if (paddedSize(width) * paddedSize(height) > int64_t(INT_MAX) - 64)
        throw GraphAllocationError();
    return width;
}

// Large graphs are mapped straight from the system, which hands out zero pages for free. A
// graph filled everywhere asks for huge pages: a solve wanders over hundreds of megabytes, and
// with 4 KB pages the page faults and TLB misses cost as much as the search itself. A graph
// filled only along a band keeps small pages, since a huge page costs the kernel 2 MB of
// zeroing for the first byte written to it.
void *allocateZeroed(size_t bytes, bool hugePages, bool &mapped)
{
    mapped = false;
#ifdef __linux__
    if (bytes >= (size_t(16) << 20)) {
        void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        if (hugePages)
            madvise(p, bytes, MADV_HUGEPAGE);
        mapped = true;
        return p;
    }
#endif
    return std::calloc(bytes, 1);
}

void freeZeroed(void *p, size_t bytes, bool mapped)
{
#ifdef __linux__
    if (mapped) {
        munmap(p, bytes);
        return;
    }
#endif
    std::free(p);
}

int divideRoundingUp(int a, int b)
{
    return a / b + (a % b != 0);
}

} // namespace

// The record a worker thread reports through; each sits on its own cache lines.
struct alignas(64) TileFlowGraph::ThreadState
{
    double flow = 0;
    std::exception_ptr error; // what ended the thread early, passed on by computeFlow
};

// The search is one loop over small steps; they are forced inline so that the array pointers
// stay in registers (a store into a byte array may alias anything in memory).
#if defined(__GNUC__)
#define FLOW_INLINE inline __attribute__((always_inline))
#define FLOW_NOINLINE __attribute__((noinline))
#else
#define FLOW_INLINE inline
#define FLOW_NOINLINE
#endif

// How the solver reaches a node's entry of a field, from the field's first entry: in one
// array over all nodes, or in each tile's record. Fixed at compile time, so that the search
// loop pays only for the one it uses.
struct ArrayLayout
{
    template <typename T> static T &at(uint8_t *first, size_t node)
    {
        return reinterpret_cast<T *>(first)[node];
    }
};

struct RecordLayout
{
    template <typename T> static T &at(uint8_t *first, size_t node)
    {
        return *reinterpret_cast<T *>(
            first + (node >> 6) * TileFlowGraph::tileRecordBytes + (node & 63) * sizeof(T));
    }
};

template <typename T, typename Layout> struct LaidOutField
{
    uint8_t *first;
    T &operator[](size_t node) const { return Layout::template at<T>(first, node); }
};

// Working state of one thread: copies of the array pointers, the thread's active queue and
// orphan stack (lists of node indices linked through the per-node arrays, 0 ending them) and
// the record of the current augmenting path.
template <typename Layout> struct TileFlowGraph::Solver
{
    Solver(TileFlowGraph &g, std::vector<uint32_t> *pathStorage)
        : flags(g.flags)
        , parentDirection(g.parentDirection)
        , parent { g.parent.first() }
        , residual { { g.residual[0].first() }, { g.residual[1].first() },
            { g.residual[2].first() }, { g.residual[3].first() } }
        , terminalResidual { g.terminalResidual.first() }
        , stamp { g.stamp.first() }
        , activeNext { g.activeNext.first() }
        , orphanNext { g.orphanNext.first() }
        , orphanQueueNext { g.orphanQueueNext.first() }
        , freedNext { g.freedNext.first() }
        , offset(g.m_neighbourOffset)
        , pathStorage(pathStorage)
    {
        for (int i = 0; i < 2; ++i) {
            path[i] = pathStorage[i].data();
            pathCapacity[i] = pathStorage[i].size();
        }
    }

    uint32_t neighbour(uint32_t n, int d) const { return n + offset[(n & 63) * 4 + d]; }
    uint8_t treeOf(uint32_t n) const { return loadFlags(&flags[n]) & treeMask; }
    void setBits(uint32_t n, uint8_t bits) { storeFlags(&flags[n], flags[n] | bits); }
    void clearBits(uint32_t n, uint8_t bits) { storeFlags(&flags[n], flags[n] & ~bits); }

    // Appends n to the active queue unless it is queued already; the last node links to itself.
    void append(uint32_t n)
    {
        if (activeNext[n] != 0)
            return;
        if (activeTail != 0)
            activeNext[activeTail] = n;
        else
            activeHead = n;
        activeTail = n;
        activeNext[n] = n;
    }

    void makeOrphan(uint32_t n)
    {
        parentDirection[n] = noParent;
        orphanNext[n] = orphanHead;
        orphanHead = n;
    }

    bool grow(uint32_t &s, uint32_t &t, int &d);
    void augment(uint32_t s, uint32_t t, int d);
    template <bool sourceTree> double traceBranch(uint32_t n, double delta);
    template <bool sourceTree> void augmentBranch(double delta);
    void adopt(uint32_t st);
    bool hasTerminalOrigin(uint32_t q, uint32_t st);
    void solve(uint32_t &stampCounter);

    uint8_t *flags;
    uint8_t *parentDirection;
    LaidOutField<uint32_t, Layout> parent;
    LaidOutField<double, Layout> residual[4];
    LaidOutField<double, Layout> terminalResidual;
    LaidOutField<uint32_t, Layout> stamp;
    LaidOutField<uint32_t, Layout> activeNext;
    LaidOutField<uint32_t, Layout> orphanNext;
    LaidOutField<uint32_t, Layout> orphanQueueNext;
    LaidOutField<uint32_t, Layout> freedNext;
    const int *offset;

    uint32_t activeHead = 0;
    uint32_t activeTail = 0;
    uint32_t orphanHead = 0;
    double flow = 0;
    // The source branch [0] and sink branch [1] of the current augmenting path, each from
    // its end node up to the root, kept in storage that belongs to the thread.
    std::vector<uint32_t> *pathStorage;
    uint32_t *path[2];
    size_t pathCapacity[2];
    size_t pathLength[2] = {};
};

namespace {

// Kept out of line: the search loop only pays for the call when a path outgrows the record.
FLOW_NOINLINE uint32_t *extendPath(std::vector<uint32_t> &storage)
{
    storage.resize(std::max<size_t>(256, storage.size() * 2));
    return storage.data();
}

} // namespace

// Finds the next augmenting path: s on the source side, t on the sink side and d the direction
// from t to s. The head of the queue stays queued while paths are found through it.
template <typename Layout>
FLOW_INLINE bool TileFlowGraph::Solver<Layout>::grow(uint32_t &s, uint32_t &t, int &d)
{
    while (activeHead != 0) {
        const uint32_t u = activeHead;
        const uint8_t fu = flags[u];
        const uint8_t tu = fu & treeMask;
        if (tu == SourceTree) {
            for (int dir = 0; dir < 4; ++dir) {
                if (!(fu & edgeBit(dir)))
                    continue;
                const uint32_t v = neighbour(u, dir);
                const uint8_t fv = loadFlags(&flags[v]);
                const uint8_t tv = fv & treeMask;
                if (tv == SinkTree) {
                    s = u;
                    t = v;
                    d = 3 - dir;
                    return true;
                }
                if (tv == Free) {
                    storeFlags(&flags[v], fv | SourceTree);
                    parentDirection[v] = uint8_t(3 - dir);
                    parent[v] = u;
                    append(v);
                }
            }
        } else if (tu == SinkTree) {
            for (int dir = 0; dir < 4; ++dir) {
                const uint32_t v = neighbour(u, dir);
                const uint8_t fv = loadFlags(&flags[v]);
                if (!(fv & edgeBit(3 - dir)))
                    continue;
                const uint8_t tv = fv & treeMask;
                if (tv == SourceTree) {
                    s = v;
                    t = u;
                    d = dir;
                    return true;
                }
                if (tv == Free) {
                    storeFlags(&flags[v], fv | SinkTree);
                    parentDirection[v] = uint8_t(3 - dir);
                    parent[v] = u;
                    append(v);
                }
            }
        }
        const uint32_t next = activeNext[u];
        activeNext[u] = 0;
        if (next == u) {
            activeHead = 0;
            activeTail = 0;
        } else {
            activeHead = next;
        }
    }
    return false;
}

// Records the branch from n up to its tree's root and returns the smaller of delta and the
// residuals along it. The second pass then reads the nodes from the record instead of
// chasing the parent links once more.
template <typename Layout>
template <bool sourceTree>
FLOW_INLINE double TileFlowGraph::Solver<Layout>::traceBranch(uint32_t n, double delta)
{
    const int branch = sourceTree ? 0 : 1;
    uint32_t *record = path[branch];
    size_t length = 0;
    for (;;) {
        if (length == pathCapacity[branch]) {
            record = path[branch] = extendPath(pathStorage[branch]);
            pathCapacity[branch] = pathStorage[branch].size();
        }
        record[length++] = n;
        const int e = parentDirection[n];
        if (e == terminalParent)
            break;
        const uint32_t p = parent[n];
        delta = std::min(delta, sourceTree ? residual[3 - e][p] : residual[e][n]);
        n = p;
    }
    pathLength[branch] = length;
    return std::min(delta, terminalResidual[n]);
}

// Pushes delta along a recorded branch: from the root down in the source tree, up to the root
// in the sink tree. An edge that saturates makes its child an orphan.
template <typename Layout>
template <bool sourceTree>
FLOW_INLINE void TileFlowGraph::Solver<Layout>::augmentBranch(double delta)
{
    const uint32_t *record = path[sourceTree ? 0 : 1];
    const size_t rootAt = pathLength[sourceTree ? 0 : 1] - 1;
    for (size_t i = 0; i < rootAt; ++i) {
        const uint32_t n = record[i];
        const uint32_t p = record[i + 1];
        const int e = parentDirection[n];
        // The edge that carries the flow, and the node it leaves from.
        const uint32_t from = sourceTree ? p : n;
        const uint32_t to = sourceTree ? n : p;
        const int forward = sourceTree ? 3 - e : e;
        residual[forward][from] -= delta;
        residual[3 - forward][to] += delta;
        setBits(to, edgeBit(3 - forward));
        if (residual[forward][from] == 0) {
            clearBits(from, edgeBit(forward));
            makeOrphan(n);
        }
    }
    const uint32_t root = record[rootAt];
    terminalResidual[root] -= delta;
    if (terminalResidual[root] == 0)
        makeOrphan(root);
}

template <typename Layout>
FLOW_INLINE void TileFlowGraph::Solver<Layout>::augment(uint32_t s, uint32_t t, int d)
{
    const int middle = 3 - d;
    double delta = residual[middle][s];
    delta = traceBranch<true>(s, delta);
    delta = traceBranch<false>(t, delta);

    residual[middle][s] -= delta;
    residual[d][t] += delta;
    setBits(t, edgeBit(d));
    if (residual[middle][s] == 0)
        clearBits(s, edgeBit(middle));

    augmentBranch<true>(delta);
    augmentBranch<false>(delta);
    flow += delta;
}

// True when q still reaches its terminal; marks the nodes proved so with the stamp st.
template <typename Layout>
FLOW_INLINE bool TileFlowGraph::Solver<Layout>::hasTerminalOrigin(uint32_t q, uint32_t st)
{
    if (stamp[q] == st)
        return true;
    uint32_t n = q;
    for (;;) {
        const uint8_t e = parentDirection[n];
        if (e == noParent)
            return false;
        if (e == terminalParent)
            break;
        n = parent[n];
        if (stamp[n] == st)
            break;
    }
    for (uint32_t m = q; m != n; m = parent[m])
        stamp[m] = st;
    stamp[n] = st;
    return true;
}

template <typename Layout> FLOW_INLINE void TileFlowGraph::Solver<Layout>::adopt(uint32_t st)
{
    // Adoption looks at the neighbours left, right, up, down, in that order.
    static constexpr int order[4] = { Left, Right, Up, Down };
    uint32_t queueHead = 0;
    uint32_t queueTail = 0;
    uint32_t freedHead = 0;
    for (;;) {
        uint32_t e;
        if (queueHead != 0) {
            e = queueHead;
            queueHead = e == queueTail ? 0 : orphanQueueNext[e];
            if (queueHead == 0)
                queueTail = 0;
        } else if (orphanHead != 0) {
            e = orphanHead;
            orphanHead = orphanNext[e];
        } else {
            break;
        }
        const uint8_t fe = flags[e];
        const uint8_t k = fe & treeMask;
        bool adopted = false;
        for (const int dir : order) {
            const uint32_t q = neighbour(e, dir);
            const uint8_t fq = loadFlags(&flags[q]);
            if ((fq & treeMask) != k)
                continue;
            const bool open = k == SourceTree ? (fq & edgeBit(3 - dir)) : (fe & edgeBit(dir));
            if (open && hasTerminalOrigin(q, st)) {
                stamp[e] = st;
                parentDirection[e] = uint8_t(dir);
                parent[e] = q;
                adopted = true;
                break;
            }
        }
        if (adopted)
            continue;

        storeFlags(&flags[e], fe & ~treeMask);
        freedNext[e] = freedHead;
        freedHead = e;
        // A child of e lies across an open edge (e's edge towards a source-tree child, the
        // child's edge towards e in the sink tree), so neighbours behind a closed block
        // border are never touched.
        for (const int dir : order) {
            const uint32_t q = neighbour(e, dir);
            const uint8_t fq = loadFlags(&flags[q]);
            if ((fq & treeMask) != k)
                continue;
            const bool open = k == SourceTree ? (fe & edgeBit(dir)) : (fq & edgeBit(3 - dir));
            if (!open || parentDirection[q] != 3 - dir)
                continue;
            parentDirection[q] = noParent;
            if (queueTail != 0)
                orphanQueueNext[queueTail] = q;
            else
                queueHead = q;
            queueTail = q;
        }
    }

    while (freedHead != 0) {
        const uint32_t g = freedHead;
        freedHead = freedNext[g];
        const uint8_t fg = flags[g];
        for (const int dir : order) {
            const uint32_t q = neighbour(g, dir);
            const uint8_t fq = loadFlags(&flags[q]);
            if ((fq & treeMask) == SourceTree && (fq & edgeBit(3 - dir)))
                append(q);
        }
        for (const int dir : order) {
            if (!(fg & edgeBit(dir)))
                continue;
            const uint32_t q = neighbour(g, dir);
            if (treeOf(q) == SinkTree)
                append(q);
        }
    }
}

template <typename Layout> void TileFlowGraph::Solver<Layout>::solve(uint32_t &stampCounter)
{
    // A copy whose address never escapes this frame, so that its fields live in registers.
    Solver<Layout> local(*this);
    uint32_t st = stampCounter;
    uint32_t s, t;
    int d;
    while (local.grow(s, t, d)) {
        ++st;
        local.augment(s, t, d);
        local.adopt(st);
    }
    stampCounter = st;
    *this = local;
}

TileFlowGraph::TileFlowGraph(int width, int height, int threads, int blockSide, Fill fill)
    : width(checkedWidth(width, height, threads, blockSide))
    , height(height)
    , paddedWidth(int(paddedSize(width)))
    , paddedHeight(int(paddedSize(height)))
    , tilesPerRow(paddedWidth / 8)
    , tileRowStep(64 * tilesPerRow - 56)
    , blockWidth(blockSide)
    , blockHeight(blockSide)
    , blockColumns(divideRoundingUp(paddedWidth, blockWidth))
    , blockRows(divideRoundingUp(paddedHeight, blockHeight))
    , blockCount(blockColumns * blockRows)
    , threadCount(threads)
{
    // Every size from here on is counted in size_t.
    const size_t nodes = size_t(paddedWidth) * size_t(paddedHeight);
    const size_t seamCount
        = size_t(blockColumns) * (blockRows - 1) + size_t(blockRows) * (blockColumns - 1);
    const size_t seamNodes
        = size_t(blockColumns - 1) * paddedHeight + size_t(blockRows - 1) * paddedWidth;

    static_assert(64 * (6 * sizeof(uint32_t) + 5 * sizeof(double)) == tileRecordBytes,
        "the tile record holds the fields of 64 nodes");
    const size_t byteArray = alignUp(nodes);
    // One spare record after the last tile.
    const size_t recordBytes = (nodes / 64 + 1) * tileRecordBytes;
    const size_t seamBytes = alignUp(seamNodes * sizeof(uint32_t)) + alignUp(seamNodes);
    const size_t stateBytes = alignUp(sizeof(ThreadState));
    const size_t total = recordBytes + 2 * byteArray + seamBytes + size_t(threadCount) * stateBytes
        + tileRecordBytes;

    // The small allocations come first, so that nothing can throw once the large one is held.
    m_seamTotal = seamCount;
    m_seams.reserve(seamCount);
    m_seamScratch.reserve(seamCount);
    m_threadStates.reserve(threadCount);
    m_busy.reset(new std::atomic<uint8_t>[blockCount]);
    for (int b = 0; b < blockCount; ++b)
        m_busy[b].store(1, std::memory_order_relaxed);
    m_regionStamp.assign(blockCount, 0);
    initUnionFind();

    m_memory = allocateZeroed(total, fill == Fill::Dense, m_memoryMapped);
    m_memorySize = total;
    if (!m_memory)
        throw GraphAllocationError();
    // The records start on a page, so that each fills one page.
    const auto address = reinterpret_cast<uintptr_t>(m_memory);
    auto *cursor = reinterpret_cast<uint8_t *>(
        (address + tileRecordBytes - 1) & ~uintptr_t(tileRecordBytes - 1));
    auto carve = [&cursor](size_t bytes) {
        uint8_t *p = cursor;
        cursor += bytes;
        return p;
    };
    m_records = fill == Fill::Sparse;
    uint8_t *records = carve(recordBytes);
    // The fields' places: 64 entries each, the 32-bit ones first, in every tile's record of a
    // sparse graph, or one after the other as whole arrays in a dense one.
    const size_t tiles = recordBytes / tileRecordBytes;
    size_t fieldOffset = 0;
    const auto field = [&](size_t size) {
        const size_t tileBytes = 64 * size;
        uint8_t *first = records + fieldOffset * (fill == Fill::Sparse ? 1 : tiles);
        fieldOffset += tileBytes;
        return std::make_pair(first, fill == Fill::Sparse ? tileRecordBytes : tileBytes);
    };
    const auto intField = [&] {
        const auto place = field(sizeof(uint32_t));
        return TileField<uint32_t>(place.first, place.second);
    };
    const auto doubleField = [&] {
        const auto place = field(sizeof(double));
        return TileField<double>(place.first, place.second);
    };
    parent = intField();
    stamp = intField();
    activeNext = intField();
    orphanNext = intField();
    orphanQueueNext = intField();
    freedNext = intField();
    for (TileField<double> &r : residual)
        r = doubleField();
    terminalResidual = doubleField();
    flags = carve(byteArray);
    parentDirection = carve(byteArray);
    // A sparse graph leaves the nodes outside its band untouched, so that their pages are never
    // mapped; each node it holds gets its parent mark from setTerminalWeights.
    if (fill == Fill::Dense)
        std::memset(parentDirection, noParent, nodes);
    auto *seamNodeList = reinterpret_cast<uint32_t *>(carve(alignUp(seamNodes * sizeof(uint32_t))));
    uint8_t *seamOpened = carve(alignUp(seamNodes));
    for (int i = 0; i < threadCount; ++i)
        m_threadStates.push_back(new (carve(stateBytes)) ThreadState);

    for (int i = 0; i < 64; ++i) {
        const int x = i & 7;
        const int y = i >> 3;
        m_neighbourOffset[i * 4 + Right] = x != 7 ? 1 : 57;
        m_neighbourOffset[i * 4 + Down] = y != 7 ? 8 : tileRowStep;
        m_neighbourOffset[i * 4 + Up] = y != 0 ? -8 : -tileRowStep;
        m_neighbourOffset[i * 4 + Left] = x != 0 ? -1 : -57;
    }

    for (int b = 0; b < blockCount; ++b) {
        const int column = b % blockColumns;
        const int row = b / blockColumns;
        const int x0 = column * blockWidth;
        const int x1 = std::min(x0 + blockWidth, paddedWidth);
        const int y0 = row * blockHeight;
        const int y1 = std::min(y0 + blockHeight, paddedHeight);
        if (column + 1 < blockColumns) {
            m_seams.push_back({ b, b + 1, 1, y1 - y0, seamNodeList, seamOpened });
            seamOpened += y1 - y0;
            for (int Y = y0; Y < y1; ++Y)
                *seamNodeList++ = uint32_t(nodeIndex(x1 - 1, Y));
        }
        if (row + 1 < blockRows) {
            m_seams.push_back({ b, b + blockColumns, 0, x1 - x0, seamNodeList, seamOpened });
            seamOpened += x1 - x0;
            for (int X = x0; X < x1; ++X)
                *seamNodeList++ = uint32_t(nodeIndex(X, y1 - 1));
        }
    }
}

TileFlowGraph::~TileFlowGraph()
{
    for (ThreadState *state : m_threadStates)
        state->~ThreadState();
    freeZeroed(m_memory, m_memorySize, m_memoryMapped);
}

int TileFlowGraph::blockSideFor(int width, int height, int threads)
{
    return std::max(minBlockSide, std::max(width, height) / std::max(1, threads));
}

void TileFlowGraph::rejectEdgeCapacity()
{
    cv::error(cv::Error::StsOutOfRange, "edge capacity must be finite and not negative",
        "TileFlowGraph::setEdge", "maxflow", __LINE__);
    std::abort(); // cv::error always throws
}

void TileFlowGraph::setTerminalWeights(int node, double source, double sink)
{
    flow += placeTerminalWeights(node, source, sink);
}

double TileFlowGraph::placeTerminalWeights(int node, double source, double sink)
{
    if (std::isnan(source) || std::isnan(sink))
        cv::error(cv::Error::StsOutOfRange, "terminal capacity must not be NaN",
            "TileFlowGraph::setTerminalWeights", "maxflow", __LINE__);
    uint8_t tree;
    double capacity;
    double carried = 0;
    if (source > 0 && sink > 0) {
        if (source > sink) {
            tree = SourceTree;
            capacity = source - sink;
            carried = sink;
        } else if (source < sink) {
            tree = SinkTree;
            capacity = sink - source;
            carried = source;
        } else {
            // Both edges saturate at once; the node stays free.
            terminalResidual[node] = 0;
            parentDirection[node] = noParent;
            return source;
        }
    } else if (source > 0) {
        tree = SourceTree;
        capacity = source;
    } else if (sink > 0) {
        tree = SinkTree;
        capacity = sink;
    } else {
        parentDirection[node] = noParent;
        return 0;
    }
    terminalResidual[node] = capacity;
    flags[node] = uint8_t((flags[node] & ~treeMask) | tree);
    parentDirection[node] = terminalParent;
    return carried;
}

void TileFlowGraph::computeFlow()
{
    cutBoundaries();
    m_mergeLock.store(1);
    // The solving threads take every block from the shared counter, however many of them
    // actually run at once.
    forEachBand(threadCount, threadCount, [this](int, int, int part) { threadStart(this, part); });
    for (ThreadState *state : m_threadStates) {
        if (state->error)
            std::rethrow_exception(state->error);
    }
    for (ThreadState *state : m_threadStates)
        flow += state->flow;
}

void TileFlowGraph::threadStart(TileFlowGraph *graph, int index)
{
    // Only an allocation of the thread's own small buffers can fail here, never while it holds
    // the merge lock; the other threads then leave its region alone and finish.
    try {
        graph->threadMain(index);
    } catch (...) {
        graph->m_threadStates[index]->error = std::current_exception();
    }
}

void TileFlowGraph::threadMain(int index)
{
    if (m_records)
        solveWith<RecordLayout>(index);
    else
        solveWith<ArrayLayout>(index);
}

template <typename Layout> void TileFlowGraph::solveWith(int index)
{
    std::vector<uint32_t> pathStorage[2];
    Solver<Layout> solver(*this, pathStorage);
    // Reserved now: the list is filled while the merge lock is held, where nothing may throw.
    std::vector<Seam> reopen;
    reopen.reserve(m_seamTotal);

    // Parallel phase: whole blocks, handed out in number order.
    for (int b = m_nextBlock.fetch_add(1); b < blockCount; b = m_nextBlock.fetch_add(1)) {
        initBlock(solver, b);
        solveRegion(solver, m_regionStamp[b]);
        m_busy[b].store(0, std::memory_order_release);
    }

    // Merge phase: join two idle neighbouring regions, reopen the borders between them and
    // solve again from both regions' search trees, until no seam joins two idle regions.
    for (;;) {
        lockMerge();
        reopen.clear();
        int region = -1;
        for (size_t i = 0; i < m_seams.size(); ++i) {
            const int ra = findRegion(m_seams[i].first);
            const int rb = findRegion(m_seams[i].second);
            if (m_busy[ra].load(std::memory_order_acquire)
                || m_busy[rb].load(std::memory_order_acquire))
                continue;
            const uint32_t st = std::max(m_regionStamp[ra], m_regionStamp[rb]);
            region = uniteBlocks(ra, rb);
            m_regionStamp[region] = st;
            m_busy[region].store(1, std::memory_order_relaxed);
            m_seamScratch.assign(m_seams.begin(), m_seams.begin() + i);
            for (; i < m_seams.size(); ++i) {
                const Seam &seam = m_seams[i];
                if (findRegion(seam.first) == region && findRegion(seam.second) == region)
                    reopen.push_back(seam);
                else
                    m_seamScratch.push_back(seam);
            }
            m_seams.swap(m_seamScratch);
            break;
        }
        unlockMerge();
        if (reopen.empty())
            break;
        for (const Seam &seam : reopen)
            activateBoundary(solver, seam);
        solveRegion(solver, m_regionStamp[region]);
        m_busy[region].store(0, std::memory_order_release);
    }
    m_threadStates[index]->flow = solver.flow;
}

void TileFlowGraph::cutBoundaries()
{
    for (const Seam &seam : m_seams) {
        const int forward = seam.orientation == 0 ? Down : Right;
        for (int i = 0; i < seam.count; ++i) {
            const int p = int(seam.nodes[i]);
            seam.opened[i] = uint8_t(clearBit(flags[p], edgeBit(forward))
                | clearBit(flags[neighbour(p, forward)], edgeBit(3 - forward)) << 1);
        }
    }
}

template <typename Layout> void TileFlowGraph::initBlock(Solver<Layout> &solver, int block) const
{
    const int x0 = (block % blockColumns) * blockWidth;
    const int x1 = std::min(x0 + blockWidth, paddedWidth);
    const int y0 = (block / blockColumns) * blockHeight;
    const int y1 = std::min(y0 + blockHeight, paddedHeight);
    Solver<Layout> local(solver);
    for (int Y = y0; Y < y1; ++Y) {
        // Along a row the index steps by 1, and by 57 into the next tile.
        uint32_t n = uint32_t(nodeIndex(x0, Y));
        for (int X = x0; X < x1; ++X, n += (X & 7) != 0 ? 1 : 57) {
            // Eight nodes of a tile row have their flags side by side: in a sparse graph most
            // of them are all 0, outside every tree.
            if ((X & 7) == 0 && X + 8 <= x1) {
                uint64_t eight;
                std::memcpy(&eight, &flags[n], sizeof eight);
                if (eight == 0) {
                    X += 7;
                    n += 7;
                    continue;
                }
            }
            const uint8_t fn = flags[n];
            const uint8_t tn = fn & treeMask;
            if (tn == Free)
                continue;
            bool grows = false;
            for (int dir = 0; dir < 4 && !grows; ++dir) {
                if (tn == SourceTree) {
                    grows = (fn & edgeBit(dir))
                        && local.treeOf(local.neighbour(n, dir)) != SourceTree;
                } else {
                    const uint8_t fq = loadFlags(&flags[local.neighbour(n, dir)]);
                    grows = (fq & treeMask) == Free && (fq & edgeBit(3 - dir));
                }
            }
            if (grows)
                local.append(n);
        }
    }
    solver = local;
}

template <typename Layout>
void TileFlowGraph::solveRegion(Solver<Layout> &solver, uint32_t &stampCounter)
{
    solver.solve(stampCounter);
}

template <typename Layout>
void TileFlowGraph::activateBoundary(Solver<Layout> &solver, const Seam &seam)
{
    const int forward = seam.orientation == 0 ? Down : Right;
    const int backward = 3 - forward;
    for (int i = 0; i < seam.count; ++i) {
        // The edges that were open when the border was cut are those with a capacity other
        // than 0; with neither, nothing can cross here, and the two nodes (mostly outside a
        // sparse graph) are not looked at.
        const uint8_t opened = seam.opened[i];
        if (!opened)
            continue;
        const uint32_t p = seam.nodes[i];
        const uint32_t q = solver.neighbour(p, forward);
        uint8_t fp = flags[p];
        uint8_t fq = flags[q];
        if (opened & 1) {
            fp |= edgeBit(forward);
            storeFlags(&flags[p], fp);
        }
        if (opened & 2) {
            fq |= edgeBit(backward);
            storeFlags(&flags[q], fq);
        }
        const uint8_t tp = fp & treeMask;
        const uint8_t tq = fq & treeMask;
        const bool forwardOpen = fp & edgeBit(forward);
        const bool backwardOpen = fq & edgeBit(backward);
        if (tp == SourceTree && forwardOpen && tq != SourceTree)
            solver.append(p);
        if (tp == SinkTree && backwardOpen && tq != SinkTree)
            solver.append(p);
        if (tq == SourceTree && backwardOpen && tp != SourceTree)
            solver.append(q);
        if (tq == SinkTree && forwardOpen && tp != SinkTree)
            solver.append(q);
    }
}

void TileFlowGraph::initUnionFind()
{
    m_regionParent.resize(blockCount);
    for (int b = 0; b < blockCount; ++b)
        m_regionParent[b] = b;
}

int TileFlowGraph::findRegion(int block)
{
    int root = block;
    while (m_regionParent[root] != root)
        root = m_regionParent[root];
    while (m_regionParent[block] != root) {
        const int next = m_regionParent[block];
        m_regionParent[block] = root;
        block = next;
    }
    return root;
}

int TileFlowGraph::uniteBlocks(int ra, int rb)
{
    m_regionParent[ra] = rb;
    return rb;
}

void TileFlowGraph::lockMerge()
{
    for (;;) {
        int expected = 1;
        if (m_mergeLock.compare_exchange_weak(
                expected, 2, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        while (m_mergeLock.load(std::memory_order_relaxed) == 2)
            cpuPause();
    }
}

void TileFlowGraph::unlockMerge()
{
    m_mergeLock.store(1, std::memory_order_release);
}
