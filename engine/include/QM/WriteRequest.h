#pragma once
// One found file on its way through the writer thread.

#include "QM/RecoverableFile.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QM
{

class FileWriter;

/// A stretch of the file's data: offset in bytes of the scan's view, length in bytes.
struct WriteExtent
{
    uint64_t FOffset = 0;
    uint64_t FLength = 0;

    friend bool operator==(const WriteExtent&, const WriteExtent&) = default;
};

struct WriteRequest
{
    std::vector<WriteExtent> FExtents;      ///< in file order
    std::unique_ptr<RecoverableFile> FFile;  ///< travels with the request and back
    FileWriter* FWriter = nullptr;           ///< the event handler's; never deleted here
    bool FFailed = false;                    ///< writing did not complete
};

}  // namespace QM
