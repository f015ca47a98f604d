#pragma once
// Where the tree of user values lives between runs. The controller makes a store for each
// load or save and destroys it right after; a store keeps no tree and no open file between
// calls. Only the GUI thread uses stores; they take no lock.

#include <memory>
#include <string>

namespace Log
{
class ObjectDescriber;
}

namespace Configuration
{

class Group;

class Store
{
public:
    virtual ~Store();

    /// Creates an empty store; true only when none existed and one has been made.
    [[nodiscard]] virtual bool create() = 0;
    /// The whole stored tree as a new root group, or null: a missing, unreadable or damaged
    /// store gives no tree at all, never part of one.
    [[nodiscard]] virtual std::unique_ptr<Group> load() = 0;
    /// Makes the store hold exactly the tree. Refused (false, with a log line) while the
    /// stored file cannot be read or is damaged, so a save never replaces user values that
    /// a load could not read; the file then keeps its bytes. The file is replaced in one step:
    /// a failed save leaves the old one.
    [[nodiscard]] virtual bool save(const Group& root) = 0;
    virtual void describe(Log::ObjectDescriber& describer) const = 0;

protected:
    Store() = default;
    Store(const Store&) = default;
    Store& operator=(const Store&) = default;
};

/// The store for a registry-style path ("HKCU\Software\Vendor\Kestrelix"): see
/// Configuration/StoreIniFile.h for where it keeps the values.
[[nodiscard]] std::unique_ptr<Store> createRegistryStore(const std::string& path);

}  // namespace Configuration
