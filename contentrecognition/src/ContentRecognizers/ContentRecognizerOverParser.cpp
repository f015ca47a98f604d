#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "FileInf/AACParser.h"
#include "FileInf/AC3Parser.h"
#include "FileInf/AIFFParser.h"
#include "FileInf/AMRParser.h"
#include "FileInf/ASFParser.h"
#include "FileInf/DSSParser.h"
#include "FileInf/FLVParser.h"
#include "FileInf/ICOParser.h"
#include "FileInf/MLVParser.h"
#include "FileInf/MP3Parser.h"
#include "FileInf/MPEGPSParser.h"
#include "FileInf/MXFParser.h"
#include "FileInf/OGGParser.h"
#include "FileInf/PortableExecutableParser.h"
#include "FileInf/QTKParser.h"
#include "FileInf/R3DParser.h"
#include "FileInf/RAParser.h"
#include "FileInf/RMParser.h"
#include "FileInf/TiffAnalyzer.h"
#include "FileInf/TiffParser.h"
#include "FileInf/UnixArchiveParser.h"
#include "Utils/Saturate.h"
#include "Utils/SubsetDataView.h"

#include <array>
#include <type_traits>

namespace ContentRecognition
{

namespace OverParser
{

/// What one parser run tells.
struct Verdict
{
    FileInf::EParseResult FResult = FileInf::ParseFailed;
    uint64_t FSize = 0;
    FileInf::EFileType FType = FileInf::ftUnknown;
};

using Runner = Verdict (*)(Utils::DataView* view, uint64_t end, FileInf::EParseFlags mode);

/// A format parser over [0, end) of the candidate; one that takes only a view gets a window
/// of that range.
template <class TParser>
Verdict runParser(Utils::DataView* view, uint64_t end, FileInf::EParseFlags mode)
{
    if constexpr (std::is_constructible_v<TParser, Utils::DataView*, uint64_t, uint64_t>) {
        TParser parser(view, 0, end);
        const FileInf::EParseResult result = parser.run(mode);
        return {result, parser.FFileSize, parser.FFileType};
    } else {
        Utils::SubsetDataView window(view, 0, end);
        TParser parser(&window);
        const FileInf::EParseResult result = parser.run(mode);
        return {result, parser.FFileSize, parser.FFileType};
    }
}

/// The TIFF reader and its classifier over the whole view: complete when both a type and a
/// size were found, with the classifier's type and size.
Verdict runTiff(Utils::DataView* view, uint64_t, FileInf::EParseFlags)
{
    FileInf::TiffParser parser(view, 0);
    if (parser.parse() == FileInf::ParseFailed)
        return {};
    const FileInf::TiffAnalyzer analyzer(&parser);
    if (!analyzer.FTypeFound || !analyzer.FSizeFound)
        return {};
    return {FileInf::ParseComplete, analyzer.FFileSize, analyzer.FFileType};
}

enum class EAccept
{
    NotFailed,     ///< a partial parse still yields the size it reached
    CompleteOnly,  ///< only a parse that reached a definite end
};

enum class EId
{
    FirstOfType,  ///< the content type's first file-type id
    FromParser,   ///< the type the parser settled
};

struct Row
{
    EContentTypeRow FRow;
    Runner FRun;
    FileInf::EParseFlags FMode;
    EAccept FAccept;
    EId FId;
    /// The parser sees the candidate up to the type's largest size plus one byte, so a lone
    /// head before wiped space is not walked to the device's end; the TIFF reader bounds its
    /// own reads by the offsets it follows.
    bool FBounded = true;
    /// When its first entry is not ftUnknown, the only file types taken.
    std::array<FileInf::EFileType, 2> FTypes = {};
};

constexpr FileInf::EParseFlags kSize = FileInf::ParseFileSize;
constexpr FileInf::EParseFlags kTypeSize = FileInf::ParseFileType | FileInf::ParseFileSize;
constexpr FileInf::EParseFlags kAll =
    FileInf::ParseDetails | FileInf::ParseFileType | FileInf::ParseFileSize;

// One row per content type whose parser is built, in row order. Still to come with their
// parsers: ArchiverLorcanVey (ARJParser 4), AutocadDrawing (DWGParser 4, complete only),
// OLEStream (OLEStreamParser 6, parser's id), PaintShopPro (PSPParser 7, parser's id), PDF
// (PDFParser 4, parser's id), RoshalArchive (RARParser 4), ShockwaveFlash (SWFParser 4,
// complete only), WindowsMetaFile (WMFParser 4) and ZIP (ZIPParser 4).
const Row kRows[] = {
    {ctrAdvancedAudioCoding, &runParser<FileInf::AACParser>, kSize, EAccept::NotFailed, EId::FirstOfType},
    {ctrAdvancedSystemsFormat, &runParser<FileInf::ASFParser>, kTypeSize, EAccept::NotFailed, EId::FromParser},
    {ctrAIFF, &runParser<FileInf::AIFFParser>, kTypeSize, EAccept::NotFailed, EId::FromParser},
    {ctrAMR, &runParser<FileInf::AMRParser>, kSize, EAccept::NotFailed, EId::FirstOfType},
    {ctrAppleQuickTake, &runParser<FileInf::QTKParser>, kSize, EAccept::NotFailed, EId::FirstOfType},
    {ctrDigitalSpeechStandard, &runParser<FileInf::DSSParser>, kTypeSize, EAccept::NotFailed, EId::FromParser},
    {ctrDolbyDigital, &runParser<FileInf::AC3Parser>, kSize, EAccept::NotFailed, EId::FirstOfType},
    {ctrFLV, &runParser<FileInf::FLVParser>, kTypeSize, EAccept::NotFailed, EId::FromParser},
    {ctrIconCursor, &runParser<FileInf::ICOParser>, kTypeSize, EAccept::NotFailed, EId::FromParser},
    {ctrMagicLantern, &runParser<FileInf::MLVParser>, kTypeSize, EAccept::NotFailed, EId::FirstOfType},
    {ctrMPEG, &runParser<FileInf::MPEGPSParser>, kTypeSize, EAccept::NotFailed, EId::FromParser},
    {ctrMPEG3, &runParser<FileInf::MP3Parser>, kSize, EAccept::NotFailed, EId::FirstOfType},
    {ctrMXF, &runParser<FileInf::MXFParser>, kSize, EAccept::NotFailed, EId::FirstOfType},
    {ctrOGG, &runParser<FileInf::OGGParser>, kSize, EAccept::NotFailed, EId::FirstOfType},
    {ctrPortableExecutable, &runParser<FileInf::PortableExecutableParser>, kAll, EAccept::CompleteOnly, EId::FromParser},
    {ctrRealAudio, &runParser<FileInf::RAParser>, kSize, EAccept::NotFailed, EId::FirstOfType},
    {ctrRealMedia, &runParser<FileInf::RMParser>, kTypeSize, EAccept::NotFailed, EId::FromParser},
    {ctrRedcode, &runParser<FileInf::R3DParser>, kTypeSize, EAccept::NotFailed, EId::FromParser},
    {ctrUnixArchive, &runParser<FileInf::UnixArchiveParser>, kTypeSize, EAccept::NotFailed, EId::FromParser},
    {ctrOlympusORF, &runTiff, kSize, EAccept::NotFailed, EId::FromParser, false, {FileInf::ftORF}},
    {ctrPanasonicRAW, &runTiff, kSize, EAccept::NotFailed, EId::FromParser, false,
     {FileInf::ftRW2, FileInf::ftLeicaPanasonicRAW}},
    {ctrTaggedImageFileFormat, &runTiff, kSize, EAccept::NotFailed, EId::FromParser, false},
};

const Row* rowOf(const ContentTypeDefinition* definition)
{
    for (const Row& row : kRows)
        if (&contentTypeDefinition(row.FRow) == definition)
            return &row;
    return nullptr;
}

bool takes(const Row& row, FileInf::EFileType type)
{
    if (row.FTypes[0] == FileInf::ftUnknown)
        return true;
    for (const FileInf::EFileType taken : row.FTypes)
        if (taken != FileInf::ftUnknown && taken == type)
            return true;
    return false;
}

}  // namespace OverParser

bool ContentRecognizerOverParser::hasParser(const ContentTypeDefinition* definition)
{
    return OverParser::rowOf(definition) != nullptr;
}

ErrorCodes::EResult ContentRecognizerOverParser::doAnalyze()
{
    const OverParser::Row* row = OverParser::rowOf(FDefinition);
    if (!row)
        return ErrorCodes::resOK;
    const uint64_t end =
        row->FBounded ? Utils::saturatingAdd(FDefinition->MaxAllowedSize, 1) : ~uint64_t(0);
    const OverParser::Verdict verdict = row->FRun(FView, end, row->FMode);
    if (verdict.FResult == FileInf::ParseFailed ||
        (row->FAccept == OverParser::EAccept::CompleteOnly && verdict.FResult != FileInf::ParseComplete) ||
        !OverParser::takes(*row, verdict.FType))
        return ErrorCodes::resOK;
    const FileInf::EFileType id =
        row->FId == OverParser::EId::FromParser ? verdict.FType : FDefinition->FileTypeIds[0];
    addResult(id, verdict.FSize, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
