#pragma once

// Every wait of the Qt test programs: for renders, segmentations and threads, for windows and
// boxes to show. A wait guards against a hang and only against that, so all of them share one
// bound, far beyond the slowest wait seen under the sanitizers on a busy machine; a wait that
// reaches it fails its test and says what did not come. The bound is set in tests/CMakeLists.txt,
// with the time a whole test may take, which the test programs' watch holds.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

class QSemaphore;
class QSignalSpy;
class QWidget;

constexpr int hangSeconds = TARVELO_HANG_SECONDS;
constexpr int hangMs = hangSeconds * 1000;

// Runs the event loop until `done` holds.
testing::AssertionResult waitUntil(const std::function<bool()> &done, const std::string &what);

// Runs the event loop until spy has caught count signals; fails should it then hold more.
testing::AssertionResult waitForSignals(QSignalSpy &spy, int count, const std::string &what);

// Takes one from semaphore, blocking this thread without running its event loop.
testing::AssertionResult waitToAcquire(QSemaphore &semaphore, const std::string &what);

// Runs a call that blocks with no bound of its own (the program's waits for its renders) on a
// thread of its own, and runs the event loop until it returns. Should it hang, the thread is
// left to it and the test fails.
testing::AssertionResult waitForCall(const std::function<void()> &call, const std::string &what);

testing::AssertionResult waitForExposed(QWidget *window);
testing::AssertionResult waitForActive(QWidget *window);

// The slowest waits of this run so far, slowest first: seconds, what, and the test's name;
// nothing when no test waited.
void printSlowestWaits(std::ostream &out, int count = 3);
