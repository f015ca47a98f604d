#pragma once
// A brand: a named subset of the file types from the OEM group "Settings/Brands" (for example
// the photo and video formats of one camera maker). Selecting it narrows a scan to those types.

#include "FileInf/EFileType.h"

#include <set>
#include <string>
#include <vector>

namespace Log
{
class ObjectDescriber;
}
namespace OEM
{
class Value;
}
namespace QM
{
class Quillmark;
}

namespace QMApp
{

class BrandDefinition
{
public:
    /// Builds the brand from one value of "Settings/Brands": its name (with an optional sort
    /// prefix, an integer and a blank) names the brand, its text lists file-type name patterns
    /// separated by ";" or ",". Each pattern is a caseless regular expression searched anywhere
    /// in a type's identifier name; the brand's types are those of fileTypes that one pattern
    /// matches, in that list's order. Invalid patterns are logged and dropped; empty ones (two
    /// separators in a row, a trailing one) are dropped too, so that a typo never makes a brand
    /// cover every type.
    BrandDefinition(const OEM::Value& value, const std::vector<FileInf::EFileType>& fileTypes);

    /// Enables each of the brand's types in the engine, unless it is excluded (then disables it).
    void applyFileTypes(QM::Quillmark& engine, const std::set<FileInf::EFileType>& excluded) const;

    [[nodiscard]] const std::string& getSortKey() const { return FSortKey; }
    [[nodiscard]] const std::string& getBrandName() const { return FBrandName; }
    [[nodiscard]] const std::vector<FileInf::EFileType>& getFileTypes() const { return FFileTypes; }

    /// FSortKey, FBrandName, FFileTypes.
    void describe(Log::ObjectDescriber& describer) const;

    /// The OEM value's full name, sort prefix included; orders the brands byte by byte.
    std::string FSortKey;
    /// The name without its sort prefix, trimmed of blanks and tabs.
    std::string FBrandName;
    std::vector<FileInf::EFileType> FFileTypes;
};

}  // namespace QMApp
