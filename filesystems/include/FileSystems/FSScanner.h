#pragma once
// The interface of a directory-tree scanner: the volume analyzer serves every scanner the
// sectors it asks for in ascending order, and at the end of the run the scanner links what it
// found into its volume.
//
// A scanner is a view of its volume (a DataViewDelegate over the volume's SubsetDataView), so
// every offset and sector number it uses is relative to the volume start. Sectors are 512-byte
// units whatever sector size the volume declares.
//
// Life of a scanner, all on one thread:
//   1. constructed with the analyzer's options, the volume view and the file-system record;
//   2. prepare() once; a non-zero answer discards the scanner (and no volume is made);
//   3. setVolume() with the volume it fills;
//   4. nextPosition(v) zero or more times with strictly increasing v. Each call leaves
//      position() at the volume-relative sector the scanner wants next (the analyzer moves it
//      on by one when it is not above v). A scanner that wants nothing more reports the
//      record's EndSector value; the analyzer then stops serving it;
//   5. finish() once, which links the trees into the volume (root, detached directories) and
//      writes the volume dump. Objects the scanner built and did not link are deleted by it.
// Everything read is hostile: a scanner bounds its walks and never recurses without a bound.

#include "FileSystems/EVolumeAnalyzerOption.h"
#include "FileSystems/FileSystemInfo.h"
#include "Utils/DataViewDelegate.h"

#include <cstdint>

namespace FileSystems
{

class VolumeImpl;

class FSScanner : public Utils::DataViewDelegate
{
public:
    /// volumeView is not owned; it must outlive the scanner.
    FSScanner(const VolumeAnalyzerOptions& options, Utils::DataView* volumeView,
              const FileSystemInfo& info);
    ~FSScanner() override;

    /// Gets ready to be served; 0 when ready.
    [[nodiscard]] virtual int prepare() = 0;
    /// Handles volume-relative sector (see above) and sets position().
    virtual void nextPosition(uint64_t sector) = 0;
    /// Links the found objects into the volume.
    virtual void finish() = 0;

    /// The volume-relative sector the scanner wants next; 0 after construction.
    uint64_t position() const { return FPosition; }
    /// The volume to fill; not owned.
    void setVolume(VolumeImpl* volume) { FVolume = volume; }
    VolumeImpl* volume() const { return FVolume; }
    const VolumeAnalyzerOptions& options() const { return FOptions; }
    bool option(EVolumeAnalyzerOption index) const { return FOptions[index] != 0; }
    const FileSystemInfo& fileSystemInfo() const { return FFileSystemInfo; }

protected:
    uint64_t FPosition = 0;
    VolumeImpl* FVolume = nullptr;
    VolumeAnalyzerOptions FOptions;
    FileSystemInfo FFileSystemInfo;
};

}  // namespace FileSystems
