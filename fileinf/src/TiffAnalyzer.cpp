/*
 * Decides which TIFF-based format a parsed file has and how long it is, using the tree that
 * TiffParser built. The constructor runs in a fixed order: texts of the root, then findTiffType,
 * then computeFileSize. The type comes from the signature, or from a path of yes-or-no and text
 * answers looked up in a decision table, and it selects the size rule. Most rules start at the end
 * of the structures and correct FFileSize step by step with what is found in the data behind it.
 */
#include "FileInf/TiffAnalyzer.h"
#include "Utils/Saturate.h"

#include "FileInf/JPEGParser.h"
#include "FileInf/TiffIFD.h"
#include "FileInf/TiffParser.h"
#include "FileInf/TiffTag.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
#include "Utils/ByteOrder.h"
#include "Utils/StringUtils.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace FileInf
{

namespace
{

/// Texts of tags are read up to this many bytes.
constexpr uint32_t MaxTagText = 128;

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

using Utils::saturate32;

/// x rounded up to a multiple of unit; saturated, so that a size near 4 GiB does not become 0.
uint32_t roundUp(uint32_t x, uint32_t unit)
{
    // roundUp(1000, 512) is 1024, and 0 stays 0. The sum is formed in 64 bits, so it cannot wrap
    // before the division.
    return saturate32((uint64_t(x) + unit - 1) / unit * unit);
}

/// The rows of the decision table; P is the prefix shared by the make rows.
#define KX_P "NoDNGVersion::NoC5D8::NoC515::NoDNGPD::NoDSLR::NoRoot888ASI"
struct DecisionRow
{
    const char* FLabel;
    EFileType FType;
};
// The lookup stops at the first path that has a row, so a row whose path begins a longer one would
// hide it. Parts such as C5D8 are tag ids in hexadecimal, which the lookups write in decimal:
// 0xC5D8 is 50648.
const DecisionRow DecisionRows[] = {
    {"DNGVersion", ftDNG},
    {"NoDNGVersion::C5D8", ftCR2},
    {"NoDNGVersion::NoC5D8::C515", ftSTI},
    {"NoDNGVersion::NoC5D8::NoC515::DNGPD::DSLR", ftARW},
    {"NoDNGVersion::NoC5D8::NoC515::DNGPD::NoDSLR", ftSR2},
    {KX_P "::Canon", ftTIFF},
    {KX_P "::Eastman Kodak Company::1::NoRootImage", ftKDC},
    {KX_P "::Eastman Kodak Company::1::RootImage::9003::DC25", ftK25},
    {KX_P "::Eastman Kodak Company::1::RootImage::9003::NoDC25", ftKDC},
    {KX_P "::Eastman Kodak Company::1::RootImage::No9003", ftKDC},
    {KX_P "::Hasselblad::1", ft3FR},
    {KX_P "::Hasselblad::2", ftFFF},
    {KX_P "::JVC", ftTIFF},
    {KX_P "::Kodak::1::RootImage::9003", ftDCR},
    {KX_P "::Kodak::1::RootImage::No9003", ftTIFF},
    {KX_P "::Konica Minolta", ftTIFF},
    {KX_P "::Mamiya", ftMEF},
    {KX_P "::Minolta", ftTIFF},
    {KX_P "::Nikon::1::NoRootImage", ftNRW},
    {KX_P "::Nikon::1::RootImage", ftNEF},
    {KX_P "::Nikon::2", ftTIFF},
    {KX_P "::NoMake::1::RootImage::No9003::NoDC25::NoRoot8606PKTS::NoRoot85FF", ftTIFF},
    {KX_P "::NoMake::1::RootImage::No9003::NoDC25::NoRoot8606PKTS::Root85FF", ftTIFF},
    {KX_P "::NoMake::1::RootImage::No9003::NoDC25::Root8606PKTS", ftMOS},
    {KX_P "::NoMake::2", ftTIFF},
    {KX_P "::NoMake::3", ftFFF},
    {KX_P "::Olympus", ftTIFF},
    {KX_P "::Pentax", ftPEF},
    {KX_P "::Phase One", ftTIFF},
    {KX_P "::Samsung", ftPEF},
    {KX_P "::Seiko", ftERF},
    {KX_P "::Sony::1", ftTIFF},
    {KX_P "::Sony::2", ftSRF},
    {"NoDNGVersion::NoC5D8::NoC515::NoDNGPD::NoDSLR::Root888ASI::NoMake::1::RootImage::No9003::"
     "NoDC25::NoRoot8606PKTS",
     ftHDR},
    {"NoDNGVersion::NoC5D8::NoC515::NoDNGPD::NoDSLR::Root888ASI::NoMake::1::RootImage::No9003::"
     "NoDC25::Root8606PKTS::Root85FF::NoRoot8602",
     ftHDR},
    {"NoDNGVersion::NoC5D8::NoC515::NoDNGPD::NoDSLR::Root888ASI::NoMake::1::RootImage::No9003::"
     "NoDC25::Root8606PKTS::Root85FF::Root8602",
     ftMOS},
};
#undef KX_P

// Must match the levels that decisionComponent answers, 0 to 13; the longest rows use all of them.
constexpr int DecisionLevels = 14;

}  // namespace

TiffAnalyzer::TiffAnalyzer(TiffParser* parser) : FParser(parser)
{
    if (!FParser || !FParser->FRoot)
        return;
    // The texts come before findTiffType, because the decision levels for model, make and software
    // read these fields.
    FModel = topLevelText(272);
    FMake = topLevelText(271);
    FSoftware = topLevelText(305);
    FNormalizedMake = FMake.empty() ? "NoMake" : normalizeMake(FMake);
    FTypeFound = findTiffType();
    if (FTypeFound)
        FSizeFound = computeFileSize();
}

// Brings the make to the spelling used in the table rows, ignoring case and surrounding space. A
// prefix rule also accepts text after the name, a whole rule does not, and the first rule that
// fits wins. A make without a rule gets a prefix that no table row contains, so it cannot match a
// make row.
std::string TiffAnalyzer::normalizeMake(const std::string& make)
{
    const std::string lower = Utils::toLowerCopy(Utils::trim(make));
    struct Rule
    {
        const char* FText;
        bool FWhole;  ///< the whole text, else a prefix
        const char* FName;
    };
    static const Rule Rules[] = {
        {"mamiya", false, "Mamiya"},
        {"canon", false, "Canon"},
        {"eastman kodak company", true, "Eastman Kodak Company"},
        {"hasselblad", true, "Hasselblad"},
        {"jvc", true, "JVC"},
        {"kodak", true, "Kodak"},
        {"konica minolta", true, "Konica Minolta"},
        {"leica", false, "Leica"},
        {"minolta", false, "Minolta"},
        {"nikon", false, "Nikon"},
        {"olympus", false, "Olympus"},
        {"pentax", false, "Pentax"},
        {"phase one", false, "Phase One"},
        {"ricoh", false, "Ricoh"},
        {"samsung", false, "Samsung"},
        {"seiko", false, "Seiko"},
        {"si0", true, "SI0"},
        {"sony", true, "Sony"},
        {"sinar", false, "Sinar"},
    };
    for (const Rule& rule : Rules)
        if (rule.FWhole ? lower == rule.FText : startsWith(lower, rule.FText))
            return rule.FName;
    return "UNHANDLED: " + lower;
}

void TiffAnalyzer::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FFileType", FFileType);
    describer.field("FFileSize", FFileSize);
    describer.field("FTrueTIFFHeader", FTrueTIFFHeader);
    describer.field("FMake", FMake);
    describer.field("FModel", FModel);
    describer.field("FSoftware", FSoftware);
    describer.field("FNormalizedMake", FNormalizedMake);
}

// A missing tag, an unreadable one and a blank text give the same result: an empty string.
std::string TiffAnalyzer::topLevelText(uint16_t id)
{
    std::string text;
    const TiffTag* tag = FParser->FRoot->findTag(id, false);
    if (!tag || !tag->getString(*FParser, MaxTagText, text))
        return std::string();
    return Utils::trim(text);
}

bool TiffAnalyzer::hasTopLevelTag(uint16_t id) const
{
    return FParser->FRoot->findTag(id, false) != nullptr;
}

// The table decides for tsIntel and tsMotorola; the other handled signatures name the format
// directly. False means a signature that is not handled, and the constructor then computes no
// size.
bool TiffAnalyzer::findTiffType()
{
    const ETiffSignature signature = FParser->FRoot->FSignature;
    switch (signature)
    {
    case tsIntel:
    case tsMotorola:
    {
        FTrueTIFFHeader = true;
        fillDecisionTable();
        std::string label;
        // The label grows by one answer per level and is looked up each time. A file with tag
        // 50706 matches at level 0 as "DNGVersion"; one without it goes on with "NoDNGVersion::"
        // and the answer of level 1.
        for (int level = 0; level < DecisionLevels; ++level)
        {
            if (level)
                label += "::";
            label += decisionComponent(level);
            const auto row = FDecisionTable.find(label);
            if (row != FDecisionTable.end())
            {
                FFileType = row->second;
                return true;
            }
        }
        // No row fits, for example because the make has none: the file still counts as a TIFF.
        FFileType = ftTIFF;
        return true;
    }
    case tsOlympusII:
    case tsOlympusMM:
        FFileType = ftORF;
        FTrueTIFFHeader = false;
        return true;
    case tsPanasonic:
    {
        FTrueTIFFHeader = false;
        // Tag 1 holds the raw format version as four digits, such as 0200 or 0310.
        const std::string version = topLevelText(1);
        // The second digit decides: 0200 has '2', which is below '3', and 0310 has '3'. A version
        // too short to tell counts as old.
        FFileType = version.size() < 2 || version[1] < '3' ? ftLeicaPanasonicRAW : ftRW2;
        return true;
    }
    default:
        KX_LOG_THIS(Log::llError) << "Unhandled signature type " << static_cast<int>(signature);
        return false;
    }
}

void TiffAnalyzer::fillDecisionTable()
{
    FDecisionTable.clear();
    for (const DecisionRow& row : DecisionRows)
        FDecisionTable.emplace(row.FLabel, row.FType);
}

// The level numbers follow the order of the parts in the table rows, so moving a level means
// rewriting the rows.
std::string TiffAnalyzer::decisionComponent(int level)
{
    const auto pick = [](bool test, const char* yes, const char* no) {
        return std::string(test ? yes : no);
    };
    switch (level)
    {
    case 0:
        return pick(hasTopLevelTag(50706), "DNGVersion", "NoDNGVersion");
    case 1:
        return pick(hasTopLevelTag(50648), "C5D8", "NoC5D8");
    case 2:
        return pick(hasTopLevelTag(50453), "C515", "NoC515");
    case 3:
        return pick(hasTopLevelTag(50740), "DNGPD", "NoDNGPD");
    case 4:
        return pick(Utils::toLowerCopy(FModel).compare(0, 4, "dslr") == 0, "DSLR", "NoDSLR");
    case 5:
    {
        const TiffTag* tag = FParser->FRoot->findTag(34954, false);
        // The tag counts when it has child directories; its mere presence is not enough.
        return pick(tag && !tag->FIFDs.empty(), "Root888ASI", "NoRoot888ASI");
    }
    case 6:
        return FNormalizedMake;
    case 7:
        return std::to_string(FParser->FRoot->FIFDs.size());
    case 8:
        return pick(hasTopLevelTag(273) || hasTopLevelTag(324), "RootImage", "NoRootImage");
    case 9:
        return pick(hasTopLevelTag(36867), "9003", "No9003");
    case 10:
        return pick(Utils::toLowerCopy(FSoftware).compare(0, 4, "dc25") == 0, "DC25", "NoDC25");
    case 11:
    {
        const std::string text = Utils::toLowerCopy(topLevelText(34310)).substr(0, 4);
        // stkp is pkts with its bytes reversed, so the text is recognized in either byte order.
        return pick(text == "pkts" || text == "stkp", "Root8606PKTS", "NoRoot8606PKTS");
    }
    case 12:
        return pick(hasTopLevelTag(34303), "Root85FF", "NoRoot85FF");
    case 13:
        return pick(hasTopLevelTag(34306), "Root8602", "NoRoot8602");
    default:
        return std::string();
    }
}

// Raises FFileSize but does not lower it, so a farther end found earlier is kept.
void TiffAnalyzer::raiseToFileEnd()
{
    FFileSize = std::max(FFileSize, FParser->computeFileEnd());
}

// FFileSize is both the result and the starting point: a step searches from the value that the
// step before it left, so the order of the calls matters. False comes from rules whose tags are
// missing or give no usable end; FFileSize may then hold an intermediate value.
bool TiffAnalyzer::computeFileSize()
{
    FFileSize = FParser->computeStructureEnd();
    switch (FFileType)
    {
    case ftTIFF:
        raiseToFileEnd();
        canonJPEGStep();
        findMarkerAfter(FFileSize, 8192);
        phaseOneStep();
        return true;
    case ftDNG:
        raiseToFileEnd();
        skipAppendedJPEGs(FFileSize, 512, 1);
        return true;
    case ftCR2:
        raiseToFileEnd();
        canonOptionalDataStep();
        return true;
    case ftNEF:
        raiseToFileEnd();
        findMarkerAfter(FFileSize, 32768);
        return true;
    case ftSRF:
        return srfStep();
    case ftSR2:
    case ftARW:
        return sonyStep();
    case ftKDC:
        kodakKDCStep();
        return true;
    case ftDCR:
        raiseToFileEnd();
        kodakDCRStep();
        return true;
    case ft3FR:
        hasselbladStep();
        return true;
    case ftORF:
        raiseToFileEnd();
        olympusStep();
        return true;
    case ftRW2:
    case ftLeicaPanasonicRAW:
        return panasonicStep();
    default:
        FFileSize = FParser->computeFileEnd();
        return true;
    }
}

// Puts the end right behind the 8-byte marker: a hit at 10000 gives 10008. Without a hit in the
// window FFileSize stays as it is.
void TiffAnalyzer::findMarkerAfter(uint32_t start, uint32_t window)
{
    static const uint8_t Marker[8] = {'c', 'b', 'i', 'p', 'c', 'b', 'b', 'l'};
    const uint64_t found = FParser->scanFor(Marker, 8, start, uint64_t(start) + window);
    if (found != Utils::DataView::NotFound)
        FFileSize = saturate32(found + 8);
}

// Passes up to count JPEG pictures, each searched for within window bytes from the end of the one
// before. A picture's size counts from its own start, so hit is added to it. True means that at
// least one picture was passed and FFileSize was set to its end.
bool TiffAnalyzer::skipAppendedJPEGs(uint32_t start, uint32_t window, uint32_t count)
{
    static const uint8_t Soi[3] = {0xFF, 0xD8, 0xFF};
    bool skipped = false;
    try
    {
        uint64_t position = start;
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint64_t hit = FParser->scanFor(Soi, 3, position, position + window);
            if (hit == Utils::DataView::NotFound)
                break;
            JPEGParser jpeg(FParser, hit, ~uint64_t(0));
            if (jpeg.run(ParseFileSize) == ParseFailed)
                break;
            position = hit + jpeg.FFileSize;
            FFileSize = saturate32(position);
            skipped = true;
        }
    }
    catch (...)
    {
        // An exception gives false even after a picture was passed; FFileSize then keeps the end
        // of that picture.
        return false;
    }
    return skipped;
}

void TiffAnalyzer::canonJPEGStep()
{
    if (FNormalizedMake != "Canon")
        return;
    if (skipAppendedJPEGs(FFileSize, 512, 2))
        FFileSize = roundUp(FFileSize, 16);
}

void TiffAnalyzer::phaseOneStep()
{
    if (FNormalizedMake != "Phase One")
        return;
    // The 16 bytes at 538308 past the current end must be 15 zeros and '>'. The file then ends
    // behind them, 538308 + 16 = 538324 bytes further on.
    const uint8_t* block = FParser->getData(uint64_t(FFileSize) + 538308, 16);
    if (block && Utils::isAllZero(block, 15) && block[15] == '>')
        FFileSize = saturate32(uint64_t(FFileSize) + 538324);
}

void TiffAnalyzer::canonOptionalDataStep()
{
    static const char Label[] = "CANON OPTIONAL DATA";
    constexpr uint32_t LabelLength = sizeof Label - 1;
    const uint8_t* text = FParser->getData(FFileSize, LabelLength);
    if (!text)
        return;
    if (std::memcmp(text, Label, LabelLength) != 0)
    {
        findMarkerAfter(FFileSize, 32768);
        return;
    }
    const uint8_t* length = FParser->getData(uint64_t(FFileSize) + 24, 4);
    if (!length)
        return;
    // The length at 24 counts what follows the first 28 bytes of the block: from 1000000, a length
    // of 500 leads to 1000528.
    FFileSize = saturate32(uint64_t(FFileSize) + 28 + Utils::fromBigEndian32(length));
    // A second label may follow the block. The file then ends behind the FF D9 found in the next
    // 256 bytes; without label or hit, the end of the block stands.
    text = FParser->getData(FFileSize, LabelLength);
    if (!text || std::memcmp(text, Label, LabelLength) != 0)
        return;
    static const uint8_t Eoi[2] = {0xFF, 0xD9};
    const uint64_t found = FParser->scanFor(Eoi, 2, FFileSize, uint64_t(FFileSize) + 256);
    if (found != Utils::DataView::NotFound)
        FFileSize = saturate32(found + 2);
}

bool TiffAnalyzer::srfStep()
{
    const TiffTag* lengths = FParser->FRoot->findTag(279, false);
    uint32_t length = 0;
    if (!lengths || !lengths->getUInt(*FParser, length))
        return false;
    // The strip is taken to follow the structures directly, so its length is added to their end.
    FFileSize = saturate32(uint64_t(FFileSize) + length);
    return true;
}

// With parsed sub-directories, the strips give the end. Otherwise it is derived from the private
// data: its first four bytes hold the position of a block that starts with a zero byte and MRI,
// and the value found through that block's length, added to base, is the end.
bool TiffAnalyzer::sonyStep()
{
    const TiffNode& root = *FParser->FRoot;
    const TiffTag* subIFDs = root.findTag(330, false);
    const TiffTag* privateData = root.findTag(50740, false);
    if (!subIFDs || !privateData)
        return false;
    if (!subIFDs->FIFDs.empty())
        FFileSize = FParser->computeStripEnd();
    else
    {
        try
        {
            uint32_t base = 0;
            if (subIFDs->FValueIsOffset)
                base = subIFDs->FValueOffset;
            else if (!subIFDs->getUInt(*FParser, base))
                return false;
            const uint8_t* pointer = privateData->getValueData(*FParser, 0, 4);
            if (!pointer)
                return false;
            const uint32_t position = root.read32(pointer);
            const uint8_t* block = FParser->getData(position, 512);
            static const uint8_t Magic[4] = {0x00, 'M', 'R', 'I'};
            if (!block || std::memcmp(block, Magic, 4) != 0)
                return false;
            const uint32_t length = root.read32(block + 4);
            uint32_t value;
            // The value's four bytes start at 4 + length, so they lie inside the 512 bytes up to a
            // length of 504. The 64-bit sum keeps a length near 4 GiB from wrapping and passing
            // the test.
            if (uint64_t(length) + 8 <= 512)
                value = root.read32(block + 4 + length);
            else
            {
                // The value lies behind the 512 bytes read: take it from the view.
                const uint8_t* far = FParser->getData(uint64_t(position) + 4 + length, 4);
                if (!far)
                    return false;
                value = root.read32(far);
            }
            const uint64_t end = uint64_t(base) + value;
            // Ends above 256 MiB are refused, which also makes the cast below lossless.
            if (end > 0x10000000)
                return false;
            FFileSize = static_cast<uint32_t>(end);
        }
        catch (const Utils::DataAccessError&)
        {
            return false;
        }
    }
    if (FModel == "DSLR-A380")
        FFileSize = roundUp(FFileSize, 32768);
    return true;
}

// Looks for directories whose tag 273 holds the strip data itself: the value lies at an offset and
// its count equals the length in tag 279. Data at 50000 with a length of 60000 then ends at
// 110000. The farthest such end replaces FFileSize; without one, the usual file end is used.
void TiffAnalyzer::kodakKDCStep()
{
    std::vector<TiffIFD*> ifds;
    FParser->FRoot->collectIFDs(ifds);
    bool found = false;
    uint64_t largest = 0;
    for (const TiffIFD* ifd : ifds)
    {
        const TiffTag* offsets = ifd->findTag(273, false);
        const TiffTag* lengths = ifd->findTag(279, false);
        uint32_t length = 0;
        if (!offsets || !lengths || !offsets->FValueIsOffset || lengths->FValueIsOffset ||
            !lengths->getUInt(*FParser, length) || length != offsets->FCount)
            continue;
        largest = std::max<uint64_t>(largest, offsets->absoluteValueOffset() + length);
        found = true;
    }
    if (found)
        FFileSize = saturate32(largest);
    else
        raiseToFileEnd();
}

// Finds, among the directories with this compression, the strip that ends farthest into the file.
// offset and length are written when one is found and stay untouched otherwise; of two equal ends
// the first is kept.
bool TiffAnalyzer::findFarthestStrip(uint32_t compression, uint64_t& offset,
                                     uint64_t& length)
{
    std::vector<TiffIFD*> ifds;
    FParser->FRoot->collectIFDs(ifds);
    bool found = false;
    for (const TiffIFD* ifd : ifds)
    {
        const TiffTag* offsets = ifd->findTag(273, false);
        const TiffTag* lengths = ifd->findTag(279, false);
        const TiffTag* scheme = ifd->findTag(259, false);
        uint32_t first = 0, firstLength = 0, value = 0;
        if (!offsets || !lengths || !scheme || !offsets->getUInt(*FParser, first) ||
            !lengths->getUInt(*FParser, firstLength) || !scheme->getUInt(*FParser, value) ||
            value != compression)
            continue;
        if (!found || uint64_t(first) + firstLength > offset + length)
        {
            offset = first;
            length = firstLength;
            found = true;
        }
    }
    return found;
}

void TiffAnalyzer::kodakDCRStep()
{
    uint64_t bestOffset = 0;
    uint64_t bestLength = 0;
    if (!findFarthestStrip(65000, bestOffset, bestLength))
        return;
    const uint64_t roundedLength = (bestLength + 511) / 512 * 512;
    // A strip of 1000 bytes at 20000 counts as 1024 and gives 20000 + 1024 + 4096 = 25120. A
    // larger FFileSize is kept.
    FFileSize = std::max(FFileSize, saturate32(bestOffset + roundedLength + 4096));
}

void TiffAnalyzer::hasselbladStep()
{
    uint64_t bestOffset = 0;
    uint64_t bestLength = 0;
    if (!findFarthestStrip(7, bestOffset, bestLength))
        return;

    // Parsed without the strip length as a limit, since the stream's own end decides.
    JPEGParser jpeg(FParser, bestOffset, ~uint64_t(0));
    if (jpeg.run(ParseFileSize) == ParseComplete)
    {
        const uint64_t end = (bestOffset + jpeg.FFileSize + 511) / 512 * 512;
        FFileSize = std::max(FFileSize, saturate32(end));
        return;
    }
    // A damaged stream: its end is where the EOI meets the padding.
    static const uint8_t PaddedOnes[6] = {0xFF, 0xD9, 0xFF, 0xFF, 0xFF, 0xFF};
    static const uint8_t PaddedZeros[6] = {0xFF, 0xD9, 0x00, 0x00, 0x00, 0x00};
    const uint64_t end = bestOffset + bestLength;
    uint64_t hit = FParser->scanFor(PaddedOnes, 6, bestOffset, end);
    if (hit == Utils::DataView::NotFound)
        hit = FParser->scanFor(PaddedZeros, 6, bestOffset, end);
    // The end behind the two EOI bytes is rounded up to 2048, so a hit at 9000 gives 10240. It
    // replaces FFileSize even if that was larger, unlike the other two results.
    if (hit != Utils::DataView::NotFound)
        FFileSize = saturate32((hit + 2 + 2047) / 2048 * 2048);
    else
        FFileSize = std::max(FFileSize, saturate32(end));
}

void TiffAnalyzer::olympusStep()
{
    const bool model = FModel.size() >= 2 && (startsWith(FModel, "SP") ||
                                              (FModel.front() == 'C' && FModel.back() == 'Z'));
    if (!model)
        return;
    const TiffTag* offsets = FParser->FRoot->findTag(273, false);
    if (!offsets || !offsets->FValueIsOffset)
        return;
    const uint8_t* first = nullptr;
    try
    {
        // Reads the first entry of the offset list; a throw and a null result both leave first
        // null and end the step.
        first = offsets->getValueData(*FParser, 0, 4);
    }
    catch (const Utils::DataAccessError&)
    {
    }
    if (!first)
        return;
    // The data from the first strip on, rounded up to 4096. A first strip past the end found
    // so far has no data behind it that the size knows of: it adds nothing rather than
    // wrapping round.
    const uint32_t data = FParser->FRoot->read32(first);
    const uint32_t dataLength = FFileSize > data ? FFileSize - data : 0;
    // With FFileSize 30000 and data 10000, the 20000 bytes become 20480 and the end 30480.
    // Software that does not start with v5 adds another 4096, which makes 34576.
    FFileSize = saturate32(uint64_t(data) + roundUp(dataLength, 4096));
    if (!startsWith(FSoftware, "v5"))
        FFileSize = saturate32(uint64_t(FFileSize) + 4096);
    skipAppendedJPEGs(FFileSize, 256, 1);
}

// The format version selects the rule: below 2 the file end stands, while 2 and the versions from
// 3 on refine it. A version too short to tell counts as 1.
bool TiffAnalyzer::panasonicStep()
{
    raiseToFileEnd();
    std::string version = topLevelText(1);
    if (version.size() < 2)
        version = "0100";
    const int major = (std::isdigit(static_cast<unsigned char>(version[0])) ? version[0] - '0' : 0) * 10 +
                      (std::isdigit(static_cast<unsigned char>(version[1])) ? version[1] - '0' : 0);
    const TiffNode& root = *FParser->FRoot;
    if (major >= 3)
    {
        uint32_t values[3] = {};
        const uint16_t ids[3] = {280, 2, 3};
        for (int i = 0; i < 3; ++i)
        {
            const TiffTag* tag = root.findTag(ids[i], false);
            if (!tag || tag->FValueIsOffset || !tag->getUInt(*FParser, values[i]))
                return false;
        }
        uint64_t bits;
        // The product of two 32-bit values fits in 64 bits, but eight times it may not; the
        // maximum then passes through the saturating steps below.
        if (__builtin_mul_overflow(uint64_t(values[1]) * values[2], 8, &bits))
            bits = UINT64_MAX;
        // Seven units of the product take eight bytes: 4000 times 3000 gives 13714285, rounded up
        // to 13729792, and the value of tag 280 is added to that.
        const uint64_t raw = bits / 7;
        const uint64_t rounded = Utils::saturatingAdd(raw, 16383) / 16384 * 16384;
        FFileSize = saturate32(Utils::saturatingAdd(rounded, values[0]));
        return true;
    }
    if (major == 2)
    {
        const TiffTag* format = root.findTag(45, false);
        const TiffTag* offsets = root.findTag(273, false);
        const TiffTag* lengths = root.findTag(279, false);
        uint32_t formatValue = 0, offset = 0, length = 0;
        // Format 3 replaces the file end by the end of the strip, with the length divided by 1.75:
        // 1750 adds 1000 to offset. If a tag is missing or unreadable, the file end stays.
        if (format && offsets && lengths && format->getUInt(*FParser, formatValue) &&
            formatValue == 3 && offsets->getUInt(*FParser, offset) &&
            lengths->getUInt(*FParser, length))
            FFileSize = saturate32(uint64_t(length / 1.75) + offset);
        if (FModel != "DMC-LX2" && FModel != "DMC-FZ50")
            FFileSize = roundUp(FFileSize, 512);
    }
    return true;
}

}  // namespace FileInf
