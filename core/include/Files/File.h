#pragma once
// A file on disk, read and written through the stream interfaces.

#include "Platform/File.h"
#include "Platform/FileDescriptor.h"
#include "Utils/RandomAccessStream.h"

#include <cstdint>
#include <string>

namespace Files
{

/// A named file that is opened or created explicitly. Constructing one never touches the
/// disk; destroying it closes the file without flushing. Every operation records the errno
/// of its outcome (0 after success) for lastError(); Platform::resultFromErrno maps it.
/// One object serves one thread at a time.
class File : public Utils::RandomAccessStream
{
public:
    explicit File(const std::string& path);
    explicit File(const std::wstring& path);
    ~File() override;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    /// Opens an existing file, for reading or for reading and writing, at position 0.
    /// Refused with EINVAL while a file is open. Other programs may use the file meanwhile.
    [[nodiscard]] bool open(bool forWriting);
    /// Opens an existing regular file or block device for reading, without waiting on
    /// anything: a folder fails with EISDIR, a FIFO, socket or character device with ENXIO.
    [[nodiscard]] bool openMedia();
    /// Creates the file for reading and writing. Exclusive: a new file only; a name that is
    /// taken fails with EEXIST and the existing file stays untouched. Not exclusive: an
    /// existing file is emptied. Refused with EINVAL while a file is open.
    [[nodiscard]] bool create(bool exclusive);
    /// Creates a new file that only its owner may read and write (0600), for reading and
    /// writing. A name that is taken, also by a symbolic link, fails (EEXIST, ELOOP) and the
    /// entry stays untouched. Refused with EINVAL while a file is open.
    [[nodiscard]] bool createPrivate();
    /// Deletes the file at the path; refused with EINVAL while this object has it open.
    bool remove();
    /// Closes the file; ENOENT when none was open.
    void close();
    /// Writes buffered data through to the device; the outcome is not recorded.
    void flush();
    [[nodiscard]] bool isOpen() const { return FHandle.isOpen(); }
    /// The open descriptor (-1 when none), for the platform calls this class does not wrap;
    /// it stays owned by the object.
    [[nodiscard]] int descriptor() const { return FHandle.get(); }
    /// The path as given (UTF-8).
    [[nodiscard]] std::string getFileName() const { return FPath; }

    /// Reads at the current position; fewer bytes than asked only at the end or on error.
    [[nodiscard]] uint32_t read(void* buffer, uint32_t count) override;
    /// Writes at the current position; EBADF when the file was opened for reading.
    [[nodiscard]] uint32_t write(const void* buffer, uint32_t count) override;
    /// True after create or open for writing; a failed write or close does not clear it.
    [[nodiscard]] bool canWrite() override { return FWritable; }
    [[nodiscard]] uint64_t position() override;
    [[nodiscard]] uint64_t size() override;
    /// Any position at or after 0 may be set, also past the end (a write there extends the
    /// file, leaving a hole that reads as zeros). A negative target or an unknown whence
    /// fails with EINVAL and keeps the position.
    uint64_t seek(int64_t offset, int whence) override;
    /// Cuts or extends the file; on success the position is the new size.
    [[nodiscard]] bool setSize(uint64_t size) override;
    [[nodiscard]] uint32_t lastError() override { return FLastError; }

private:
    bool requireOpen();
    /// Opens or creates the file in the mode at position 0; refused while one is open.
    bool openAs(Platform::EFileOpenMode mode);

    uint32_t FLastError = 0;
    bool FWritable = false;
    std::string FPath;
    Platform::FileDescriptor FHandle;
    uint64_t FPosition = 0;
};

}  // namespace Files
