/*
 * Implements a tree of named groups, in which each group owns its child groups and values through
 * unique_ptr and children point back with a raw FParent. Lookups by slash-separated path go
 * through resolve(), which walks the tree, and the public accessors turn its result into an
 * exception or a bool. Reading and writing recurse over the same tagged record layout: name,
 * values, then child groups. Adding doesn't check for equal names; lookups return the first match
 * and sort() later drops the others.
 */
#include "OEM/Group.h"

#include "OEM/OEMError.h"
#include "RecordIO.h"

#include "Log/Log.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace OEM
{
namespace
{
using namespace RecordIO;

// Each tag is four characters long, and the byte counts passed to fill() in readRecord() rely on
// that.
constexpr std::string_view kGroupBegin = "ZVGB";
constexpr std::string_view kGroupMiddle = "ZVGM";
constexpr std::string_view kGroupEnd = "ZVGE";

// Linear search that returns the first match or -1, so among equal names the earliest in the list
// wins.
template <class T>
int32_t indexOfName(const std::vector<std::unique_ptr<T>>& list, std::string_view name)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->getName() == name)
            return static_cast<int32_t>(i);
    return -1;
}

/// Orders by name (stable) and keeps only the first of equal names.
template <class T>
void sortByName(std::vector<std::unique_ptr<T>>& list)
{
    const auto byName = [](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
        return a->getName() < b->getName();
    };
    const auto sameName = [](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
        return a->getName() == b->getName();
    };
    // std::unique removes only adjacent equals, so the sort has to come first. Because the sort is
    // stable, the survivor is the entry indexOfName() was already finding.
    std::stable_sort(list.begin(), list.end(), byName);
    list.erase(std::unique(list.begin(), list.end(), sameName), list.end());
}
}  // namespace

Group::Group() = default;

Group::Group(const std::string& name, const std::string& type) : FName(name), FType(type) {}

// Deep copy of the subtree. The copy keeps the source's parent pointer but isn't entered in that
// parent's list, so the caller has to place it or own it.
Group::Group(const Group& other) : FParent(other.FParent), FName(other.FName), FType(other.FType)
{
    FGroups.reserve(other.FGroups.size());
    for (const std::unique_ptr<Group>& child : other.FGroups) {
        FGroups.push_back(std::make_unique<Group>(*child));
        // The child's copy constructor took over the source's parent, so the pointer is redirected
        // to the new owner here.
        FGroups.back()->FParent = this;
    }
    FValues.reserve(other.FValues.size());
    for (const std::unique_ptr<Value>& value : other.FValues) {
        FValues.push_back(std::make_unique<Value>(*value));
        FValues.back()->FParent = this;
    }
}

Group::~Group() = default;

// An empty name is ignored and the old one kept; readRecord() drops child groups whose name is
// empty.
void Group::setName(const std::string& name)
{
    if (!name.empty())
        FName = name;
}

// std::as_const selects the const overload; without it this function would call itself forever.
// Casting const away is fine because this object is non-const here. The other non-const accessors
// follow the same pattern.
Group& Group::parent() { return const_cast<Group&>(std::as_const(*this).parent()); }

const Group& Group::parent() const
{
    if (!FParent)
        throw OEMError("Group has no parent");
    return *FParent;
}

Group& Group::root() { return const_cast<Group&>(std::as_const(*this).root()); }

const Group& Group::root() const
{
    const Group* current = this;
    while (current->FParent)
        current = current->FParent;
    return *current;
}

Group& Group::groupAt(int32_t index) { return const_cast<Group&>(std::as_const(*this).groupAt(index)); }

const Group& Group::groupAt(int32_t index) const
{
    // The negative check must precede the cast to size_t, which would turn -1 into a huge index.
    if (index < 0 || index >= groupCount())
        throw OEMError("Invalid group index");
    return *FGroups[static_cast<size_t>(index)];
}

Value& Group::valueAt(int32_t index) { return const_cast<Value&>(std::as_const(*this).valueAt(index)); }

const Value& Group::valueAt(int32_t index) const
{
    if (index < 0 || index >= valueCount())
        throw OEMError("Invalid value index");
    return *FValues[static_cast<size_t>(index)];
}

int32_t Group::findGroup(const std::string& name) const { return indexOfName(FGroups, name); }

int32_t Group::findValue(const std::string& name) const { return indexOfName(FValues, name); }

// Collects the chain from this group up to the root, then joins it in reverse, giving for example
// "R/a/b" for b in a in root R. The result begins with the root's own name, which resolve()
// doesn't expect in a path.
std::string Group::getPath() const
{
    std::vector<const Group*> chain;
    for (const Group* current = this; current; current = current->FParent)
        chain.push_back(current);
    std::string path = chain.back()->FName;
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it)
        path.append(1, '/').append((*it)->FName);
    return path;
}

// Walks the path one component at a time. An empty path yields this group, and a trailing slash
// changes nothing. From group a, "../b" first moves to a's parent, then to its child b. The two
// output parameters are written only when a child isn't found.
const Group* Group::resolve(const std::string& path, std::string& missing, const Group*& lookedIn) const
{
    const Group* current = this;
    std::string_view rest = path;
    while (!rest.empty()) {
        // The separator after a component is removed below, so a slash in front means a leading or
        // doubled one. Both restart at the root: "a//b" finds b under the root.
        if (rest.front() == '/') {
            current = &current->root();
            rest.remove_prefix(1);
            continue;
        }
        const size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        if (component == "..") {
            // parent() throws at the root, so climbing too far ends in an exception, not a nullptr
            // result.
            current = &current->parent();
        } else {
            const int32_t index = indexOfName(current->FGroups, component);
            if (index < 0) {
                missing.assign(component);
                lookedIn = current;
                return nullptr;
            }
            current = current->FGroups[static_cast<size_t>(index)].get();
        }
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return current;
}

Group& Group::group(const std::string& path) { return const_cast<Group&>(std::as_const(*this).group(path)); }

const Group& Group::group(const std::string& path) const
{
    std::string missing;
    const Group* lookedIn = this;
    const Group* found = resolve(path, missing, lookedIn);
    if (!found) {
        // The log names the group where the walk stopped, which may lie deeper than the one the
        // call started from.
        KX_LOG(Log::llError).setContext(*lookedIn)
            << Log::kv("LocalName", missing) << "not found in " << Log::kv("Path", lookedIn->getPath());
        throw OEMError("Group '" + missing + "' not found");
    }
    return *found;
}

bool Group::hasGroup(const std::string& path) const
{
    std::string missing;
    const Group* lookedIn = this;
    return resolve(path, missing, lookedIn) != nullptr;
}

// Splits at the last slash: "a/b/v" looks for value v in group "a/b". A missing group throws from
// group(), so nullptr means the value itself is absent. The name is filled in either way, since
// the const value() reports it on failure.
const Value* Group::findValueByPath(const std::string& path, std::string& name) const
{
    const size_t slash = path.rfind('/');
    const Group* holder = this;
    if (slash == std::string::npos) {
        name = path;
    } else {
        name.assign(path, slash + 1);
        if (slash > 0)
            holder = &group(path.substr(0, slash));
    }
    const int32_t index = holder->findValue(name);
    return index < 0 ? nullptr : holder->FValues[static_cast<size_t>(index)].get();
}

Value& Group::value(const std::string& path)
{
    std::string name;
    const Value* found = findValueByPath(path, name);
    if (!found) {
        KX_LOG_THIS(Log::llError) << Log::kv("PathName", path) << "not found in " << Log::kv("Path", getPath());
        throw OEMError("Value '" + path + "' not found");
    }
    return const_cast<Value&>(*found);
}

const Value& Group::value(const std::string& path) const
{
    std::string name;
    const Value* found = findValueByPath(path, name);
    if (!found) {
        KX_LOG_THIS(Log::llError) << Log::kv("VName", name) << "not found in " << Log::kv("Path", getPath());
        throw OEMError("Value '" + name + "' not found");
    }
    return *found;
}

bool Group::hasValue(const std::string& path) const
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return findValue(path) >= 0;
    const Group* holder = this;
    if (slash > 0) {
        std::string missing;
        // Uses resolve() and not group(), so a missing group gives false without an error log or
        // exception.
        holder = resolve(path.substr(0, slash), missing, holder);
        if (!holder)
            return false;
    }
    return holder->findValue(path.substr(slash + 1)) >= 0;
}

// Returns nullptr for an empty name. The returned pointer is owned by this group and survives
// growth of the list, but not removal of the entry or its loss as a duplicate in sort().
Group* Group::addGroup(const std::string& name, const std::string& type)
{
    if (name.empty())
        return nullptr;
    FGroups.push_back(std::make_unique<Group>(name, type));
    FGroups.back()->FParent = this;
    return FGroups.back().get();
}

Value* Group::addValue(const std::string& name, const std::string& type, const TypedValue& value)
{
    if (name.empty())
        return nullptr;
    FValues.push_back(std::make_unique<Value>(this, name, type, value));
    return FValues.back().get();
}

// Destroys the first group of that name with its whole subtree and returns the index it had, or
// -1. Later siblings move down by one.
int32_t Group::removeGroup(const std::string& name)
{
    const int32_t index = findGroup(name);
    if (index >= 0)
        FGroups.erase(FGroups.begin() + index);
    return index;
}

int32_t Group::removeValue(const std::string& name)
{
    const int32_t index = findValue(name);
    if (index >= 0)
        FValues.erase(FValues.begin() + index);
    return index;
}

void Group::sort()
{
    // A list of pending groups instead of recursion: the depth of a built tree is the
    // builder's business, not the stack's.
    std::vector<Group*> pending{this};
    while (!pending.empty()) {
        Group* current = pending.back();
        pending.pop_back();
        sortByName(current->FGroups);
        sortByName(current->FValues);
        // Children are queued only after duplicates are gone; queued earlier, pending could hold
        // pointers to destroyed groups.
        for (const std::unique_ptr<Group>& child : current->FGroups)
            pending.push_back(child.get());
    }
}

bool Group::read(Utils::SequentialInStream& stream) { return readRecord(stream, 0); }

std::unique_ptr<Group> Group::readGroup(Utils::SequentialInStream& stream)
{
    auto group = std::make_unique<Group>();
    if (!group->read(stream))
        return nullptr;
    return group;
}

// Fills only an empty group and returns false otherwise. A failure midway leaves what was read so
// far in place, whereas readGroup() discards the partial tree.
bool Group::readRecord(Utils::SequentialInStream& stream, int32_t depth)
{
    if (!FGroups.empty() || !FValues.empty())
        return false;
    FieldReader fields(stream);
    // Six bytes are the four of the tag plus the two of the name length.
    if (!fields.fill(6) || !fields.tag(kGroupBegin))
        return false;
    const uint16_t nameLength = fields.u16();
    // Covers the name block, which holds both name and type, and the two-byte value count. The sum
    // is computed as unsigned int, so a length of 65535 gives 65537 and doesn't wrap.
    if (!fields.fill(nameLength + 2u))
        return false;
    fields.name(nameLength, FName, FType);
    const uint16_t valueCount = fields.u16();
    for (uint16_t i = 0; i < valueCount; ++i) {
        std::unique_ptr<Value> value = Value::read(stream);
        if (!value)
            return false;
        // A nameless value is dropped only after being read in full, so the stream stands at the
        // next record. Nameless child groups are treated likewise below.
        if (value->FName.empty())
            continue;
        value->FParent = this;
        FValues.push_back(std::move(value));
    }
    if (!fields.fill(6) || !fields.tag(kGroupMiddle))
        return false;
    const uint16_t groupCount = fields.u16();
    // Checked before recursing, which bounds stack use whatever the input says. A group at
    // kMaxDepth may still hold values, but no children.
    if (groupCount > 0 && depth >= kMaxDepth)
        return false;
    for (uint16_t i = 0; i < groupCount; ++i) {
        auto child = std::make_unique<Group>();
        if (!child->readRecord(stream, depth + 1))
            return false;
        if (child->FName.empty())
            continue;
        child->FParent = this;
        FGroups.push_back(std::move(child));
    }
    return fields.fill(4) && fields.tag(kGroupEnd);
}

bool Group::write(Utils::SequentialOutStream& stream) const { return writeRecord(stream, 0); }

bool Group::writeRecord(Utils::SequentialOutStream& stream, int32_t depth) const
{
    // Same limit as in readRecord(), so a tree too deep to be read back is refused. The check runs
    // per group, so a false result can come after the outer groups have already been partly
    // written.
    if (!FGroups.empty() && depth >= kMaxDepth)
        return false;
    if (!writeTag(stream, kGroupBegin) || !writeName(stream, FName, FType) || !writeU16(stream, FValues.size()))
        return false;
    for (const std::unique_ptr<Value>& value : FValues)
        if (!value->write(stream))
            return false;
    if (!writeTag(stream, kGroupMiddle) || !writeU16(stream, FGroups.size()))
        return false;
    for (const std::unique_ptr<Group>& child : FGroups)
        if (!child->writeRecord(stream, depth + 1))
            return false;
    return writeTag(stream, kGroupEnd);
}

void Group::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FName", FName);
    describer.field("FType", FType);
}

}  // namespace OEM
