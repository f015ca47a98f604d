#include "ContentRecognition/DefragManager.h"

namespace ContentRecognition
{

DefragManager::~DefragManager() = default;

std::shared_ptr<DefragManager> createDefragManager(Utils::DataView*)
{
    // No reassembly handler is built yet: every type stays in the signature scan.
    return nullptr;
}

}  // namespace ContentRecognition
