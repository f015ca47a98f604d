/*
 * Feeds a progress dialog at its clock's pace: begin() attaches the dialog, refresh() passes
 * figures on when due, end() detaches it.
 */
#include "UI/ProgressStep.h"

#include "UI/DialogProgress.h"

ProgressStep::ProgressStep(Application::ProgressClock::Source source) : FClock(std::move(source)) {}

void ProgressStep::begin(DialogProgress* dialog)
{
    FDialog = dialog;
    FClock.start();
}

bool ProgressStep::refresh(double fraction, uint64_t unreadableBlocks)
{
    if (!FClock.refreshDue())
        return false;
    if (FDialog == nullptr)
        return false;
    const Application::ProgressFigures figures = FClock.nextFigures(fraction);
    FDialog->updateProgress(figures.FPercent, figures.FSecondsRemaining, unreadableBlocks);
    return true;
}

bool ProgressStep::end()
{
    if (FDialog == nullptr)
        return true;
    if (!FDialog->finish())
        return false;
    // Reached only when finish() succeeds; otherwise the dialog stays attached and end() can be
    // tried again.
    FDialog = nullptr;
    return true;
}

// FDialog is kept, so end() is still needed afterwards.
bool ProgressStep::endForQuestion() { return FDialog != nullptr && FDialog->finish(DialogProgress::kQuestionCode); }
