#pragma once
// Detecting that another process with the same identifier runs, and waking it.

#include "Platform/FileDescriptor.h"

#include <cstddef>
#include <string>

namespace Utils
{

/// The first process to construct a guard for an identifier is the first instance until
/// it destroys the guard or ends (also when it is killed). A later process learns that it
/// is not the first and may signal the first, whose poll() then calls signalReceived().
/// The identifier is reduced to its letters, digits and spaces; the lock is the file
/// "ZVSIM_" + reduced identifier and the signal the FIFO "ZVSIE_" + reduced identifier, in
/// the user's private runtime folder, so instances of different users never meet.
/// One thread uses a guard.
class SingleInstance
{
public:
    explicit SingleInstance(const std::string& identifier);
    virtual ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    /// Called by poll() on the first instance once per batch of signals.
    virtual void signalReceived() = 0;

    /// True when this process holds the lock. A guard that could not be set up at all is
    /// not the first.
    [[nodiscard]] bool isFirstInstance() const { return FFirst; }
    /// First instance only: calls signalReceived() once when signals arrived since the last
    /// poll (several count as one).
    void poll();
    /// Not the first instance only: wakes the first instance.
    void signalFirstInstance();
    /// The same, then waits up to waitMS until the first instance has taken the signal (its
    /// poll() ran): false when it did not answer in time.
    [[nodiscard]] bool signalFirstInstanceAndWait(int waitMS);

    /// The longest note kept in the lock file.
    static constexpr size_t kNoteBytes = 4096;
    /// First instance only: leaves a short text in the lock file for later processes (where
    /// this instance runs), replacing the last one; cut to kNoteBytes.
    void publishNote(const std::string& note);
    /// Not the first instance only: what the first instance published; empty when it left
    /// nothing (yet).
    [[nodiscard]] std::string firstInstanceNote() const;

    /// The identifier as it appears in the names: letters, digits and spaces.
    static std::string reduceIdentifier(const std::string& identifier);

private:
    Platform::FileDescriptor FLock;
    Platform::FileDescriptor FEvent;
    std::string FEventPath;
    std::string FLockPath;
    bool FFirst = false;
};

}  // namespace Utils
