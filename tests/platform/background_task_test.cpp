// The background task: a cancel holds off until the step under way ends and
// no step begins after it; a task that goes away cancels and waits; a job
// that throws ends alone.

#include "platform/BackgroundTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

TEST(BackgroundTask, NoStepBeginsOnceCancelHasReturned)
{
    std::atomic<int> begun{0};
    std::atomic<int> ended{0};
    BackgroundTask task([&](BackgroundTask &self) {
        while (self.RunUnlessCancelled([&] {
            ++begun;
            std::this_thread::sleep_for(2ms); // a file being written
            ++ended;
        })) {
        }
    });
    while (begun.load() < 3)
        std::this_thread::sleep_for(1ms);
    task.Cancel();
    const int begunAtCancel = begun.load();
    EXPECT_EQ(ended.load(), begunAtCancel); // the step under way finished first
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(begun.load(), begunAtCancel);
    task.Wait();
    EXPECT_TRUE(task.Finished());
}

TEST(BackgroundTask, CancelReachesTheFetchFlag)
{
    std::atomic<bool> sawCancel{false};
    {
        BackgroundTask task([&](BackgroundTask &self) {
            const CancelFlag flag = self.cancelFlag();
            while (!flag->load())
                std::this_thread::sleep_for(1ms);
            sawCancel = true;
        });
        EXPECT_FALSE(task.Finished());
        // Going away cancels and waits.
    }
    EXPECT_TRUE(sawCancel.load());
}

TEST(BackgroundTask, GroupCancelsEveryTaskAndAThrowingJobEndsAlone)
{
    TaskGroup group;
    auto thrower = group.Start([](BackgroundTask &) { throw std::runtime_error("bad page"); });
    auto waiter = group.Start([](BackgroundTask &self) {
        while (!self.Cancelled())
            std::this_thread::sleep_for(1ms);
    });
    thrower->Wait();
    EXPECT_TRUE(thrower->Finished());
    EXPECT_TRUE(group.AnyRunning());
    const auto flag = waiter->sharedCancelFlag();
    group.CancelAll();
    group.WaitAll();
    EXPECT_FALSE(group.AnyRunning());
    EXPECT_TRUE(waiter->Finished());
    EXPECT_TRUE(flag->load());
}
