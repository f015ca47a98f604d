#pragma once
// What the scan thread tells the GUI thread: found files, and how their writing ended. The scan
// thread creates each event; whoever takes it from the queue deletes it after handling.

#include "QM/EFileType.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Files
{
class File;
}
namespace FileInf
{
class FileInformation;
}

namespace QMApp
{

enum EScanThreadEventKind : int32_t
{
    steFileRecoverableContent = 0,
    steFileRecoverableFileSystem = 1,
    steFileRecoveryCanceled = 2,
    steFileRecoveryCompleted = 3,
};

class ScanThreadEvent
{
public:
    explicit ScanThreadEvent(int32_t kind) : FKind(kind) {}
    virtual ~ScanThreadEvent() = default;
    ScanThreadEvent(const ScanThreadEvent&) = delete;
    ScanThreadEvent& operator=(const ScanThreadEvent&) = delete;

    int32_t FKind;
};

/// A found file, announced before its bytes are written (kinds 0 and 1).
class ScanThreadEventFileRecoverable : public ScanThreadEvent
{
public:
    using ScanThreadEvent::ScanThreadEvent;

    std::string FName;          ///< UTF-8 from the found file; may be empty
    uint64_t FSize = 0;         ///< the size the source claims
    std::string FWorkFileName;  ///< the work file's path: the key of the file from now on
};

class ScanThreadEventFileRecoverableContent final : public ScanThreadEventFileRecoverable
{
public:
    ScanThreadEventFileRecoverableContent() : ScanThreadEventFileRecoverable(steFileRecoverableContent) {}

    QM::EFileType FFileType = FileInf::ftUnknown;
};

class ScanThreadEventFileRecoverableFileSystem final : public ScanThreadEventFileRecoverable
{
public:
    ScanThreadEventFileRecoverableFileSystem() : ScanThreadEventFileRecoverable(steFileRecoverableFileSystem) {}

    std::string FFileSystem;  ///< "FAT32", "ExFAT"...
    /// The folders above the file on the volume, each followed by "/", as read from the disk:
    /// not sanitised.
    std::string FPath;
    bool FDeleted = false;
};

/// The file's writing failed or was cancelled; its work file is already deleted.
class ScanThreadEventFileRecoveryCanceled final : public ScanThreadEvent
{
public:
    explicit ScanThreadEventFileRecoveryCanceled(std::string workFileName)
        : ScanThreadEvent(steFileRecoveryCanceled), FWorkFileName(std::move(workFileName))
    {
    }

    std::string FWorkFileName;
};

/// Every byte the engine could copy is in the work file.
class ScanThreadEventFileRecoveryCompleted final : public ScanThreadEvent
{
public:
    ScanThreadEventFileRecoveryCompleted(std::unique_ptr<Files::File> workFile,
                                         std::unique_ptr<FileInf::FileInformation> information,
                                         std::string workFileName, bool partial);
    /// Closes and deletes a work file that nobody took out.
    ~ScanThreadEventFileRecoveryCompleted() override;

    std::unique_ptr<Files::File> FWorkFile;
    std::unique_ptr<FileInf::FileInformation> FFileInformation;
    std::string FWorkFileName;
    /// Some of the file's bytes were missing or unreadable: the work file holds what could be
    /// read and must not be passed off as the whole file.
    bool FPartial = false;
};

}  // namespace QMApp
