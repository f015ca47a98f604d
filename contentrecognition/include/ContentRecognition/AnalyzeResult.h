#pragma once
// One file a recognizer found at its candidate.

#include "FileInf/EFileType.h"
#include "Utils/ExtentSet.h"

#include <string>

namespace ContentRecognition
{

struct AnalyzeResult
{
    /// The file's bytes, offsets counted from the candidate's first byte; the total length is
    /// the file's size.
    Utils::ExtentSet FExtentSet;
    FileInf::EFileType FFileTypeId = FileInf::ftUnknown;
    /// Handed on as the found file's name when the definition's NamingMethod is 1.
    std::string FText;
};

}  // namespace ContentRecognition
