#pragma once
// What a producer thread is asked to decode.

#include "FileInf/EFileType.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Image
{

/// A file to decode and up to two boxes to fit it into: the first image is loaded in
/// thumbnail mode, the second in preview mode; a box with a side below 1 asks for no image.
/// Requests with a smaller priority are taken first, equal ones in arrival order.
struct ImageRequest
{
    std::string FName;  ///< a label; the cache leaves it empty
    std::string FFile;
    FileInf::EFileType FFileType = FileInf::ftUnknown;
    int32_t FFirstWidth = 0;
    int32_t FFirstHeight = 0;
    int32_t FSecondWidth = 0;
    int32_t FSecondHeight = 0;
    int32_t FPriority = 1;
    /// Set by the pool's cancel (GUI thread) or a stopping worker; read by the worker.
    std::atomic<bool> FCanceled{false};

    ImageRequest() = default;
    ImageRequest(const ImageRequest& other)
        : FName(other.FName), FFile(other.FFile), FFileType(other.FFileType), FFirstWidth(other.FFirstWidth),
          FFirstHeight(other.FFirstHeight), FSecondWidth(other.FSecondWidth), FSecondHeight(other.FSecondHeight),
          FPriority(other.FPriority), FCanceled(other.FCanceled.load())
    {
    }
    ImageRequest& operator=(const ImageRequest&) = delete;

    [[nodiscard]] bool isCanceled() const { return FCanceled.load(std::memory_order_relaxed); }
};

}  // namespace Image
