/*
 * Runs one engine scan on its own thread and acts as the engine's event handler while it lasts.
 * The engine's callbacks update the figures under FProgressLock and turn found files into events
 * in FEvents, which a reader must keep emptying. A pause, a full scratch folder or denied access
 * holds the callbacks in waitWhileHeld until resume or an end of the scan. Each FileWriter is lent
 * to the engine as a raw pointer and taken back when its file is completed or canceled.
 */
#include "QMApp/ScanThread.h"

#include "FileInf/FileInformation.h"
#include "FileInf/FileTypeIdentification.h"
#include "Files/File.h"
#include "Log/Log.h"
#include "QM/Quillmark.h"
#include "QM/RecoverableFile.h"
#include "QMApp/FileWriter.h"
#include "QMApp/WorkDirectories.h"
#include "Threads/Lock.h"

#include <chrono>
#include <thread>

namespace QMApp
{

ScanThread::ScanThread(QM::Quillmark* engine, std::string deviceIdentifier, WorkDirectories& workDirectories)
    : FEngine(engine), FDeviceIdentifier(std::move(deviceIdentifier)), FWorkDirectories(workDirectories)
{
}

ScanThread::~ScanThread()
{
    // Stop and cancel are both set before the draining below, so a callback held by a pause or a
    // full folder can leave its wait and the thread can end.
    requestStop();
    FCanceled = true;
    if (FEngine)
        (void)FEngine->cancelScan();
    // A scan thread blocked on a full ring goes on once entries are taken.
    while (isRunning())
        delete FEvents.tryTake(50);
    while (ScanThreadEvent* event = FEvents.tryTake())
        delete event;
}

void ScanThread::describe(Log::ObjectDescriber& describer) const
{
    const Progress figures = progress();
    describer.field("CurrentProgress", figures.FCurrentProgress);
    describer.field("BPSNow", figures.FBPSNow);
    describer.field("BPSTotal", figures.FBPSTotal);
    describer.field("CurrentSector", figures.FCurrentSector);
    describer.field("ErrorBlocks", figures.FErrorBlocks);
    describer.field("Result", figures.FResult);
    describer.field("Paused", FPaused.load());
    describer.field("SpaceSuspended", FSpaceSuspended.load());
    describer.field("AccessSuspended", FAccessSuspended.load());
    describer.field("Canceled", FCanceled.load());
}

ScanThread::Progress ScanThread::progress() const
{
    // Copied under one lock, so the figures belong together.
    Threads::Lock lock(FProgressLock);
    Progress figures;
    figures.FResult = FResult;
    figures.FCurrentProgress = FCurrentProgress;
    figures.FBPSNow = FBPSNow;
    figures.FBPSTotal = FBPSTotal;
    figures.FCurrentSector = FCurrentSector;
    figures.FErrorBlocks = FErrorBlocks;
    figures.FBlocksRead = FBlocksRead;
    return figures;
}

int ScanThread::execute()
{
    setName("ScanThread");
    QM::Device* device = nullptr;
    if (FEngine) {
        const char* id = FDeviceIdentifier.c_str();
        // The identifier may name a partition, a whole disk or an image; the first kind that knows
        // it wins.
        device = FEngine->findLogicalDevice(id);
        if (!device)
            device = FEngine->findPhysicalDevice(id);
        if (!device)
            device = FEngine->findVirtualDevice(id);
    }
    // Also reached without an engine. The failure is told through FResult, not the thread's return
    // value.
    if (!device) {
        Threads::Lock lock(FProgressLock);
        FResult = ErrorCodes::resNotFound;
        return 0;
    }
    {
        // Whatever the controller did before: no work file lands on the device being read.
        Threads::Lock lock(FWorkDirectories.lock());
        FWorkDirectories.switchOffVolumesOn(*device);
    }
    FEngine->setEventHandler(this);
    const ErrorCodes::EResult result = FEngine->scan(device);
    // The engine must not keep a pointer to this handler once the scan is over.
    FEngine->setEventHandler(nullptr);
    Threads::Lock lock(FProgressLock);
    FResult = result;
    return 0;
}

void ScanThread::pause()
{
    Threads::Lock lock(FStateLock);
    FPaused = true;
}

// One call answers a pause and both kinds of suspension. If the cause remains, the next failed
// attempt suspends the scan again.
void ScanThread::resume()
{
    Threads::Lock lock(FStateLock);
    FPaused = false;
    FSpaceSuspended = false;
    FAccessSuspended = false;
}

void ScanThread::cancel()
{
    if (FEngine)
        (void)FEngine->cancelScan();
    FCanceled = true;
}

// Returns true when work may go on and false when the scan has to end. It polls every kWaitStepMs
// and sleeps outside FStateLock, so pause and resume can get in.
bool ScanThread::waitWhileHeld()
{
    for (;;) {
        {
            Threads::Lock lock(FStateLock);
            // A cancel ends every wait, also a pause: the scan must be able to wind down.
            if (mustEnd())
                return false;
            if (!FPaused.load() && !FSpaceSuspended.load() && !FAccessSuspended.load())
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
    }
}

// Called by a FileWriter in the middle of a write. True makes it try the unwritten rest again,
// false makes the write fail.
bool ScanThread::waitForSpace(const std::string& workFile)
{
    {
        // What the question names: the work folder that ran full.
        Threads::Lock lock(FWorkDirectories.lock());
        FWorkDirectories.noteFull(workFile);
    }
    FSpaceSuspended = true;
    KX_LOG_THIS(Log::llWarning) << "Scratch space ran out; waiting";
    return waitWhileHeld();
}

bool ScanThread::handleProgress(uint64_t current, uint64_t end, uint64_t bytesPerSecond,
                                uint64_t averageBytesPerSecond)
{
    (void)waitWhileHeld();
    {
        Threads::Lock lock(FProgressLock);
        // An end of 0 would divide by zero and shows as no progress; 50 of 200 gives 0.25.
        FCurrentProgress = end == 0 ? 0.0f : static_cast<float>(static_cast<double>(current) / static_cast<double>(end));
        FBPSNow = bytesPerSecond;
        FBPSTotal = averageBytesPerSecond;
    }
    // Judged by the stop request alone, not by the outcome of the wait above.
    return !isStopRequested();
}

bool ScanThread::handleDefect(uint64_t firstBlock, uint32_t blockCount)
{
    (void)firstBlock;
    (void)waitWhileHeld();
    {
        Threads::Lock lock(FProgressLock);
        FErrorBlocks += blockCount;
    }
    return !isStopRequested();
}

bool ScanThread::handleReadCompleted(uint64_t firstBlock, uint32_t blockCount)
{
    (void)waitWhileHeld();
    {
        Threads::Lock lock(FProgressLock);
        // Points behind the range just read: first block 100 and 8 blocks give 108, while the
        // count of blocks read grows by 8.
        FCurrentSector = firstBlock + blockCount;
        FBlocksRead += blockCount;
    }
    return !isStopRequested();
}

// Creates the work file for a found file and announces it. A failed creation suspends the scan,
// and the loop tries again after resume; it ends without a writer when the scan must end.
bool ScanThread::handleFileRecoverableEvent(const QM::RecoverableFile& file, QM::FileWriter*& writer)
{
    writer = nullptr;
    std::unique_ptr<Files::File> workFile;
    for (;;) {
        if (!waitWhileHeld())
            return false;
        ErrorCodes::EResult result = ErrorCodes::resOK;
        {
            // Held for the creation alone. The wait for the user happens without it, so the work
            // folders can be changed meanwhile.
            Threads::Lock lock(FWorkDirectories.lock());
            // Reserve what will be written, never the size a directory entry claims.
            workFile = FWorkDirectories.createFile(file.getRecoverableSize(), result);
        }
        if (workFile)
            break;
        if (result == ErrorCodes::resOutOfSpace) {
            FSpaceSuspended = true;
        } else {
            FAccessSuspended = true;
            if (result != ErrorCodes::resAccessDenied) {
                KX_LOG_THIS(Log::llError) << "Could not create work file: " << result;
            }
        }
    }
    // Taken before the file is moved into the writer. The callback keeps its own copy and also
    // uses this object, which therefore has to outlive the writer.
    const std::string workFileName = workFile->getFileName();
    auto fileWriter =
        std::make_unique<FileWriter>(std::move(workFile), [this, workFileName] { return waitForSpace(workFileName); });
    ScanThreadEventFileRecoverable* event = nullptr;
    if (file.isContent()) {
        auto content = new ScanThreadEventFileRecoverableContent;
        content->FFileType = file.getFileType();
        event = content;
    } else {
        auto fileSystem = new ScanThreadEventFileRecoverableFileSystem;
        fileSystem->FFileSystem = file.getFileSystemName() ? file.getFileSystemName() : "";
        fileSystem->FPath = file.getPath();
        fileSystem->FDeleted = file.isDeleted();
        event = fileSystem;
    }
    event->FName = file.getName();
    // This is the size the file claims, which may differ from the recoverable size reserved above.
    event->FSize = file.getSize();
    event->FWorkFileName = fileWriter->getFileName();
    FEvents.push(event);
    // Ownership passes to the engine until handleRecoveryCompleted or handleRecoveryCanceled wraps
    // the pointer again.
    writer = fileWriter.release();
    return true;
}

bool ScanThread::handleRecoveryCompleted(const QM::RecoverableFile& file, QM::FileWriter* writer)
{
    std::unique_ptr<FileWriter> owned(static_cast<FileWriter*>(writer));
    // After a cancel without a stop request, a completed file is still delivered. With a stop
    // request the writer goes out of scope and deletes its work file.
    if (!waitWhileHeld() && isStopRequested())
        return false;
    // Once the file is taken, the writer's destructor has nothing left to delete. Its stored file
    // name stays readable for the event.
    std::unique_ptr<Files::File> workFile = owned->takeFile();
    std::unique_ptr<FileInf::FileInformation> information;
    if (workFile)
        information = FileInf::getFileInformation(*workFile);
    else
        information = std::make_unique<FileInf::FileInformation>();
    FEvents.push(new ScanThreadEventFileRecoveryCompleted(std::move(workFile), std::move(information),
                                                          owned->getFileName(), file.isPartial()));
    return true;
}

bool ScanThread::handleRecoveryCanceled(const QM::RecoverableFile& file, QM::FileWriter* writer)
{
    (void)file;
    std::unique_ptr<FileWriter> owned(static_cast<FileWriter*>(writer));
    (void)waitWhileHeld();
    FEvents.push(new ScanThreadEventFileRecoveryCanceled(owned->getFileName()));
    // The writer deletes its work file as it goes.
    return true;
}

}  // namespace QMApp
