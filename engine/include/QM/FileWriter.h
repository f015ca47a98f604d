#pragma once
// The sink for the bytes of one found file.

#include <cstdint>

namespace QM
{

/// Implemented by the scan's owner (a work file in the program). The writer thread calls
/// write for the file's bytes in order, then exactly one of abort or finish; all three run on
/// the writer thread. The engine never deletes a writer it was handed: the event handler
/// takes it back with handleRecoveryCompleted or handleRecoveryCanceled.
class FileWriter
{
public:
    virtual ~FileWriter() = default;
    /// True when every byte was taken.
    [[nodiscard]] virtual bool write(const uint8_t* data, uint32_t count) = 0;
    /// Writing failed or was cancelled.
    virtual void abort() = 0;
    /// Every byte the engine could copy was written. A file marked partial also ends here.
    virtual void finish() = 0;
};

}  // namespace QM
