// What a stop asked for means to the thread doing the work: its calls are to give up inside a
// waker only, and the notice that the drive holds the stop back comes once.
#include "platform/stop_signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace tvr {
namespace {

TEST(StopWaker, StopAskedOnlyInsideAWakerWhoseStopIsSet) {
  std::atomic<int> outer_stop{0};
  std::atomic<int> inner_stop{SIGTERM};
  EXPECT_FALSE(StopAsked());
  {
    const StopWaker outer(outer_stop);
    EXPECT_FALSE(StopAsked());
    {
      const StopWaker inner(inner_stop);
      EXPECT_TRUE(StopAsked());
    }
    EXPECT_FALSE(StopAsked());  // the outer waker's stop again
    outer_stop = SIGINT;
    EXPECT_TRUE(StopAsked());
  }
  EXPECT_FALSE(StopAsked());
}

TEST(SlowStop, SaysOnceAndOnlyAfterTheStopHasWaited) {
  std::atomic<int> stop{0};
  SlowStop at_once(stop, std::chrono::milliseconds(0));
  SlowStop in_an_hour(stop, std::chrono::hours(1));
  EXPECT_FALSE(at_once.Due());  // no stop asked for
  EXPECT_FALSE(at_once.Due());
  stop = SIGHUP;
  EXPECT_TRUE(at_once.Due());
  EXPECT_FALSE(at_once.Due());  // said once
  EXPECT_FALSE(in_an_hour.Due());
  EXPECT_FALSE(in_an_hour.Due());
}

}  // namespace
}  // namespace tvr
