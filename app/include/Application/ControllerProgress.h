#pragma once
// The figures a progress dialog shows while a long operation runs (scan, save, backup, wipe):
// the percentage and the seconds left, worked out from the worker's fraction done and the time
// since the operation started, and the moment of the next refresh (at most once per second).
//
// Time comes from a steady clock: a change of the system clock while a card is scanned must
// neither stop the refreshes nor make the elapsed time wrap round. No wx, so the sanitizer build
// tests it. GUI thread only.

#include <chrono>
#include <functional>

namespace Application
{

/// What the dialog shows for one refresh.
struct ProgressFigures
{
    /// The seconds left are not known yet: the dialog says it is estimating.
    static constexpr int kNoEstimate = -1;

    int FPercent = 0;  ///< 0 to 100
    int FSecondsRemaining = kNoEstimate;
};

/// Percentage (truncated, within 0 to 100) and seconds left (elapsed / fraction - elapsed,
/// truncated; kNoEstimate while the fraction is 0.0001 or less, or when it is not a number).
[[nodiscard]] ProgressFigures progressFigures(double fraction, std::chrono::steady_clock::duration elapsed);

/// The start of the running operation and the last refresh, on a steady clock.
class ProgressClock
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Source = std::function<TimePoint()>;

    /// Reads std::chrono::steady_clock; tests hand in a clock of their own.
    explicit ProgressClock(Source source = &std::chrono::steady_clock::now);

    /// The operation starts now.
    void start();
    /// True at most once per whole second of the clock: when the second differs from that of
    /// the last refresh (which it then becomes). Never reset, as a new operation's first
    /// refresh comes at the next second anyway.
    bool refreshDue();
    /// The figures of the fraction at this moment (elapsed time from start()).
    [[nodiscard]] ProgressFigures figures(double fraction) const;
    /// The figures a refresh shows: the seconds left only once kFirstEstimateAfter has passed
    /// (before, the rate is mostly the start-up's), then smoothed: the last shown figure,
    /// counted down by the time since, moves by kEstimateWeight towards the new figure, so one
    /// slow or fast stretch does not swing it from minutes to seconds.
    [[nodiscard]] ProgressFigures nextFigures(double fraction);

    static constexpr std::chrono::seconds kFirstEstimateAfter{5};
    static constexpr double kEstimateWeight = 0.2;
    [[nodiscard]] std::chrono::steady_clock::duration elapsed() const;

private:
    Source FSource;
    TimePoint FStart;
    /// Whole seconds of the clock at the last refresh; none before the first.
    long long FLastRefreshSecond = -1;
    /// The last seconds-left figure shown and when (seconds since start); negative for none.
    double FSmoothedRemaining = -1.0;
    double FSmoothedAt = 0.0;
};

}  // namespace Application
