// Entry point of the Qt-based test programs: an offscreen QApplication, settings kept in a
// temporary folder, so that no test touches the user's, and a watch that ends a hung test.
#include "support/waits.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

// The user interface's tests run in the program's own application object, which keeps
// exceptions away from the event loop.
#ifdef TARVELO_UI_APPLICATION
#include "ui/application.h"
using TestApplication = Application;
#else
using TestApplication = QApplication;
#endif

namespace {

// Ends the program, naming the test, once a test has run for far longer than any of its waits
// may take: a hang where nothing bounds the wait (a thread that never ends, the program's own
// wait for its renders) must not hold a run without a word.
class HangWatch : public testing::EmptyTestEventListener
{
public:
    HangWatch()
        : m_stderr(dup(STDERR_FILENO))
        , m_thread([this] { watch(); })
    {
    }
    ~HangWatch() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
        close(m_stderr);
    }

    void OnTestStart(const testing::TestInfo &test) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_test = std::string(test.test_suite_name()) + "." + test.name();
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TARVELO_TEST_SECONDS);
    }
    void OnTestEnd(const testing::TestInfo &) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_test.clear();
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_done) {
            if (!m_test.empty() && std::chrono::steady_clock::now() >= m_deadline) {
                dprintf(m_stderr, "%s has run for %d s and hangs: ending the tests\n",
                    m_test.c_str(), TARVELO_TEST_SECONDS);
                std::abort();
            }
            m_wake.wait_for(lock, std::chrono::seconds(1));
        }
    }

    // The standard error stream as the program started with it: a death test sends the stream to
    // a file of its own while it runs.
    const int m_stderr;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_test;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);

    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir settingsDir;
    // Headless runs (CI, ctest's test discovery) have no session runtime folder.
    QTemporaryDir runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());

    TestApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvande");
    QCoreApplication::setApplicationName("Tarvelo5");
    HangWatch hangWatch;
    testing::TestEventListeners &listeners = testing::UnitTest::GetInstance()->listeners();
    listeners.Append(&hangWatch);
    const int result = RUN_ALL_TESTS();
    listeners.Release(&hangWatch);
    printSlowestWaits(std::cout);
    return result;
}
