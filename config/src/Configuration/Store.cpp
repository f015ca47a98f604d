/*
 * Defines the Store destructor and makes a StoreIniFile for a registry path.
 */
#include "Configuration/Store.h"

#include "Configuration/StoreIniFile.h"

namespace Configuration
{

Store::~Store() = default;

std::unique_ptr<Store> createRegistryStore(const std::string& path)
{
    return std::make_unique<StoreIniFile>(path);
}

}  // namespace Configuration
