/*
 * Keeps a tree of named groups and values and finds its nodes by paths such as "a/b/c". splitPath
 * takes one component off the front; the methods then go down one level per component, by the loop
 * in walk or by recursion. Each group owns its children through unique_ptr, so a returned pointer
 * stays good while siblings are added, but dies when its node or a group above it is removed or
 * cleared.
 */
#include "Configuration/Group.h"

namespace Configuration
{

// One leading "/" is skipped: "/a/b/c" gives "a" and "b/c", while "a" gives "a" and an empty rest.
// first is written before path is read for the last time, so it must not be the same string as
// path.
void splitPath(const std::string& path, std::string& first, std::string& rest)
{
    const size_t start = (!path.empty() && path[0] == '/') ? 1 : 0;
    const size_t slash = path.find('/', start);
    if (slash == std::string::npos) {
        first = path.substr(start);
        rest.clear();
    } else {
        first = path.substr(start, slash - start);
        rest = path.substr(slash + 1);
    }
}

Group::Group(const std::string& name) : FName(name) {}

Group::~Group() { clear(); }

Group* Group::walk(const std::string& path, bool create)
{
    Group* current = this;
    std::string first, rest;
    std::string remaining = path;
    // Ends when no component is left, so an empty path or "/" gives this group itself. For "a/b"
    // the rounds take "a", then "b", then the empty rest.
    for (;; remaining = rest) {
        splitPath(remaining, first, rest);
        if (first.empty())
            return current;
        const int index = current->findGroupIndex(first);
        if (index >= 0) {
            current = current->FGroups[static_cast<size_t>(index)].get();
        } else if (create) {
            current->FGroups.push_back(std::make_unique<Group>(first));
            current = current->FGroups.back().get();
        } else {
            return nullptr;
        }
    }
}

Group* Group::group(const std::string& path) { return walk(path, true); }

Group* Group::findGroup(const std::string& path) { return walk(path, false); }

bool Group::hasGroup(const std::string& path) { return findGroup(path) != nullptr; }

// Removes the last group of the path with everything below it, and creates none on the way. An
// empty path gives false: a group cannot remove itself.
bool Group::removeGroup(const std::string& path)
{
    std::string first, rest;
    splitPath(path, first, rest);
    if (first.empty())
        return false;
    const int index = findGroupIndex(first);
    if (index < 0)
        return false;
    if (!rest.empty())
        return FGroups[static_cast<size_t>(index)]->removeGroup(rest);
    FGroups.erase(FGroups.begin() + index);
    return true;
}

Value* Group::value(const std::string& path)
{
    std::string first, rest;
    splitPath(path, first, rest);
    // group creates what is missing, so for "a/b" the group "a" exists by the time the recursion
    // looks for "b" in it.
    if (!rest.empty())
        return group(first)->value(rest);
    const int index = findValueIndex(first);
    if (index >= 0)
        return FValues[static_cast<size_t>(index)].get();
    FValues.push_back(std::make_unique<Value>(first));
    return FValues.back().get();
}

Value* Group::findValue(const std::string& path)
{
    std::string first, rest;
    splitPath(path, first, rest);
    if (!rest.empty()) {
        // findGroup rather than group: a lookup must not add groups to the tree, so a missing one
        // gives null.
        Group* child = findGroup(first);
        return child ? child->findValue(rest) : nullptr;
    }
    const int index = findValueIndex(first);
    return index >= 0 ? FValues[static_cast<size_t>(index)].get() : nullptr;
}

bool Group::hasValue(const std::string& path) { return findValue(path) != nullptr; }

bool Group::removeValue(const std::string& path)
{
    std::string first, rest;
    splitPath(path, first, rest);
    if (!rest.empty())
        return group(first)->removeValue(rest);
    const int index = findValueIndex(first);
    if (index < 0)
        return false;
    FValues.erase(FValues.begin() + index);
    return true;
}

int Group::findGroupIndex(const std::string& name) const
{
    for (size_t i = 0; i < FGroups.size(); ++i)
        if (FGroups[i]->FName == name)
            return static_cast<int>(i);
    return -1;
}

int Group::findValueIndex(const std::string& name) const
{
    for (size_t i = 0; i < FValues.size(); ++i)
        if (FValues[i]->getName() == name)
            return static_cast<int>(i);
    return -1;
}

void Group::clear()
{
    FValues.clear();
    FGroups.clear();
}

}  // namespace Configuration
