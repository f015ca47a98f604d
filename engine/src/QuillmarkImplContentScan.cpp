// The content scan path.

#include "QM/QuillmarkImpl.h"

#include "Log/Log.h"
#include "Utils/DataView.h"

namespace QM
{

ErrorCodes::EResult QuillmarkImpl::doContentScan(Utils::DataView&)
{
    // The carver is not part of this build yet.
    KX_LOG_THIS(Log::llWarning) << "Content scan is not available";
    return ErrorCodes::resNotImplemented;
}

void QuillmarkImpl::stopContentAnalyzer() {}

}  // namespace QM
