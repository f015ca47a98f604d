#include "FileInf/PDFParser.h"

#include <cstring>
#include <string_view>

namespace FileInf
{

namespace
{

constexpr std::string_view kPDFPostScript = "%!PS-Adobe";
constexpr std::string_view kPDFEPSF = " EPSF";
constexpr std::string_view kPDFEndOfFile = "%%EOF";
constexpr std::string_view kPDFIllustratorEnd = "%AI9_PrivateDataEnd";
constexpr std::string_view kPDFStartMarker = "%PDF-";
/// Where the PostScript comment may stand to make an Illustrator file, and " EPSF" to make an
/// EPS file.
constexpr uint64_t kPDFPostScriptWindow = 4096;
constexpr uint64_t kPDFEPSFWindow = 48;

bool pdfIsLineSpace(uint8_t c) { return c == '\r' || c == '\n' || c == ' '; }

/// Bytes that continue a document after a marker: the objects of an incremental update start
/// with a number, a keyword or a comment.
bool pdfContinuesDocument(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '%' || c == ')';
}

}  // namespace

PDFParser::PDFParser(Utils::DataView* view, uint64_t start, uint64_t end)
    : Parser(view, start, end)
{
}

PDFParser::~PDFParser() = default;

void PDFParser::reset()
{
}

EParseResult PDFParser::doParse()
{
    const auto find = [this](std::string_view pattern, uint64_t begin, uint64_t end) {
        return scanFor(reinterpret_cast<const uint8_t*>(pattern.data()), static_cast<uint32_t>(pattern.size()), begin,
                       end);
    };
    if (find(kPDFPostScript, 0, kPDFPostScriptWindow) == NotFound)
        FFileType = ftPDF;
    else
        FFileType = find(kPDFEPSF, 0, kPDFEPSFWindow) == NotFound ? ftAI : ftEPS;

    uint64_t position = 0;
    for (;;)
    {
        if (const uint64_t marker = find(kPDFEndOfFile, position, size()); marker != NotFound)
            position = marker + kPDFEndOfFile.size();
        else if (const uint64_t aiEnd = find(kPDFIllustratorEnd, position, size()); aiEnd != NotFound)
            position = aiEnd + kPDFIllustratorEnd.size();
        else
            break;

        // The data may end right after the marker and its line break: that is the end of the
        // document. A read that fails inside the data is no end.
        const uint8_t* byte = nullptr;
        while ((byte = getData(position, 1)) && pdfIsLineSpace(*byte))
            ++position;
        if (!byte)
        {
            if (endsWithin(position, 1))
                break;
            byte = getDataOrThrow(position, 1);
        }
        // Another PDF right behind this one (back-to-back files on a device) is no update.
        const uint8_t next = *byte;
        if (!pdfContinuesDocument(next) ||
            (next == '%' && find(kPDFStartMarker, position, position + kPDFStartMarker.size()) == position))
            break;
    }
    if (position == 0)
        return ParseFailed;
    FFileSize = position;
    return ParseComplete;
}

}  // namespace FileInf
