#pragma once
// One engine scan of one device on a worker thread, its callbacks turned into events for the
// GUI thread.

#include "ErrorCodes/EResult.h"
#include "QM/EventHandler.h"
#include "QMApp/ScanThreadEvent.h"
#include "Threads/CriticalSection.h"
#include "Threads/EventQueue.h"
#include "Threads/Thread.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Log
{
class ObjectDescriber;
}
namespace QM
{
class Quillmark;
}

namespace QMApp
{

class WorkDirectories;

/// Created, started, paused, resumed, cancelled and deleted by the GUI thread, which takes the
/// events with a zero wait and reads the figures under the progress lock. Every found file gets
/// a work file from the scratch space handed in at construction; the callbacks wait in steps of
/// 100 ms while the scan is paused or waits for the user's answer about scratch space.
class ScanThread final : public Threads::Thread, public QM::EventHandler
{
public:
    static constexpr uint32_t kEventSlots = 32;
    static constexpr int kWaitStepMs = 100;

    /// The figures the progress dialog shows, read together under the progress lock.
    struct Progress
    {
        ErrorCodes::EResult FResult = ErrorCodes::resOK;
        float FCurrentProgress = 0;
        uint64_t FBPSNow = 0;
        uint64_t FBPSTotal = 0;
        uint64_t FCurrentSector = 0;
        uint32_t FErrorBlocks = 0;
        /// Blocks the scan read from the device so far (a block read twice counts twice).
        uint64_t FBlocksRead = 0;
    };

    /// Neither the engine nor the scratch space is owned; both outlive the thread.
    ScanThread(QM::Quillmark* engine, std::string deviceIdentifier, WorkDirectories& workDirectories);
    /// Stops the scan, takes and deletes the events a blocked scan thread still pushes while it
    /// is joined, then every event left (a completed event's work file goes with it).
    ~ScanThread() override;

    int execute() override;

    void pause();
    /// Clears the pause and both suspensions; a cancel stays.
    void resume();
    /// Cancels the engine's scan; from now on every found file is refused and every wait ends.
    void cancel();
    [[nodiscard]] bool isPaused() const { return FPaused.load(); }
    [[nodiscard]] bool isCanceled() const { return FCanceled.load(); }
    /// Waiting for scratch space (out-of-space question), and not cancelled.
    [[nodiscard]] bool isSpaceSuspended() const { return FSpaceSuspended.load() && !FCanceled.load(); }
    /// Waiting because a work file could not be created (access-denied question).
    [[nodiscard]] bool isAccessSuspended() const { return FAccessSuspended.load() && !FCanceled.load(); }

    [[nodiscard]] Progress progress() const;
    [[nodiscard]] Threads::CriticalSection& progressLock() const { return FProgressLock; }
    /// The oldest event, or null at once; the caller deletes it.
    [[nodiscard]] ScanThreadEvent* takeEvent() { return FEvents.tryTake(); }
    [[nodiscard]] const std::string& deviceIdentifier() const { return FDeviceIdentifier; }

    // --- QM::EventHandler (scan thread; defect and read reports also on the writer thread)
    bool handleProgress(uint64_t current, uint64_t end, uint64_t bytesPerSecond,
                        uint64_t averageBytesPerSecond) override;
    bool handleDefect(uint64_t firstBlock, uint32_t blockCount) override;
    bool handleReadCompleted(uint64_t firstBlock, uint32_t blockCount) override;
    bool handleFileRecoverableEvent(const QM::RecoverableFile& file, QM::FileWriter*& writer) override;
    bool handleRecoveryCompleted(const QM::RecoverableFile& file, QM::FileWriter* writer) override;
    bool handleRecoveryCanceled(const QM::RecoverableFile& file, QM::FileWriter* writer) override;

    /// CurrentProgress, BPSNow, BPSTotal, CurrentSector, ErrorBlocks, Result, Paused,
    /// SpaceSuspended, AccessSuspended, Canceled.
    void describe(Log::ObjectDescriber& describer) const;

private:
    /// Sleeps in 100 ms steps while paused or suspended; false once the scan must end (stop
    /// requested or cancelled).
    bool waitWhileHeld();
    /// Called by a work file's writer on the writer thread when its file system is full: notes
    /// the folder, sets the space suspension and waits for the answer. True on resume, false
    /// on cancel.
    bool waitForSpace(const std::string& workFile);
    bool mustEnd() const { return isStopRequested() || FCanceled.load(); }

    QM::Quillmark* FEngine;
    const std::string FDeviceIdentifier;
    WorkDirectories& FWorkDirectories;
    Threads::EventQueue<ScanThreadEvent> FEvents{kEventSlots};

    mutable Threads::CriticalSection FProgressLock;
    ErrorCodes::EResult FResult = ErrorCodes::resOK;
    float FCurrentProgress = 0;
    uint64_t FBPSNow = 0;
    uint64_t FBPSTotal = 0;
    uint64_t FCurrentSector = 0;
    uint32_t FErrorBlocks = 0;
    uint64_t FBlocksRead = 0;

    Threads::CriticalSection FStateLock;
    std::atomic<bool> FPaused{false};
    std::atomic<bool> FSpaceSuspended{false};
    std::atomic<bool> FAccessSuspended{false};
    std::atomic<bool> FCanceled{false};
};

}  // namespace QMApp
