// Instructions that need more stack than the reserve every instruction starts
// with: the stack grows for them, up to its limit, and never spins in place.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "vm_test_support.h"

namespace vmtest {
namespace {

// Ends the test program when a run does not come back in time (a hang would
// otherwise hold the whole suite until its own time-out).
class Watchdog {
public:
    explicit Watchdog(const char* what)
        : thread_([this, what] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_.wait_for(lock, std::chrono::seconds(60), [this] { return finished_; })) {
                  std::fprintf(stderr, "%s did not finish\n", what);
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

TEST_F(VmTest, DupOfManyItemsGrowsTheStackUntilItsLimit) {
    AddInstance(100001, 0);
    // A loop that copies the top `count` items for ever: each pass needs as many
    // bytes as it pushes, so one pass meets the stack with less room than that
    // beyond the reserve. The run ends at the stack's limit.
    for (const int32_t count : {1, 2, 16, 256}) {
        SCOPED_TRACE(count);
        std::string text;
        for (int32_t i = 0; i < count; ++i) text += "push.d 1\n";
        text += "loop:\ndup.d " + std::to_string(count - 1) + "\nb loop\n";
        boxes_.clear();
        ScriptValue result = ScriptValue::Real(-1);
        {
            Watchdog watchdog("a run of dup.d");
            result = Run(text, nullptr, ScriptValue::Real(-1));
        }
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0], "Stack overflow...|test_code");
        EXPECT_EQ(result.Kind(), KIND_REAL);
        EXPECT_EQ(result.real, -1.0);
        TakeError();
    }
}

}  // namespace
}  // namespace vmtest
