#pragma once
// A run of blocks that a chunk of the block reader cache holds without device data.

#include <cstdint>

namespace DeviceUtils
{

/// Blocks whose bytes the device did not supply: they read as zeros. A tried run failed when
/// it was read; an untried one was passed over, because reads around it failed and trying
/// every block of a bad area costs far too long on a failing card. Untried blocks may still
/// be readable (BlockReaderCacheNew::rereadBlocks).
struct UnreadBlockRun
{
    uint64_t FFirstBlock = 0;  ///< in the reader's blocks
    uint32_t FBlockCount = 0;
    bool FTried = false;

    friend bool operator==(const UnreadBlockRun&, const UnreadBlockRun&) = default;
};

}  // namespace DeviceUtils
