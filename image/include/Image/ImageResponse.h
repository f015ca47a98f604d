#pragma once
// A producer thread's answer to one request.

#include "Image/EImageParseResult.h"
#include "Image/ImageBuffer.h"
#include "Image/ImageRequest.h"

#include <memory>

namespace Image
{

/// Owns the request it answers and the images decoded for it (null when none); both
/// results stay Canceled until set. Destroying a response destroys all of it; the cache
/// moves the image it keeps out first.
struct ImageResponse
{
    std::unique_ptr<ImageRequest> FRequest;
    std::unique_ptr<ImageBuffer> FFirstImage;
    std::unique_ptr<ImageBuffer> FSecondImage;
    EImageParseResult FFirstResult = iprCanceled;
    EImageParseResult FSecondResult = iprCanceled;
};

}  // namespace Image
