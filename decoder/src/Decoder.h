#pragma once
// The decoding work of Tessary: one file identified, its thumbnail written or its picture
// decoded, as the options ask.

#include "Options.h"

#include <string>

namespace Tessary
{

/// Does for one file what the options ask, in dcraw's order: -z, else -e, else -i, else the
/// decoded picture; with -s all once for each raw picture the file holds. Problems are
/// reported on standard error as dcraw words them.
void processFile(const Options& options, const std::string& file);

}  // namespace Tessary
