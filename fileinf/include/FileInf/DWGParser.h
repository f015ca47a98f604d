#pragma once
// AutoCAD drawings: the version string at offset 0, and the file's end from the structures
// each version keeps (the section locators and preview image of AC1012 to AC1015, the second
// header of AC1018, the header fields of AC1021 and AC1009).
//
//   FileInf::DWGParser dwg(&view, 0, fileSize);
//   if (dwg.run(FileInf::ParseFileSize) == FileInf::ParseComplete)
//       use(dwg.FVersion, dwg.FFileSize);

#include "FileInf/Parser.h"

#include <array>
#include <cstdint>
#include <string>

namespace FileInf
{

class DWGParser : public Parser
{
public:
    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit DWGParser(Utils::DataView* view, uint64_t start = 0, uint64_t end = ~uint64_t(0));
    ~DWGParser() override;

    /// The fixed mask of the AC1018 (version 2004) file header: the bytes of a linear
    /// congruential generator started at 1, as the open DWG format description publishes.
    static const std::array<uint8_t, 108> HeaderMask;

    /// The 6-character version at offset 0, such as "AC1015".
    std::string FVersion;

protected:
    /// ParseComplete for a known version with FFileSize found; ParseIncomplete when the
    /// preview image of AC1012 to AC1015 is damaged; ParseFailed for another version, an
    /// image seeker that does not point at the image sentinel, more than 16 section locators
    /// or a short read. FFileType stays unset: the caller knows the type.
    EParseResult doParse() override;
    void reset() override;

private:
    EParseResult parse1018();
    EParseResult parse13_15();
    /// True when the 16 bytes at position are the sentinel; false when they differ or cannot
    /// be read.
    bool sentinelAt(uint64_t position, const uint8_t (&sentinel)[16]);
};

}  // namespace FileInf
