#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "FileInf/AACParser.h"
#include "FileInf/AC3Parser.h"
#include "FileInf/AIFFParser.h"
#include "FileInf/AMRParser.h"
#include "FileInf/ARJParser.h"
#include "FileInf/ASFParser.h"
#include "FileInf/DSSParser.h"
#include "FileInf/DWGParser.h"
#include "FileInf/FLVParser.h"
#include "FileInf/ICOParser.h"
#include "FileInf/MLVParser.h"
#include "FileInf/MP3Parser.h"
#include "FileInf/MPEGPSParser.h"
#include "FileInf/MXFParser.h"
#include "FileInf/OGGParser.h"
#include "FileInf/OLEStreamParser.h"
#include "FileInf/PDFParser.h"
#include "FileInf/PSPParser.h"
#include "FileInf/PortableExecutableParser.h"
#include "FileInf/QTKParser.h"
#include "FileInf/R3DParser.h"
#include "FileInf/RARParser.h"
#include "FileInf/RAParser.h"
#include "FileInf/RMParser.h"
#include "FileInf/SWFParser.h"
#include "FileInf/TiffAnalyzer.h"
#include "FileInf/TiffParser.h"
#include "FileInf/UnixArchiveParser.h"
#include "FileInf/WMFParser.h"
#include "FileInf/ZIPParser.h"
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

// One row per content type. The ZIP and metafile rows report their type's first
// id: an office document is found as a ZIP archive, an enhanced metafile as a metafile.
const Row kRows[] = {
    {ctrAdvancedAudioCoding, &runParser<FileInf::AACParser>, kSize, EAccept::NotFailed, EId::FirstOfType},
    {ctrAdvancedSystemsFormat, &runParser<FileInf::ASFParser>, kTypeSize, EAccept::NotFailed, EId::FromParser},
    {ctrAIFF, &runParser<FileInf::AIFFParser>, kTypeSize, EAccept::NotFailed, EId::FromParser},
    {ctrAMR, &runParser<FileInf::AMRParser>, kSize, EAccept::NotFailed, EId::FirstOfType},
    {ctrAppleQuickTake, &runParser<FileInf::QTKParser>, kSize, EAccept::NotFailed, EId::FirstOfType},
    {ctrArchiverLorcanVey, &runParser<FileInf::ARJParser>, kSize, EAccept::NotFailed, EId::FirstOfType},
    {ctrAutocadDrawing, &runParser<FileInf::DWGParser>, kSize, EAccept::CompleteOnly, EId::FirstOfType},
    {ctrDigitalSpeechStandard, &runParser<FileInf::DSSParser>, kTypeSize, EAccept::NotFailed, EId::FromParser},
    {ctrDolbyDigital, &runParser<FileInf::AC3Parser>, kSize, EAccept::NotFailed, EId::FirstOfType},
    {ctrFLV, &runParser<FileInf::FLVParser>, kTypeSize, EAccept::NotFailed, EId::FromParser},
    {ctrIconCursor, &runParser<FileInf::ICOParser>, kTypeSize, EAccept::NotFailed, EId::FromParser},
    {ctrMagicLantern, &runParser<FileInf::MLVParser>, kTypeSize, EAccept::NotFailed, EId::FirstOfType},
    {ctrMPEG, &runParser<FileInf::MPEGPSParser>, kTypeSize, EAccept::NotFailed, EId::FromParser},
    {ctrMPEG3, &runParser<FileInf::MP3Parser>, kSize, EAccept::NotFailed, EId::FirstOfType},
    {ctrMXF, &runParser<FileInf::MXFParser>, kSize, EAccept::NotFailed, EId::FirstOfType},
    {ctrOGG, &runParser<FileInf::OGGParser>, kSize, EAccept::NotFailed, EId::FirstOfType},
    {ctrOLEStream, &runParser<FileInf::OLEStreamParser>, kTypeSize, EAccept::NotFailed, EId::FromParser},
    {ctrPaintShopPro, &runParser<FileInf::PSPParser>, kAll, EAccept::NotFailed, EId::FromParser},
    {ctrPDF, &runParser<FileInf::PDFParser>, kSize, EAccept::NotFailed, EId::FromParser},
    {ctrPortableExecutable, &runParser<FileInf::PortableExecutableParser>, kAll, EAccept::CompleteOnly, EId::FromParser},
    {ctrRoshalArchive, &runParser<FileInf::RARParser>, kSize, EAccept::NotFailed, EId::FirstOfType},
    {ctrRealAudio, &runParser<FileInf::RAParser>, kSize, EAccept::NotFailed, EId::FirstOfType},
    {ctrRealMedia, &runParser<FileInf::RMParser>, kTypeSize, EAccept::NotFailed, EId::FromParser},
    {ctrRedcode, &runParser<FileInf::R3DParser>, kTypeSize, EAccept::NotFailed, EId::FromParser},
    {ctrShockwaveFlash, &runParser<FileInf::SWFParser>, kSize, EAccept::CompleteOnly, EId::FirstOfType},
    {ctrUnixArchive, &runParser<FileInf::UnixArchiveParser>, kTypeSize, EAccept::NotFailed, EId::FromParser},
    {ctrWindowsMetaFile, &runParser<FileInf::WMFParser>, kSize, EAccept::NotFailed, EId::FirstOfType},
    {ctrZIP, &runParser<FileInf::ZIPParser>, kSize, EAccept::NotFailed, EId::FirstOfType},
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
