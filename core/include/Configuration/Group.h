#pragma once
// A named group of the variables tree: child groups and values in the order they were
// created, addressed by paths whose parts are separated by "/". Names are compared byte for
// byte. A group owns everything under it. Used by the GUI thread only; no locking.
//
// Paths: one "/" at the start of a path (or of the rest after a part) is skipped, so /a/b,
// a/b and a//b address the same node; the empty path is the group itself; for values the last
// part is the value's name ("a/" names the value a, "/" a value with an empty name).

#include "Configuration/Value.h"

#include <memory>
#include <string>
#include <vector>

namespace Configuration
{

/// Splits a path at its first "/" after skipping one leading "/".
void splitPath(const std::string& path, std::string& first, std::string& rest);

class Group
{
public:
    explicit Group(const std::string& name = std::string());
    ~Group();
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    const std::string& getName() const { return FName; }
    /// The direct children and values, in creation order, for the stores to walk.
    const std::vector<std::unique_ptr<Group>>& getGroups() const { return FGroups; }
    const std::vector<std::unique_ptr<Value>>& getValues() const { return FValues; }

    /// The group at the path, created with every missing group on the way; never null.
    Group* group(const std::string& path);
    /// The group at the path, or null when a part is missing.
    Group* findGroup(const std::string& path);
    bool hasGroup(const std::string& path);
    /// Deletes the group at the path with everything under it; false when a part is missing
    /// or the path is empty.
    bool removeGroup(const std::string& path);

    /// The value at the path, created (type none) with the missing groups; never null.
    Value* value(const std::string& path);
    /// The value at the path, or null; creates nothing.
    Value* findValue(const std::string& path);
    bool hasValue(const std::string& path);
    /// Creates missing groups on the way, then deletes the value; false when it did not exist.
    bool removeValue(const std::string& path);

    /// Index of the direct child group (value) with exactly this name, -1 when none.
    int findGroupIndex(const std::string& name) const;
    int findValueIndex(const std::string& name) const;

    /// Deletes every value, then every child group.
    void clear();

private:
    /// The group at the path; a missing part is created when create is set, else gives null.
    Group* walk(const std::string& path, bool create);

    std::vector<std::unique_ptr<Group>> FGroups;
    std::vector<std::unique_ptr<Value>> FValues;
    std::string FName;
};

}  // namespace Configuration
