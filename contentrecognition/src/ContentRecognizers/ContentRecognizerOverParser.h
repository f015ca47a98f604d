#pragma once
// The base of the recognizers whose format parser (or the TIFF reader) decides alone: one
// table in ContentRecognizerOverParser.cpp names, per content type, the parser, its mode, the
// parse results accepted and where the file-type id comes from. The parser lives on the stack
// of one analysis; nothing of it survives but the result.

#include "ContentRecognition/ContentRecognizer.h"

namespace ContentRecognition
{

class ContentRecognizerOverParser : public ContentRecognizer
{
public:
    using ContentRecognizer::ContentRecognizer;

    /// Runs the row's parser over the candidate and adds at most one result of the size it
    /// reached; always 0. The parsers catch their own missing bytes.
    ErrorCodes::EResult doAnalyze() override;

    /// Whether the content type has a table row (tests and the benchmark list them); a class
    /// without one accepts no candidate.
    static bool hasParser(const ContentTypeDefinition* definition);
};

}  // namespace ContentRecognition
