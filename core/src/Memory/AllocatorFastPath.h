#pragma once
// The allocator's path for the default switches (guards on, no fill, no tracker), inline so
// that the global operators run it without a further call. Everything else goes to the full
// path in Allocator.cpp.

#include "Memory/Allocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Memory::Detail
{

/// True once initialised with the default switches; false before, so the first request
/// takes the full path, which initialises.
extern bool gPlainGuarded;

constexpr size_t kBackGuardSize = sizeof(kBackGuard);
constexpr size_t kSizeWordOffset = 8;  // the size word is the last 8 header bytes

void* allocateInFull(size_t size);
void releaseInFull(unsigned char* caller);

inline uint32_t readWord(const unsigned char* at)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

inline void* allocate(size_t size)
{
    constexpr size_t kOverhead = kHeaderSize + kBackGuardSize;
    if (gPlainGuarded && size - 1 < SIZE_MAX - kOverhead) {  // also excludes 0
        auto* header = static_cast<unsigned char*>(std::malloc(size + kOverhead));
        if (header) {
            const uint64_t frontWords = kFrontGuard;  // the guard and the zero padding
            const uint64_t sizeWord = size;
            std::memcpy(header, &frontWords, sizeof frontWords);
            std::memcpy(header + kSizeWordOffset, &sizeWord, sizeof sizeWord);
            std::memcpy(header + kHeaderSize + size, &kBackGuard, sizeof kBackGuard);
            return header + kHeaderSize;
        }
    }
    return allocateInFull(size);
}

inline void release(void* pointer)
{
    if (!pointer)
        return;
    auto* caller = static_cast<unsigned char*>(pointer);
    if (gPlainGuarded) {
        unsigned char* header = caller - kHeaderSize;
        uint64_t size;
        std::memcpy(&size, header + kSizeWordOffset, sizeof size);
        if (readWord(header) == kFrontGuard && readWord(caller + size) == kBackGuard) {
            std::free(header);
            return;
        }
    }
    releaseInFull(caller);
}

}  // namespace Memory::Detail
