/*
 * Lets one process per identifier count as the first instance, decided by an exclusive file lock
 * in a private runtime folder. The constructor derives the lock and signal paths, takes the lock
 * and, if that succeeds, opens a FIFO to listen on. Later instances wake the first through that
 * FIFO and can read the note it keeps with the lock; the first has to call poll to notice a
 * signal.
 */
#include "Utils/SingleInstance.h"

#include "Log/Log.h"
#include "Platform/Errno.h"
#include "Platform/File.h"
#include "Platform/InstanceGuard.h"

#include <cctype>

namespace Utils
{

// Keeps separators and points out of the paths. "My App-2" becomes "My App2", so identifiers that
// differ in dropped characters alone share one lock.
std::string SingleInstance::reduceIdentifier(const std::string& identifier)
{
    std::string reduced;
    for (char c : identifier) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes of the ASCII range only: a UTF-8 sequence is dropped as a whole.
        if (byte < 0x80 && (std::isalnum(byte) || c == ' '))
            reduced += c;
    }
    return reduced;
}

SingleInstance::SingleInstance(const std::string& identifier)
{
    const std::string folder = Platform::privateRuntimeDirectory();
    if (folder.empty()) {
        KX_LOG_THIS(Log::llWarning) << "No private runtime folder for the instance lock";
        return;
    }
    const std::string reduced = reduceIdentifier(identifier);
    // Both paths are set before the lock is tried, because a later instance needs them to signal
    // and to read the note.
    FEventPath = folder + "/ZVSIE_" + reduced;
    FLockPath = folder + "/ZVSIM_" + reduced;
    const int error = Platform::lockFileExclusive(FLockPath, FLock);
    if (error != 0) {
        // EWOULDBLOCK means that another instance holds the lock, the normal case for a later one,
        // so it is not logged.
        if (error != EWOULDBLOCK) {
            KX_LOG_THIS(Log::llWarning) << "Could not take the instance lock: "
                                        << Platform::errnoText(error);
        }
        return;
    }
    FFirst = true;
    // Without the FIFO this still counts as the first instance, but poll does nothing.
    if (const int fifo = Platform::openFifoReader(FEventPath, FEvent); fifo != 0) {
        KX_LOG_THIS(Log::llWarning) << "Could not open the instance signal: "
                                    << Platform::errnoText(fifo);
    }
}

SingleInstance::~SingleInstance()
{
    // The signal goes while the lock is still held, so no later first instance loses its own.
    if (FFirst && FEvent.isOpen())
        (void)Platform::removeFile(FEventPath);
    FEvent.reset();
    FLock.reset();
}

void SingleInstance::poll()
{
    if (!FFirst || !FEvent.isOpen())
        return;
    if (Platform::drainFifo(FEvent))
        signalReceived();
}

void SingleInstance::signalFirstInstance()
{
    if (FFirst || FEventPath.empty())
        return;
    // ENXIO: the first instance has not opened its signal (yet); nothing to wake.
    (void)Platform::signalFifo(FEventPath);
}

void SingleInstance::publishNote(const std::string& note)
{
    if (!FFirst || !FLock.isOpen())
        return;
    if (const int error = Platform::writeLockNote(FLock, note.substr(0, kNoteBytes)); error != 0) {
        KX_LOG_THIS(Log::llWarning) << "Could not write the instance note: " << Platform::errnoText(error);
    }
}

std::string SingleInstance::firstInstanceNote() const
{
    if (FFirst || FLockPath.empty())
        return {};
    return Platform::readLockNote(FLockPath, kNoteBytes);
}

bool SingleInstance::signalFirstInstanceAndWait(int waitMS)
{
    if (FFirst || FEventPath.empty())
        return false;
    const int error = Platform::signalFifoAndWait(FEventPath, waitMS);
    if (error != 0) {
        KX_LOG_THIS(Log::llWarning) << "The first instance did not take the signal: " << Platform::errnoText(error);
    }
    return error == 0;
}

}  // namespace Utils
