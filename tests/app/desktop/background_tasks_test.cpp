// The background-task helper on its own: what a task hands back arrives on the window's thread,
// a cancelled task hands back nothing and is released from a wait, and the helper may go while a
// task still runs.
#include "app/desktop/background_tasks.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kestrium::app {
namespace {

// Runs the event loop until `condition` holds or five seconds have passed.
template <typename Condition>
bool processEventsUntil(Condition condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return condition();
}

// Waits, without running the event loop, until `flag` is raised or five seconds have passed.
bool waitFor(const std::atomic<bool>& flag) {
    for (int i = 0; i < 5000 && !flag; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag;
}

TEST(BackgroundTasks, ResultsAndPostsArriveOnTheWindowsThreadInOrder) {
    BackgroundTasks tasks;
    QThread* const windowThread = QThread::currentThread();
    std::atomic<bool> workOnWindowThread{true};
    std::vector<int> posted;
    std::vector<bool> postedOnWindowThread;
    bool done = false;
    bool doneOnWindowThread = false;
    tasks.start(
        [&](TaskControl& control) {
            workOnWindowThread = QThread::currentThread() == windowThread;
            for (int i = 0; i < 3; ++i) {
                control.post([&, i] {
                    posted.push_back(i);
                    postedOnWindowThread.push_back(QThread::currentThread() == windowThread);
                });
            }
        },
        [&](std::exception_ptr failure) {
            EXPECT_FALSE(failure);
            done = true;
            doneOnWindowThread = QThread::currentThread() == windowThread;
            // The posts made before the work returned have all run.
            EXPECT_EQ(posted.size(), 3u);
        });
    EXPECT_TRUE(tasks.running());
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    EXPECT_FALSE(workOnWindowThread);
    EXPECT_TRUE(doneOnWindowThread);
    EXPECT_EQ(posted, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(postedOnWindowThread, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(tasks.running());
}

TEST(BackgroundTasks, WhatTheWorkThrowsReachesItsDone) {
    BackgroundTasks tasks;
    std::vector<QString> failures;
    tasks.start([](TaskControl&) { throw std::runtime_error("cannot read 'a.xlsx'"); },
                [&](std::exception_ptr failure) { failures.push_back(failureText(failure)); });
    tasks.start([](TaskControl&) { throw std::bad_alloc(); },
                [&](std::exception_ptr failure) { failures.push_back(failureText(failure)); });
    ASSERT_TRUE(processEventsUntil([&] { return failures.size() == 2; }));
    std::sort(failures.begin(), failures.end());
    EXPECT_EQ(failures, (std::vector<QString>{"Out of memory", "cannot read 'a.xlsx'"}));
}

TEST(BackgroundTasks, CallAndWaitRunsOnTheWindowsThreadBeforeTheWorkGoesOn) {
    BackgroundTasks tasks;
    QThread* const windowThread = QThread::currentThread();
    std::vector<int> order;  // touched on the window's thread, or by the work while it waits
    std::atomic<int> afterAnswer{0};
    bool done = false;
    tasks.start(
        [&](TaskControl& control) {
            // Two threads of one task report at once: they take turns, each waiting for its own.
            std::thread other([&] {
                EXPECT_TRUE(control.callAndWait([&] { order.push_back(1); }));
                ++afterAnswer;
            });
            EXPECT_TRUE(control.callAndWait([&] {
                EXPECT_EQ(QThread::currentThread(), windowThread);
                order.push_back(2);
            }));
            ++afterAnswer;
            other.join();
        },
        [&](std::exception_ptr) { done = true; });
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    EXPECT_EQ(afterAnswer, 2);
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(BackgroundTasks, CancelledTaskStopsReleasesItsWaitAndHandsBackNothing) {
    BackgroundTasks tasks;
    std::atomic<bool> waiting{false};
    std::atomic<bool> released{false};
    std::atomic<bool> answered{true};
    std::atomic<bool> sawFlag{false};
    bool delivered = false;
    tasks.start(
        [&](TaskControl& control) {
            waiting = true;
            // No event loop runs until after the cancel: only the cancel can release this.
            answered = control.callAndWait([&] { delivered = true; });
            released = true;
            while (!control.cancelled()) std::this_thread::yield();
            sawFlag = true;
            control.post([&] { delivered = true; });
        },
        [&](std::exception_ptr) { delivered = true; });
    ASSERT_TRUE(waitFor(waiting));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(released);
    tasks.cancel();
    ASSERT_TRUE(waitFor(released));
    EXPECT_FALSE(answered);
    tasks.wait();
    EXPECT_TRUE(sawFlag);
    EXPECT_FALSE(tasks.running());
    // The queued report, the post after the cancel and the result are all dropped.
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);

    // The helper takes new work after a cancel.
    bool done = false;
    tasks.start([](TaskControl&) {}, [&](std::exception_ptr) { done = true; });
    EXPECT_TRUE(processEventsUntil([&] { return done; }));
}

TEST(BackgroundTasks, HelperDestroyedWhileATaskRunsWaitsForItAndDeliversNothing) {
    auto delivered = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    {
        BackgroundTasks tasks;
        // One task looks at its flag; one does not and simply runs to its end.
        tasks.start(
            [&, delivered](TaskControl& control) {
                started = true;
                control.post([delivered] { ++*delivered; });
                while (!control.cancelled()) std::this_thread::yield();
            },
            [delivered](std::exception_ptr) { ++*delivered; });
        tasks.start(
            [&](TaskControl&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                finished = true;
            },
            [delivered](std::exception_ptr) { ++*delivered; });
        ASSERT_TRUE(waitFor(started));
    }
    EXPECT_TRUE(finished);
    // Calls queued before the helper went are dropped with it.
    QCoreApplication::processEvents();
    EXPECT_EQ(*delivered, 0);
}

}  // namespace
}  // namespace kestrium::app
