#include "Application/ControllerProgress.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Application
{

ProgressFigures progressFigures(double fraction, std::chrono::steady_clock::duration elapsed)
{
    ProgressFigures figures;
    if (!std::isfinite(fraction))
        return figures;
    // A worker that overshoots (140 %) or reports garbage below zero still shows a sane bar.
    figures.FPercent = static_cast<int>(std::clamp(std::trunc(fraction * 100.0), 0.0, 100.0));
    const double seconds = std::max(0.0, std::chrono::duration<double>(elapsed).count());
    if (fraction > 0.0001) {
        const double left = seconds / fraction - seconds;
        figures.FSecondsRemaining = static_cast<int>(std::clamp(std::trunc(left), 0.0, double(INT_MAX)));
    }
    return figures;
}

ProgressClock::ProgressClock(Source source) : FSource(std::move(source)), FStart(FSource()) {}

void ProgressClock::start()
{
    FStart = FSource();
}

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

}  // namespace Application
