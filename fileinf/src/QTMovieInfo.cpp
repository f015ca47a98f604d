/*
 * Empties a movie's gathered data and answers queries on its top-level atoms, giving 0 or null
 * when there is no match.
 */
#include "FileInf/QTMovieInfo.h"

namespace FileInf
{

void QTMovieInfo::clear()
{
    *this = QTMovieInfo{};
}

uint64_t QTMovieInfo::logicalEnd() const
{
    return FTopLevelAtoms.empty() ? 0 : FTopLevelAtoms.back()->endInLogicalFile();
}

std::shared_ptr<QuickTimeAtomInfo> QTMovieInfo::firstOfType(uint32_t type) const
{
    for (const auto& atom : FTopLevelAtoms)
        if (atom->FType == type)
            return atom;
    return nullptr;
}

}  // namespace FileInf
