#pragma once
// The periodic update's share of one step behind a progress dialog (a scan, a save, a backup,
// a wipe): once per second of a steady clock it refreshes the dialog with the percentage and the
// seconds left of the worker's fraction; a tick between refreshes touches no window. When the
// worker has ended it closes the dialog, but never while a question opened above the dialog is
// on screen (its modal loop would be the one ended): then at the first tick after the question
// returned. GUI thread only.

#include "Application/ControllerProgress.h"

class DialogProgress;

class ProgressStep
{
public:
    explicit ProgressStep(Application::ProgressClock::Source source = &std::chrono::steady_clock::now);

    /// A step starts now behind the dialog (null: a step without dialog).
    void begin(DialogProgress* dialog);
    /// One tick while the worker runs: answers whether the dialog was refreshed. A scan passes
    /// the blocks it could not read so far, which the dialog shows once there are any.
    bool refresh(double fraction, uint64_t unreadableBlocks = 0);
    /// One tick after the worker ended: closes the dialog when it can; answers whether the step
    /// is over (the dialog closed, or there was none). Call it at every tick until it is.
    bool end();
    /// The step has a question: the dialog's modal run ends with DialogProgress::kQuestionCode
    /// so that the flow can ask it; the dialog stays the step's. Answers whether it ended.
    bool endForQuestion();
    /// The step is over without its dialog's help (the flow ended it).
    void clear() { FDialog = nullptr; }
    [[nodiscard]] DialogProgress* dialog() const { return FDialog; }
    [[nodiscard]] const Application::ProgressClock& clock() const { return FClock; }

private:
    Application::ProgressClock FClock;
    DialogProgress* FDialog = nullptr;
};
