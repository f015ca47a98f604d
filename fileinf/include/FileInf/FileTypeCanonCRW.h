#pragma once
// The file-type handler of Canon CRW raw files (CIFF): camera, original file name, date,
// sensor size and shot settings from the heap tree.
//
// The heap tree is hostile input: the walk goes at most Limits::MaxDepth heaps deep, every
// sub-heap must lie inside its parent, a heap is walked once, and the whole walk visits at most
// Limits::MaxHeaps heaps and Limits::MaxEntries directory entries.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

#include <cstdint>
#include <set>
#include <utility>

namespace FileInf
{

class FileTypeCanonCRW final : public FileTypeHandler
{
public:
    /// Real files hold a root heap with two or three levels of sub-heaps, a dozen heaps and a
    /// few hundred entries in all.
    struct Limits
    {
        static constexpr uint32_t MaxDepth = 8;
        static constexpr uint32_t MaxHeaps = 256;
        static constexpr uint32_t MaxEntries = 65536;
        /// Bytes read of a text record (camera name, file name).
        static constexpr uint32_t MaxTextBytes = 1024;
    };

    using FileTypeHandler::FileTypeHandler;

    /// False when the root directory offset or its entry count does not fit the file.
    bool analyze() override;

    /// Signature 49 49 1A 00 00 00 "HEAPCCDR".
    static const FileTypeHandlerEntry Entry;

private:
    /// Walks the heap of length bytes at start, depth heaps below the root.
    void walkHeap(uint64_t start, uint64_t length, uint32_t depth);
    void readEntry(uint64_t heapStart, uint16_t tag, uint32_t size, uint32_t offset);
    void readShotInformation(uint64_t position);
    void readSensorInformation(uint64_t position);
    /// The text of up to size bytes at position, ending before the first zero byte.
    std::string readText(uint64_t position, uint32_t size);

    uint32_t FBaseISO = 0;
    uint32_t FISOFactor = 0;
    std::set<std::pair<uint64_t, uint64_t>> FWalkedHeaps;
    uint32_t FEntriesLeft = Limits::MaxEntries;
};

}  // namespace FileInf
