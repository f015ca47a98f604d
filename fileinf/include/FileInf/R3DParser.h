#pragma once
// Redcode raw video (R3D): walks the file's atoms from the "RED2" header atom on. Each atom
// carries "R2" at offset 10 and its size big-endian at 0; the next atom starts at the size
// rounded up to a multiple of 4096. Only atom headers are read.
//
//   FileInf::R3DParser parser(&view, 0, ~uint64_t(0));
//   if (parser.run(FileInf::ParseFileType | FileInf::ParseFileSize) != FileInf::ParseFailed)
//       use(parser.FFileSize);

#include "FileInf/Parser.h"

#include <cstdint>

namespace FileInf
{

class R3DParser : public Parser
{
public:
    /// Atom header bytes read.
    static constexpr uint32_t kHeaderLength = 16;
    /// Atoms are aligned to this.
    static constexpr uint64_t kAlignment = 4096;

    R3DParser(Utils::DataView* view, uint64_t start, uint64_t end);
    ~R3DParser() override;

    /// Whether the 16 header bytes show an atom: "R2" at 10, a size below limit, and a known
    /// type ("RED2", "RDI" or "RII" followed by 1 or 2, "REOB") or one of the shape "R",
    /// two capitals, and a capital, digit or byte 1 to 3.
    bool isValidAtom(const uint8_t* header, uint64_t limit);
    /// FPosition past the atom, its size rounded up to 4096.
    void processAtom(const uint8_t* header);

    /// The next atom's position.
    uint64_t FPosition = 0;

protected:
    /// ParseFailed unless the file starts with a valid "RED2" atom smaller than 4096 bytes;
    /// otherwise ParseComplete with FFileSize at the end of the last valid atom.
    EParseResult doParse() override;
    void reset() override;
};

}  // namespace FileInf
