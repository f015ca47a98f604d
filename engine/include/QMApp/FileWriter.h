#pragma once
// The sink into which the engine's writer thread pours one found file: its work file.

#include "QM/FileWriter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Files
{
class File;
}

namespace QMApp
{

/// Owns the open work file that the scratch space created for one found file. The writer thread
/// calls write, then abort or finish; the scan thread then takes the file out (complete) or
/// destroys the writer, which deletes a work file it still holds.
class FileWriter final : public QM::FileWriter
{
public:
    /// Asked on the writer thread when the work file's file system is full: true once space may
    /// be there again (the same bytes are written again), false to give the file up.
    using SpaceWait = std::function<bool()>;

    /// Takes the open file, records its path and length, and writes from offset 0 on.
    explicit FileWriter(std::unique_ptr<Files::File> workFile, SpaceWait waitForSpace = {});
    /// Runs abort: a work file still held is deleted.
    ~FileWriter() override;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    /// Appends the bytes. A full file system (ENOSPC, EDQUOT) asks the space wait and writes the
    /// same bytes again while it answers true. False without a file, or when bytes are lost.
    [[nodiscard]] bool write(const uint8_t* data, uint32_t count) override;
    /// Closes and deletes the work file; the writer then holds none.
    void abort() override;
    /// Cuts the work file to the bytes written (its space was reserved for the announced size);
    /// the file stays open and held.
    void finish() override;

    /// Hands the work file over; the writer then holds none.
    [[nodiscard]] std::unique_ptr<Files::File> takeFile();
    [[nodiscard]] bool holdsFile() const { return FWorkFile != nullptr; }
    [[nodiscard]] const std::string& getFileName() const { return FFileName; }
    /// The work file's length when the writer was made.
    [[nodiscard]] uint64_t getSize() const { return FSize; }
    [[nodiscard]] uint64_t getBytesWritten() const { return FBytesWritten; }

private:
    std::unique_ptr<Files::File> FWorkFile;
    std::string FFileName;
    uint64_t FSize = 0;
    uint64_t FBytesWritten = 0;
    SpaceWait FWaitForSpace;
};

}  // namespace QMApp
