#pragma once
// What an image cache reports to its owner.

#include "Image/EImageParseResult.h"

#include <string>

namespace Image
{

class ImageBuffer;
class ImageCache;

/// Receives the results and expiries of one image cache, always on the GUI thread from
/// inside ImageCache::tick.
class ImageCacheEventHandler
{
public:
    virtual ~ImageCacheEventHandler() = default;

    /// The current result of a requested image. The image (32 bits, row 0 at the bottom,
    /// bytes blue, green, red, 0) belongs to the cache and is null unless the result is
    /// Success; it stays valid until the cache expires or removes the name, so a caller
    /// that keeps it copies it (for a bitmap, say) here.
    virtual void handleImageData(ImageCache& cache, const std::string& name, EImageParseResult result,
                                 const ImageBuffer* image) = 0;
    /// The image of the name was dropped to keep the cache within its budget; requesting the
    /// name again decodes it anew.
    virtual void handleImageDataExpired(ImageCache& cache, const std::string& name) = 0;
};

}  // namespace Image
