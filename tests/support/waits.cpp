/*
 * Every wait goes through timed, which runs the wait, records its duration with the running test's
 * name in one shared list, and turns a false result into a failure that names what did not come
 * within hangSeconds. The public waits differ only in what they block on: polling a condition
 * while the event loop runs, a signal spy, a semaphore, a call on a thread of its own, or a window
 * being exposed or activated, each bounded by hangMs. printSlowestWaits reads the same list under
 * the same mutex.
 */
#include "support/waits.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <iomanip>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One recorded wait; test is empty when the wait ran outside any test.
struct Wait
{
    double seconds;
    std::string what;
    std::string test;
};

std::mutex waitsMutex;
std::vector<Wait> waits;

// current_test_info is null outside a running test, which gives an empty name here.
std::string currentTest()
{
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    return test ? std::string(test->test_suite_name()) + "." + test->name() : std::string();
}

// Runs wait, keeps how long it took, and turns a false into a failure that names what.
testing::AssertionResult timed(const std::string &what, const std::function<bool()> &wait)
{
    QElapsedTimer timer;
    timer.start();
    const bool came = wait();
    // nsecsElapsed is in nanoseconds: 1 500 000 000 ns gives 1.5 s.
    const double seconds = timer.nsecsElapsed() / 1e9;
    {
        std::lock_guard<std::mutex> lock(waitsMutex);
        // Failed waits are recorded too, so a wait that reached the bound shows at about
        // hangSeconds in the slowest list.
        waits.push_back({ seconds, what, currentTest() });
    }
    if (came)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
        << "no " << what << " within " << hangSeconds << " s: it hangs";
}

// Gives, for example, "QDialog settings" for a named dialog and just "QDialog" for an unnamed one.
std::string windowName(const QWidget *window)
{
    const std::string name = window->objectName().toStdString();
    return std::string(window->metaObject()->className()) + (name.empty() ? "" : " " + name);
}

} // namespace

testing::AssertionResult waitUntil(const std::function<bool()> &done, const std::string &what)
{
    // done is tried first, so a condition that already holds returns without running the event
    // loop at all.
    return timed(what, [&done] { return done() || QTest::qWaitFor(done, hangMs); });
}

testing::AssertionResult waitForSignals(QSignalSpy &spy, int count, const std::string &what)
{
    testing::AssertionResult came = timed(what, [&spy, count] {
        // One deadline for the whole wait: each spy.wait returns at the first signal, so the loop
        // waits again with only what remains, and three signals still share a single hangMs bound.
        const QDeadlineTimer deadline(hangMs);
        while (spy.count() < count && !deadline.hasExpired())
            spy.wait(int(std::max<qint64>(1, deadline.remainingTime())));
        return spy.count() >= count;
    });
    // On a timeout the message adds how many of the expected signals arrived.
    if (!came)
        return came << " (" << spy.count() << " of " << count << " " << spy.signal().constData()
                    << " came)";
    // More signals than due fails even though the wait itself succeeded; signals the spy caught
    // before this call count too.
    if (spy.count() > count)
        return testing::AssertionFailure() << spy.count() << " " << spy.signal().constData()
                                           << " where " << count << " were due: " << what;
    return came;
}

testing::AssertionResult waitToAcquire(QSemaphore &semaphore, const std::string &what)
{
    // tryAcquire blocks this thread without processing its events, so nothing queued for it runs
    // meanwhile.
    return timed(what, [&semaphore] { return semaphore.tryAcquire(1, hangMs); });
}

testing::AssertionResult waitForCall(const std::function<void()> &call, const std::string &what)
{
    // Shared so that a detached thread still owns the flag after this function returns; the lambda
    // also captures call by value, keeping its own copy alive.
    const auto returned = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([call, returned] {
        call();
        *returned = true;
    });
    const testing::AssertionResult came = timed(what,
        [&returned] { return QTest::qWaitFor([&returned] { return returned->load(); }, hangMs); });
    // Joining a hung thread would block forever, and destroying a joinable std::thread calls
    // std::terminate, so on timeout the thread is detached instead.
    if (came)
        thread.join();
    else
        thread.detach();
    return came;
}

testing::AssertionResult waitForExposed(QWidget *window)
{
    return timed("showing of " + windowName(window),
        [window] { return QTest::qWaitForWindowExposed(window, hangMs); });
}

testing::AssertionResult waitForActive(QWidget *window)
{
    return timed("activation of " + windowName(window),
        [window] { return QTest::qWaitForWindowActive(window, hangMs); });
}

void printSlowestWaits(std::ostream &out, int count)
{
    std::vector<Wait> slowest;
    {
        std::lock_guard<std::mutex> lock(waitsMutex);
        // Copied under the lock and sorted outside it, so recording waits is never held up by the
        // sort.
        slowest = waits;
    }
    if (slowest.empty())
        return;
    std::sort(slowest.begin(), slowest.end(),
        [](const Wait &a, const Wait &b) { return a.seconds > b.seconds; });
    // With five waits and count 3, only the three slowest are kept.
    if (slowest.size() > size_t(count))
        slowest.resize(size_t(count));
    // Each line reads like "12.3 s for showing of QDialog in Suite.Test", seconds to one decimal.
    out << "Slowest waits (a wait fails at " << hangSeconds << " s):";
    for (const Wait &wait : slowest)
        out << "\n  " << std::fixed << std::setprecision(1) << wait.seconds << " s for "
            << wait.what << " in " << wait.test;
    out << std::endl;
}
