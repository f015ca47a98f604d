#pragma once
// A disk image file, or a byte range of one, read like a disk. The device keeps the file open
// from construction to destruction; readers read through that file, so they must be deleted
// before the device, and only one thread at a time may read through them.

#include "linux/DeviceImplBase.h"

#include "Devices/VirtualDevice.h"

#include <memory>
#include <string>

namespace Files
{
class File;
}

namespace Devices::Linux
{

class VirtualDeviceImpl : public DeviceImplBase<VirtualDevice>
{
public:
    /// fileName is kept as given (the manager normalises it). begin == end means the whole
    /// file. The block size must be greater than zero and the range must not run backwards
    /// (the manager refuses both). A file that cannot be opened gives a device that is not
    /// ready, with a block count of 0.
    VirtualDeviceImpl(DeviceManagerImpl* manager, const std::string& fileName, uint64_t begin,
                      uint64_t end, uint32_t blockSize);
    ~VirtualDeviceImpl() override;

    EDeviceClass getDeviceClass() const override { return dcVirtual; }
    void refresh() override {}
    [[nodiscard]] ErrorCodes::EResult
    createBlockReader(std::unique_ptr<Utils::BlockReader>& reader) override;
    /// Always resAccessDenied: image files are only read.
    [[nodiscard]] ErrorCodes::EResult
    createBlockWriter(std::unique_ptr<Utils::BlockWriter>& writer) override;
    bool isSystemDevice() const override { return false; }
    /// True when the path names the image file itself: the same file (device and inode),
    /// whatever the spelling; for a file that is gone, the same normalised name.
    bool containsPath(const char* path) const override;

    const char* getFileName() const override { return FFileName.c_str(); }
    uint64_t getBeginOffset() const override { return FBeginOffset; }
    uint64_t getEndOffset() const override { return FEndOffset; }

private:
    std::unique_ptr<Files::File> FFile;
    std::string FFileName;
    uint64_t FBeginOffset = 0;
    uint64_t FEndOffset = 0;
};

}  // namespace Devices::Linux
