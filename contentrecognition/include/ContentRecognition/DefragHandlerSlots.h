#pragma once
// The reassembly manager's table of formats, one slot per reassemblable format, in the order
// the manager creates their handlers: QuickTime/MP4 first, JPEG second. A slot without a
// factory is empty: the manager skips it, and the content types it would take stay in the
// signature scan. A filled slot's types leave the signature scan unless the slot keeps them in
// it (JPEG): then the analyzer asks the manager first at each of their starts and carves the
// start itself when the manager delivers no file there, so that no start found without
// reassembly is lost with it.
//
// A format plugs in by giving its slot a factory in DefragHandlerSlots.cpp:
//
//     slots[JpegSlot].FCreateHandler = [](DefragManager& manager) {
//         return std::make_shared<Jpeg::DefragContentHandlerJpeg>(&manager);
//     };
//
// Tests build a table of their own and hand it to the manager's constructor.

#include "FileInf/EFileType.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ContentRecognition
{

class DefragContentHandler;
class DefragManager;

struct DefragHandlerSlot
{
    using Factory = std::function<std::shared_ptr<DefragContentHandler>(DefragManager&)>;

    /// For log lines.
    const char* FName = "";
    /// The handler's span, set right after it is created.
    uint64_t FMaxSpan = 0;
    /// A reassemblable content type is the slot's when one of its file-type ids is listed here;
    /// while the slot is filled, such a type leaves the signature scan (see below), and the
    /// starts the slot's handler does not deliver go back to that type's recognizer.
    std::vector<FileInf::EFileType> FFileTypes;
    /// The slot's types stay in the signature scan while it is filled; its handler's files win
    /// at the starts where they begin.
    bool FStaysInSignatureScan = false;
    /// Empty: the slot is empty.
    Factory FCreateHandler;
};

using DefragHandlerSlots = std::vector<DefragHandlerSlot>;

/// Slot indexes of the program's table.
constexpr size_t QuickTimeSlot = 0;
constexpr size_t JpegSlot = 1;

/// The program's table: QuickTime/MP4 (span 128 GiB), then JPEG (span 1 GiB).
const DefragHandlerSlots& defaultDefragHandlerSlots();

}  // namespace ContentRecognition
