#pragma once
// The engine names file types by the catalogue's ids.

#include "FileInf/EFileType.h"

namespace QM
{

using EFileType = FileInf::EFileType;

}  // namespace QM
