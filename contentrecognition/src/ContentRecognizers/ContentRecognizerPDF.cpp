/*
 * Screens out Type 1 fonts by their opening bytes, then hands other candidates to the table-driven
 * PDF analysis.
 */
#include "ContentRecognizers/ContentRecognizerPDF.h"

#include "ContentTypeDefinitions.h"

#include <cstring>
#include <string_view>

namespace ContentRecognition
{

namespace
{

constexpr std::string_view kPDFFontHead = "%!PS-AdobeFont";

}  // namespace

ContentRecognizerPDF::ContentRecognizerPDF(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrPDF))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerPDF::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerPDF>(view);
}

ErrorCodes::EResult ContentRecognizerPDF::doAnalyze()
{
    // A null head, as opposed to a mismatch, also falls through to the parser.
    const uint8_t* head = FView->getData(0, uint32_t(kPDFFontHead.size()));
    if (head && std::memcmp(head, kPDFFontHead.data(), kPDFFontHead.size()) == 0)
        return ErrorCodes::resOK;
    // The qualified name is needed: an unqualified call would re-enter this override without end.
    return ContentRecognizerOverParser::doAnalyze();
}

}  // namespace ContentRecognition
