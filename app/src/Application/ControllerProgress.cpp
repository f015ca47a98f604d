/*
 * Turns a fraction of finished work and the elapsed time into a percentage and an estimate of the
 * seconds left. progressFigures does the stateless arithmetic; ProgressClock supplies the time
 * since start() and, in nextFigures, smooths the estimate from call to call. The smoothing state
 * belongs to one run, so start() has to be called before the clock is used for another. figures()
 * leaves that state alone, while nextFigures() advances it.
 */
#include "Application/ControllerProgress.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Application
{

ProgressFigures progressFigures(double fraction, std::chrono::steady_clock::duration elapsed)
{
    ProgressFigures figures;
    // NaN and infinity are turned away before the cast to int, which would be undefined for NaN.
    if (!std::isfinite(fraction))
        return figures;
    // A worker that overshoots (140 %) or reports garbage below zero still shows a sane bar.
    figures.FPercent = static_cast<int>(std::clamp(std::trunc(fraction * 100.0), 0.0, 100.0));
    if (fraction >= 1.0) {
        figures.FSecondsRemaining = 0;
        return figures;
    }
    const double seconds = std::max(0.0, std::chrono::duration<double>(elapsed).count());
    // Tiny fractions give no estimate, as the division would blow up. Otherwise 0.25 done after 30
    // s gives 30 / 0.25 - 30 = 90 s left.
    if (fraction > 0.0001) {
        const double left = seconds / fraction - seconds;
        figures.FSecondsRemaining = static_cast<int>(std::clamp(std::trunc(left), 0.0, double(INT_MAX)));
    }
    return figures;
}

// FStart is initialized by calling FSource, so FSource must be declared before it in the class.
ProgressClock::ProgressClock(Source source) : FSource(std::move(source)), FStart(FSource()) {}

void ProgressClock::start()
{
    FStart = FSource();
    // A negative value means that nothing has been smoothed yet; the next usable estimate is then
    // taken over as it is.
    FSmoothedRemaining = -1.0;
    FSmoothedAt = 0.0;
}

// Returns true when the clock's whole second differs from that of the last refresh, which is not a
// full second of waiting: calls at 4.9 s and 5.0 s are both due.
bool ProgressClock::refreshDue()
{
    const long long second =
        std::chrono::duration_cast<std::chrono::seconds>(FSource().time_since_epoch()).count();
    if (second == FLastRefreshSecond)
        return false;
    FLastRefreshSecond = second;
    return true;
}

std::chrono::steady_clock::duration ProgressClock::elapsed() const
{
    // A steady clock does not go back; a clock handed in by a test might.
    return std::max(FSource() - FStart, std::chrono::steady_clock::duration::zero());
}

ProgressFigures ProgressClock::figures(double fraction) const
{
    return progressFigures(fraction, elapsed());
}

ProgressFigures ProgressClock::nextFigures(double fraction)
{
    const std::chrono::steady_clock::duration sinceStart = elapsed();
    ProgressFigures shown = progressFigures(fraction, sinceStart);
    if (fraction >= 1.0)
        return shown;  // done: nothing left, whatever the smoothing held
    if (shown.FSecondsRemaining == ProgressFigures::kNoEstimate || sinceStart < kFirstEstimateAfter) {
        shown.FSecondsRemaining = ProgressFigures::kNoEstimate;
        return shown;
    }
    const double now = std::chrono::duration<double>(sinceStart).count();
    const double estimate = shown.FSecondsRemaining;
    if (FSmoothedRemaining < 0.0) {
        FSmoothedRemaining = estimate;
    } else {
        // The old value first counts down by the time passed, then moves part of the way to the
        // new estimate. With 100 s held, 2 s passed and an estimate of 108, the result is 98 +
        // kEstimateWeight * 10.
        const double countedDown = std::max(0.0, FSmoothedRemaining - (now - FSmoothedAt));
        FSmoothedRemaining = countedDown + kEstimateWeight * (estimate - countedDown);
    }
    FSmoothedAt = now;
    shown.FSecondsRemaining = static_cast<int>(std::clamp(std::trunc(FSmoothedRemaining), 0.0, double(INT_MAX)));
    return shown;
}

}  // namespace Application
