#pragma once
// What an image load is for: it decides which decoder is tried first and what the raw
// decoder is asked for.

#include <cstdint>

namespace Image
{

enum ELoadMode : int32_t
{
    lmPreview = 1,
    lmThumbnail = 2,
};

}  // namespace Image
