/*
 * Measures a file by walking its atoms: doParse reads a header at FPosition, isValidAtom judges it
 * and processAtom moves FPosition on to the next aligned start. The first atom must be a RED2 atom
 * or the parse fails; after that, a header that is missing or not accepted just ends the walk. The
 * position reached is the file size, so foreign data behind the atoms is left out.
 */
#include "FileInf/R3DParser.h"

#include "Log/Log.h"
#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"
#include "Utils/StringUtils.h"

#include <cstring>

namespace FileInf
{

namespace
{

bool isCapital(uint8_t c) { return c >= 'A' && c <= 'Z'; }

// The fourth byte of the RDI and RII types is the raw number 1 or 2, not a digit character.
bool isKnownType(const uint8_t* type)
{
    if (std::memcmp(type, "RED2", 4) == 0 || std::memcmp(type, "REOB", 4) == 0)
        return true;
    return (std::memcmp(type, "RDI", 3) == 0 || std::memcmp(type, "RII", 3) == 0) && (type[3] == 1 || type[3] == 2);
}

bool hasAtomTypeShape(const uint8_t* type)
{
    return type[0] == 'R' && isCapital(type[1]) && isCapital(type[2]) &&
           (isCapital(type[3]) || (type[3] >= '0' && type[3] <= '9') || (type[3] >= 1 && type[3] <= 3));
}

}  // namespace

R3DParser::R3DParser(Utils::DataView* view, uint64_t start, uint64_t end) : Parser(view, start, end) {}

R3DParser::~R3DParser() = default;

void R3DParser::reset()
{
    FPosition = 0;
}

// Needs at least 12 bytes at header: the big-endian size at 0, the type at 4 and the signature R2
// at 10. An unknown type of the right shape is accepted too, so that the walk can pass over it.
bool R3DParser::isValidAtom(const uint8_t* header, uint64_t limit)
{
    const uint8_t* type = header + 4;
    if (header[10] != 'R' || header[11] != '2')
    {
        KX_LOG_THIS(Log::llDebug) << "Invalid atom at " << std::hex << FPosition << ": Sig '"
                                  << Utils::escapeNonPrintable(header + 10, 2) << "' invalid";
        return false;
    }
    const uint32_t size = Utils::fromBigEndian32(header);
    if (size >= limit)
    {
        KX_LOG_THIS(Log::llDebug) << "Invalid atom '" << Utils::escapeNonPrintable(type, 4) << "' at " << std::hex
                                  << FPosition << ": Size " << std::dec << size << " exceeds limit " << limit;
        return false;
    }
    if (isKnownType(type))
        return true;
    if (hasAtomTypeShape(type))
    {
        KX_LOG_THIS(Log::llDebug) << "Unknown atom '" << Utils::escapeNonPrintable(type, 4) << "' at " << std::hex
                                  << FPosition;
        return true;
    }
    KX_LOG_THIS(Log::llDebug) << "Invalid atom '" << Utils::escapeNonPrintable(type, 4) << "' at " << std::hex << FPosition;
    return false;
}

void R3DParser::processAtom(const uint8_t* header)
{
    const uint64_t size = Utils::fromBigEndian32(header);
    KX_LOG_THIS(Log::llDebug) << "Processing '" << Utils::escapeNonPrintable(header + 4, 4) << "' Size " << std::hex
                              << size << " at " << FPosition;
    // Atoms start at multiples of kAlignment: a size one above kAlignment moves on by two units.
    FPosition = Utils::saturatingAdd(FPosition, (size + kAlignment - 1) / kAlignment * kAlignment);
}

EParseResult R3DParser::doParse()
{
    FPosition = 0;
    const uint8_t* header = getData(0, kHeaderLength);
    // The first atom must be shorter than one alignment unit; the loop below then starts with it
    // again.
    if (!header || std::memcmp(header + 4, "RED2", 4) != 0 || !isValidAtom(header, kAlignment))
        return ParseFailed;

    const uint64_t end = size();
    while (FPosition < end)
    {
        header = getData(FPosition, kHeaderLength);
        if (!header || !isValidAtom(header, end - FPosition))
            break;
        // An atom of size 0 would not move the walk on.
        if (Utils::fromBigEndian32(header) == 0)
            break;
        processAtom(header);
    }

    if (wantFileSize())
        FFileSize = FPosition;
    if (wantFileType())
        FFileType = ftR3D;
    return ParseComplete;
}

}  // namespace FileInf
