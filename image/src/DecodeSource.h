#pragma once
// What every in-process reader works on: the bytes of one file and the loader's cancel flag.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Image
{

struct DecodeSource
{
    const uint8_t* FData = nullptr;
    size_t FSize = 0;
    /// Set from another thread to end the decode early; may be null.
    const std::atomic<bool>* FCancel = nullptr;

    [[nodiscard]] bool canceled() const
    {
        return FCancel != nullptr && FCancel->load(std::memory_order_relaxed);
    }
};

}  // namespace Image
