// OpenCV runs its parallel loops on TBB, which is not built with ThreadSanitizer: the sanitizer
// cannot see TBB's own synchronisation and reports races inside it. Under that sanitizer the
// algorithm tests therefore run OpenCV's loops on the calling thread; threads that our code
// starts itself are still checked.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#if defined(__SANITIZE_THREAD__)
#define TARVELO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARVELO_THREAD_SANITIZER 1
#endif
#endif

#ifdef TARVELO_THREAD_SANITIZER
namespace {

class SequentialOpenCvEnvironment : public testing::Environment
{
public:
    void SetUp() override { cv::setNumThreads(0); }
};

const testing::Environment *const environment
    = testing::AddGlobalTestEnvironment(new SequentialOpenCvEnvironment);

} // namespace
#endif
