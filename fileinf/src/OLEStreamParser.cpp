/*
 * Checks the sector chains of an OLE compound file, names its document type and derives its length
 * from the sectors in use. doParse first gathers the FAT sector numbers, from the header and, if
 * needed, through readDIFATChain. followChain depends on that list and then yields the mini FAT,
 * the directory and, once the root entry is known, the mini stream. Stream names in the directory
 * pick the type, and the highest sector met on the way gives the file size.
 */
#include "FileInf/OLEStreamParser.h"

#include "Log/Log.h"
#include "Utils/ByteOrder.h"
#include "Utils/UnicodeConversion.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ios>
#include <set>
#include <string>

namespace FileInf
{

namespace
{

constexpr uint32_t kOLEHeaderLength = 512;
constexpr uint16_t kOLEByteOrderMark = 0xFFFE;
/// Sector shifts of the compound-file versions 3 (512-byte sectors) and 4 (4096).
constexpr uint16_t kOLEShiftVersion3 = 9;
constexpr uint16_t kOLEShiftVersion4 = 12;
constexpr uint32_t kOLEHeaderDIFATEntries = 109;
constexpr uint32_t kOLEHeaderDIFATOffset = 76;

constexpr uint32_t kOLEDirectoryEntryLength = 128;
constexpr uint32_t kOLEMaxNameUnits = 64;
constexpr uint8_t kOLEUnusedEntry = 0;
constexpr uint8_t kOLEStreamEntry = 2;
constexpr uint8_t kOLERootEntry = 5;

/// The Word file information block's identifier and its template flag.
constexpr uint8_t kOLEWordIdentifier[] = {0xEC, 0xA5};
constexpr uint32_t kOLEWordFlagsOffset = 10;
constexpr uint8_t kOLEWordTemplateFlag = 0x01;

int32_t oleSigned32(const uint8_t* bytes) { return static_cast<int32_t>(Utils::fromLittleEndian32(bytes)); }

/// The stream names that tell the document type; the first entry that matches one decides.
EFileType oleTypeOfStream(const std::string& name)
{
    if (name == "WordDocument")
        return ftDOC;
    if (name == "PowerPoint Document" || name == "PP40")
        return ftPPT;
    if (name == "Quill")
        return ftPUB;
    if (name == "Book" || name == "Workbook")
        return ftXLS;
    if (name.find("JSRV_SummaryInformation") != std::string::npos)
        return ftJTD;
    return ftOLEStream;
}

}  // namespace

OLEStreamParser::OLEStreamParser(Utils::DataView* view, uint64_t start, uint64_t end)
    : Parser(view, start, end)
{
}

OLEStreamParser::~OLEStreamParser() = default;

void OLEStreamParser::reset()
{
}

// Sector numbers start behind the header, which takes up the space of one sector: with 512-byte
// sectors, sector 0 is at 512 and sector 3 at 2048. Negative numbers are end or free marks, not
// places, so they throw, as does a sector that can't be read in full.
const uint8_t* OLEStreamParser::readSector(int32_t sector)
{
    if (sector < 0)
        throw Utils::DataAccessError{0, FSectorSize};
    return getDataOrThrow((uint64_t(sector) + 1) * FSectorSize, FSectorSize);
}

// Each FAT entry takes 4 bytes, so one 512-byte FAT sector describes 128 sectors.
uint64_t OLEStreamParser::describedSectors() const
{
    return uint64_t{FFATSectors.size()} * (FSectorSize / 4);
}

// Appends a chain's sectors to list in order and returns true only if it reaches a negative end
// mark. FVisited is refilled on each call and catches loops within that one chain. On failure list
// keeps what was already added.
bool OLEStreamParser::followChain(int32_t first, std::vector<int32_t>& list)
{
    if (first < 0)
        return false;
    const uint32_t entriesPerSector = FSectorSize / 4;
    const uint64_t described = describedSectors();
    FVisited.assign(described, false);
    for (int32_t current = first;;)
    {
        // A sector beyond what the FAT describes has no next sector to look up.
        if (uint64_t(current) >= described || FVisited[current])
            return false;
        FVisited[current] = true;
        // With 128 entries per sector, the entry for sector 300 is in the third FAT sector (300 /
        // 128 = 2) at index 44.
        const uint8_t* fat = readSector(FFATSectors[current / entriesPerSector]);
        const int32_t next = oleSigned32(fat + 4 * (current % entriesPerSector));
        list.push_back(current);
        if (next < 0)
            return true;
        current = next;
    }
}

// Reads the part of the FAT sector list that doesn't fit in the header, and succeeds only if
// exactly declaredSectors were read. The caller never sees the numbers of these list sectors, so
// highest must be raised here.
bool OLEStreamParser::readDIFATChain(int32_t first, uint32_t declaredSectors, uint32_t fatSectors, int32_t& highest)
{
    const uint32_t entriesPerSector = FSectorSize / 4;
    std::set<int32_t> visited;
    uint32_t read = 0;
    for (int32_t current = first; read < declaredSectors && current >= 0;)
    {
        // A loop in the chain, or a list longer than the header says the FAT is, would let
        // a crafted count grow the list without end.
        if (!visited.insert(current).second)
            return false;
        const uint8_t* sector = readSector(current);
        ++read;
        highest = std::max(highest, current);
        // The last entry links to the next list sector, so 512 bytes hold 127 FAT sector numbers
        // and one link.
        for (uint32_t i = 0; i + 1 < entriesPerSector; ++i)
        {
            const int32_t fatSector = oleSigned32(sector + 4 * i);
            if (fatSector < 0)
                return read == declaredSectors;
            FFATSectors.push_back(fatSector);
            if (FFATSectors.size() > fatSectors)
                return false;
        }
        current = oleSigned32(sector + 4 * (entriesPerSector - 1));
    }
    return read == declaredSectors;
}

EParseResult OLEStreamParser::doParse()
{
    // run() may be called again on the same object and reset() does nothing here, so the old lists
    // are emptied now.
    FFATSectors.clear();
    FMiniFATSectors.clear();
    FMiniStreamSectors.clear();
    FMiniStreamStart = -2;

    const auto header = readOrThrow<std::array<uint8_t, kOLEHeaderLength>>(0);
    if (Utils::fromLittleEndian16(&header[28]) != kOLEByteOrderMark)
        return ParseFailed;
    const uint16_t shift = Utils::fromLittleEndian16(&header[30]);
    if (shift != kOLEShiftVersion3 && shift != kOLEShiftVersion4)
        return ParseFailed;
    FSectorSize = uint32_t{1} << shift;
    const uint32_t fatSectors = Utils::fromLittleEndian32(&header[44]);
    const int32_t firstDirectory = oleSigned32(&header[48]);
    const uint32_t miniStreamCutoff = Utils::fromLittleEndian32(&header[56]);
    const int32_t firstMiniFAT = oleSigned32(&header[60]);
    const uint32_t miniFATSectors = Utils::fromLittleEndian32(&header[64]);
    const int32_t firstDIFAT = oleSigned32(&header[68]);
    const uint32_t difatSectors = Utils::fromLittleEndian32(&header[72]);
    // Every FAT sector lies in the file: a count that cannot fit is no compound file.
    if (uint64_t{fatSectors} * FSectorSize > size())
        return ParseFailed;

    // The highest sector in use. Only sectors that the walks below read or validate count:
    // a number the structure never uses (a stray header entry, a FAT entry past what the FAT
    // describes) would make a small file look terabytes long.
    int32_t highest = 0;
    // After the first negative slot, later slots are ignored even if they hold a number.
    bool headerListEnded = false;
    for (uint32_t i = 0; i < kOLEHeaderDIFATEntries; ++i)
    {
        const int32_t fatSector = oleSigned32(&header[kOLEHeaderDIFATOffset + 4 * i]);
        if (fatSector < 0)
            headerListEnded = true;
        else if (!headerListEnded)
            FFATSectors.push_back(fatSector);
    }
    // A header list with room left can have no continuation, so declared list sectors contradict
    // it.
    if (headerListEnded)
    {
        if (difatSectors != 0)
            return ParseFailed;
    }
    else if (difatSectors != 0)
    {
        if (firstDIFAT < 0 || !readDIFATChain(firstDIFAT, difatSectors, fatSectors, highest))
            return ParseFailed;
    }
    if (FFATSectors.size() != fatSectors)
        return ParseFailed;

    if (firstMiniFAT >= 0 && !followChain(firstMiniFAT, FMiniFATSectors))
        return ParseFailed;
    // Without a mini FAT the list stays empty, so the header must then declare 0 sectors.
    if (FMiniFATSectors.size() != miniFATSectors)
        return ParseFailed;

    FFileType = ftOLEStream;
    std::vector<int32_t> directory;
    if (!followChain(firstDirectory, directory))
        return ParseFailed;

    const uint64_t described = describedSectors();
    int32_t wordFirstSector = -1;
    uint32_t wordSize = 0;
    for (const int32_t directorySector : directory)
    {
        const uint8_t* sector = readSector(directorySector);
        for (uint32_t at = 0; at + kOLEDirectoryEntryLength <= FSectorSize; at += kOLEDirectoryEntryLength)
        {
            const uint8_t* entry = sector + at;
            const uint8_t objectType = entry[66];
            if (objectType == kOLEUnusedEntry)
                continue;
            std::u16string units;
            for (uint32_t i = 0; i < kOLEMaxNameUnits; ++i)
            {
                const char16_t unit = Utils::fromLittleEndian16(entry + 2 * i);
                if (unit == 0)
                    break;
                units.push_back(unit);
            }
            const std::string name = Utils::utf16ToUTF8(units);
            const int32_t firstSector = oleSigned32(entry + 116);
            const uint32_t streamSize = Utils::fromLittleEndian32(entry + 120);
            KX_LOG_THIS(Log::llDebug) << "Name: " << name << " Size " << streamSize << " First SecID 0x" << std::hex
                                      << firstSector;

            // Word's sector and size are taken only from the entry that settles the type, since
            // the template check below relies on them.
            if (FFileType == ftOLEStream)
            {
                FFileType = oleTypeOfStream(name);
                if (FFileType == ftDOC)
                {
                    wordFirstSector = firstSector;
                    wordSize = streamSize;
                }
            }
            // The root entry's first sector is where the mini stream starts; its chain is followed
            // only after the directory is done.
            if (objectType == kOLERootEntry)
                FMiniStreamStart = firstSector;
            // A stream kept in regular sectors may end the file with its only sector, which
            // no FAT entry points to.
            if (objectType == kOLEStreamEntry && streamSize >= miniStreamCutoff && firstSector >= 0 &&
                uint64_t(firstSector) < described)
                highest = std::max(highest, firstSector);
        }
    }

    if (FMiniStreamStart >= 0 && !followChain(FMiniStreamStart, FMiniStreamSectors))
        return ParseFailed;
    for (const std::vector<int32_t>* chain : {&directory, &FMiniFATSectors, &FMiniStreamSectors})
        for (const int32_t sector : *chain)
            highest = std::max(highest, sector);
    // A FAT entry names the next sector of a chain, so the entries reveal sectors of streams whose
    // chains aren't walked. highest is never negative, so end and free marks fail the first
    // comparison below.
    for (const int32_t fatSector : FFATSectors)
    {
        highest = std::max(highest, fatSector);
        const uint8_t* fat = readSector(fatSector);
        // Entries that point past what the FAT describes are not sectors of this file.
        for (uint32_t i = 0; i < FSectorSize; i += 4)
            if (const int32_t next = oleSigned32(fat + i); next > highest && uint64_t(next) < described)
                highest = next;
    }
    // One extra sector for the header and one because numbers start at 0: highest 9 with 512-byte
    // sectors gives 11 * 512 = 5632 bytes.
    FFileSize = (uint64_t(highest) + 2) * FSectorSize;

    // Streams below the cutoff lie in the mini stream, where the first sector number counts
    // smaller units, so readSector would fetch the wrong bytes; they keep ftDOC.
    if (wordFirstSector >= 0 && wordSize != 0 && wordSize >= miniStreamCutoff)
    {
        const uint8_t* word = readSector(wordFirstSector);
        if (std::memcmp(word, kOLEWordIdentifier, sizeof kOLEWordIdentifier) == 0 &&
            (word[kOLEWordFlagsOffset] & kOLEWordTemplateFlag))
            FFileType = ftDOT;
    }
    return ParseComplete;
}

}  // namespace FileInf
