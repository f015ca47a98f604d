#pragma once
// A disk image file, or a byte range of a file, read like a disk. Always read-only.

#include "Devices/Device.h"

namespace Devices
{

class VirtualDevice : public Device
{
public:
    virtual const char* getFileName() const = 0;
    /// First byte of the image within the file.
    virtual uint64_t getBeginOffset() const = 0;
    /// End of the image within the file (exclusive).
    virtual uint64_t getEndOffset() const = 0;

    void describe(Log::ObjectDescriber& describer) const override;
};

}  // namespace Devices
