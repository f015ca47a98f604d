#pragma once
// A whole movie file in a view, read into the reassembler's logical file for tests: its
// top-level atoms in order, containers with their children parsed.

#include "ContentRecognition/QuickTime/AtomHeader.h"
#include "ContentRecognition/QuickTime/AtomInformation.h"
#include "ContentRecognition/QuickTime/LogicalFile.h"
#include "Utils/DataView.h"

#include <cstdint>
#include <memory>

namespace KxQuickTimeTest
{

/// The top-level atoms of [0, end) of the view, as the reassembler reads them.
inline std::shared_ptr<ContentRecognition::QuickTime::LogicalFile> readWholeMovie(Utils::DataView& view, uint64_t end)
{
    using namespace ContentRecognition::QuickTime;
    auto file = std::make_shared<LogicalFile>(&view);
    uint64_t position = 0;
    while (position + 8 <= end) {
        const Atom64 header = readAtomHeader(view, position);
        if (!isValidTopLevelAtom(header, position, end))
            break;
        auto atom = std::make_shared<AtomInformation>(&view, position, position);
        // A child of an unusual type (an "XMP_" in "udta") fails the walk of its parent;
        // the tracks before and beside it stay parsed.
        if (ContainerAtomTypes.contains(atom->identifier()))
            (void)atom->parseChildren();
        file->insertChildAtom(atom);
        position += header.size();
    }
    return file;
}

}  // namespace KxQuickTimeTest
