/*
 * Turns one OEM value into a brand: the value's name gives the sort key and the display name, its
 * text a list of regular expressions that pick file types by name. The matching is done once, in
 * the constructor, against the file types passed in, and applyFileTypes replays the result on an
 * engine. It touches no type outside the brand, so the caller has to switch the others off first.
 */
#include "QMApp/BrandDefinition.h"

#include "FileInf/FileTypes.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
#include "OEM/Value.h"
#include "QM/Quillmark.h"
#include "QMApp/ControllerModel.h"
#include "QMApp/OEMRead.h"
#include "Utils/Regex.h"
#include "Utils/StringUtils.h"

namespace QMApp
{

BrandDefinition::BrandDefinition(const OEM::Value& value, const std::vector<FileInf::EFileType>& fileTypes)
    : FSortKey(value.getName()), FBrandName(value.getName())
{
    const std::string stripped = ControllerModel::stripSortPrefix(FSortKey);
    // A shorter text means that a prefix was taken off; otherwise the display name stays equal to
    // the sort key.
    if (stripped.size() != FSortKey.size())
        FBrandName = Utils::trim(stripped, " \t");

    std::vector<std::string> pieces;
    Utils::split(Utils::trim(OEMRead::textOf(value), " \t"), ";,", " \t", pieces);
    std::vector<Utils::Regex> patterns;
    for (const std::string& piece : pieces) {
        // An empty pattern matches every name: a stray separator must not widen the brand.
        if (piece.empty())
            continue;
        Utils::Regex pattern;
        if (!pattern.compile(piece, false, false)) {
            KX_LOG_THIS(Log::llError) << FSortKey << " file type pattern '" << piece
                                      << "' is not a valid regular expression";
            continue;
        }
        patterns.push_back(std::move(pattern));
    }
    Utils::RegexMatch match;
    for (const FileInf::EFileType type : fileTypes) {
        const std::string name = FileInf::getFileTypeName(type);
        for (const Utils::Regex& pattern : patterns) {
            if (pattern.match(name, match)) {
                FFileTypes.push_back(type);
                // One match is enough, and leaving here keeps a type that fits several patterns
                // from being listed twice.
                break;
            }
        }
    }
}

void BrandDefinition::applyFileTypes(QM::Quillmark& engine, const std::set<FileInf::EFileType>& excluded) const
{
    for (const FileInf::EFileType type : FFileTypes)
        engine.setFileTypeEnabled(type, excluded.count(type) == 0);
}

void BrandDefinition::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FSortKey", FSortKey);
    describer.field("FBrandName", FBrandName);
    describer.field("FFileTypes", FFileTypes);
}

}  // namespace QMApp
