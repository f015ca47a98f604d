#pragma once
// The groups of file types a recover mode enables and the save step sorts into folders: the
// catalogue's image, video and audio categories, and every other category as Other.

#include <cstdint>

namespace QMApp
{

enum EDataTypeCategory : int32_t
{
    dtcNone = -1,  ///< no category: the whole scan
    dtcImage = 0,
    dtcVideo = 1,
    dtcAudio = 2,
    dtcOther = 3,
};

}  // namespace QMApp
