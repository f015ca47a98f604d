#pragma once
// The 183 generated content-type definitions (ContentTypeDefinitions.cpp), by row.

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeRows.h"

namespace ContentRecognition
{

/// The constant record of the row; its address is fixed for the life of the process.
const ContentTypeDefinition& contentTypeDefinition(EContentTypeRow row);

}  // namespace ContentRecognition
