#include "algorithms/foreachband.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// One call's parts: handed out under the pool's lock, counted when they end.
struct Batch
{
    void (*run)(void *, int);
    void *context;
    int parts;
    int next = 0; // the next part to hand out, under the pool's lock
    std::atomic<int> ended { 0 };
};

// Threads that run the parts of any caller's batches, oldest batch first. A batch leaves the
// queue when its last part is handed out, so the queue never holds one whose caller may have
// returned; the caller takes parts itself too, so a call made from a part, or while every
// thread is busy, still ends.
class BandPool
{
public:
    BandPool()
    {
        const unsigned processors = std::thread::hardware_concurrency();
        for (unsigned i = 1; i < processors; i++) {
            try {
                std::thread(&BandPool::work, this).detach();
            } catch (const std::system_error &) {
                break; // the callers do the work themselves
            }
        }
    }

    void run(Batch &batch)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(&batch);
        }
        for (int i = 1; i < batch.parts; i++)
            m_work.notify_one();
        for (int part = take(batch); part >= 0; part = take(batch)) {
            batch.run(batch.context, part);
            batch.ended.fetch_add(1, std::memory_order_acq_rel);
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ended.wait(
            lock, [&] { return batch.ended.load(std::memory_order_acquire) == batch.parts; });
    }

private:
    // The next part of the batch for the caller, or -1 when all are handed out.
    int take(Batch &batch)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (batch.next >= batch.parts)
            return -1;
        const int part = batch.next++;
        if (batch.next == batch.parts)
            m_queue.erase(std::find(m_queue.begin(), m_queue.end(), &batch));
        return part;
    }

    [[noreturn]] void work()
    {
        for (;;) {
            Batch *batch;
            int part;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_work.wait(lock, [&] { return !m_queue.empty(); });
                batch = m_queue.front();
                part = batch->next++;
                if (batch->next == batch->parts)
                    m_queue.pop_front();
            }
            batch->run(batch->context, part);
            // After this the batch may be gone: only the pool is touched.
            batch->ended.fetch_add(1, std::memory_order_acq_rel);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_ended;
    std::deque<Batch *> m_queue;
};

} // namespace

void runOnBandThreads(int parts, void (*run)(void *context, int part), void *context)
{
    // Never destroyed: its threads wait for work until the program ends, and a call made
    // while the program shuts down still finds it.
    static BandPool *const pool = new BandPool;
    Batch batch { run, context, parts };
    pool->run(batch);
}
