// The figures of a progress refresh: percentage and seconds left from the fraction and the
// elapsed time, and the once-per-second refresh on a steady clock.

#include "Application/ControllerProgress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

using namespace std::chrono_literals;
using Application::ProgressClock;
using Application::progressFigures;

TEST(ControllerProgress, FiguresFromFractionAndElapsedTime)
{
    struct Case
    {
        double FFraction;
        std::chrono::milliseconds FElapsed;
        int FPercent;
        int FSecondsLeft;
    };
    const Case cases[] = {
        {0.00005, 30s, 0, -1},  // too little done to guess the rest
        {0.0001, 30s, 0, -1},
        {0.5, 60s, 50, 60},
        {0.25, 10s, 25, 30},
        {0.999, 999ms, 99, 0},  // truncated, not rounded
        {1.0, 60s, 100, 0},
        {1.4, 60s, 100, 0},  // overshoot: the bar stays full, no negative time
        {-0.2, 60s, 0, -1},
        {std::numeric_limits<double>::quiet_NaN(), 60s, 0, -1},
        {0.001, std::chrono::hours(24 * 365 * 100), 0, std::numeric_limits<int>::max()},  // capped
    };
    for (const Case& c : cases) {
        const auto figures = progressFigures(c.FFraction, c.FElapsed);
        EXPECT_EQ(figures.FPercent, c.FPercent) << c.FFraction;
        EXPECT_EQ(figures.FSecondsRemaining, c.FSecondsLeft) << c.FFraction;
    }
}

TEST(ControllerProgress, RefreshesOncePerSecondOnTheSteadyClock)
{
    auto now = std::chrono::steady_clock::time_point(1000s + 100ms);
    ProgressClock clock([&] { return now; });
    clock.start();
    EXPECT_TRUE(clock.refreshDue());  // the first tick of an operation
    now += 50ms;
    EXPECT_FALSE(clock.refreshDue());  // same second: the tick paints nothing
    now += 850ms;  // 1001.0 s
    EXPECT_TRUE(clock.refreshDue());
    now += 999ms;
    EXPECT_FALSE(clock.refreshDue());
    now += 60s;
    EXPECT_TRUE(clock.refreshDue());

    // Elapsed time and figures come from the same clock: 0.5 after 61 s left 61 s.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(clock.elapsed()), 61899ms);
    EXPECT_EQ(clock.figures(0.5).FSecondsRemaining, 61);
}

TEST(ControllerProgress, AClockGoingBackGivesZeroElapsedInsteadOfWrappingRound)
{
    // The system clock may be set back by an hour during a scan; the steady clock does not move
    // back, and a source that did must not turn into an elapsed time of 584,000 years.
    auto now = std::chrono::steady_clock::time_point(10h);
    ProgressClock clock([&] { return now; });
    clock.start();
    now -= 1h;
    EXPECT_EQ(clock.elapsed(), std::chrono::steady_clock::duration::zero());
    const auto figures = clock.figures(0.5);
    EXPECT_EQ(figures.FPercent, 50);
    EXPECT_EQ(figures.FSecondsRemaining, 0);
    EXPECT_TRUE(clock.refreshDue());
}

// What a refresh shows: no figure at first (not "0 s left"), then one that follows the
// rate without swinging when one stretch of the device reads much faster or slower.
TEST(ControllerProgress, TheTimeLeftWaitsForAnEstimateAndIsSmoothed)
{
    auto now = std::chrono::steady_clock::time_point(100s);
    ProgressClock clock([&] { return now; });
    clock.start();
    EXPECT_EQ(clock.nextFigures(0.0).FSecondsRemaining, -1);
    now += 2s;
    EXPECT_EQ(clock.nextFigures(0.02).FSecondsRemaining, -1) << "too early to say";
    now += 8s;  // 10 s for 10 %: 90 s left
    EXPECT_EQ(clock.nextFigures(0.10).FSecondsRemaining, 90);
    // One second in which 20 % more was read (blank space goes fast): a raw estimate of 27 s,
    // but the figure moves only part of the way from the 89 s the last one counted down to.
    now += 1s;
    const int afterBurst = clock.nextFigures(0.30).FSecondsRemaining;
    EXPECT_GT(afterBurst, 60);
    EXPECT_LT(afterBurst, 89);
    // A steady rate again: the figure keeps falling, second by second, and settles on it.
    int previous = afterBurst;
    for (int second = 1; second <= 30; ++second) {
        now += 1s;
        const int left = clock.nextFigures(0.30 + 0.01 * second).FSecondsRemaining;
        EXPECT_LE(left, previous + 1) << second;
        previous = left;
    }
    const double rawLeft = 41.0 / 0.60 - 41.0;
    EXPECT_NEAR(previous, rawLeft, 5.0);
    // Done: no time left, whatever the smoothing held.
    now += 1s;
    EXPECT_EQ(clock.nextFigures(1.0).FSecondsRemaining, 0);
    // A new operation starts without an estimate.
    clock.start();
    EXPECT_EQ(clock.nextFigures(0.5).FSecondsRemaining, -1);
}

TEST(ControllerProgress, TheDefaultSourceIsTheSteadyClock)
{
    ProgressClock clock;
    clock.start();
    const auto elapsed = clock.elapsed();
    EXPECT_GE(elapsed, std::chrono::steady_clock::duration::zero());
    EXPECT_LT(elapsed, 10s);
}
