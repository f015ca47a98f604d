#pragma once
// The OEM tree: named groups holding child groups and named, typed values, read once at
// start-up and only looked up afterwards. Lookups go by paths of names separated by "/":
//
//   ""          this group
//   "A/B"       child A, then its child B
//   "/A"        A below the root (a "/" restarts at the root, also inside a path: "A//B" is
//               B below the root)
//   ".."        the parent; above the root it throws "Group has no parent"
//
// Names compare byte for byte and need not be unique: the first match in list order wins. A
// missing group or value the caller asks for is an error of the data: it is logged and thrown
// as OEM::OEMError; optional keys are tested with hasGroup or hasValue first.
//
// Once loaded, the tree is only read: any thread may look up without a lock. Building, sort
// and read serve a tree that no other thread uses.

#include "OEM/Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{
class SequentialInStream;
class SequentialOutStream;
}  // namespace Utils

namespace OEM
{

class Group
{
public:
    /// Groups nest at most this many levels below the root in a block; a deeper block fails
    /// to read, and a deeper tree fails to write.
    static constexpr int32_t kMaxDepth = 64;

    /// An empty root: no parent, no name, no type, no children.
    Group();
    /// A detached group.
    Group(const std::string& name, const std::string& type);
    /// A deep copy; every copied child points at its new owner, the copy keeps the source's
    /// parent.
    Group(const Group& other);
    Group& operator=(const Group&) = delete;
    ~Group();

    [[nodiscard]] const std::string& getName() const { return FName; }
    [[nodiscard]] const std::string& getType() const { return FType; }
    /// Replaces the name; an empty name is ignored.
    void setName(const std::string& name);

    [[nodiscard]] bool hasParent() const { return FParent != nullptr; }
    /// Throws OEMError "Group has no parent" at the root.
    [[nodiscard]] Group& parent();
    [[nodiscard]] const Group& parent() const;
    [[nodiscard]] Group& root();
    [[nodiscard]] const Group& root() const;

    [[nodiscard]] int32_t groupCount() const { return static_cast<int32_t>(FGroups.size()); }
    [[nodiscard]] int32_t valueCount() const { return static_cast<int32_t>(FValues.size()); }
    /// 0-based; outside the list throws "Invalid group index" ("Invalid value index").
    [[nodiscard]] Group& groupAt(int32_t index);
    [[nodiscard]] const Group& groupAt(int32_t index) const;
    [[nodiscard]] Value& valueAt(int32_t index);
    [[nodiscard]] const Value& valueAt(int32_t index) const;
    /// The index of the first child group (value) with exactly this name, -1 when none.
    [[nodiscard]] int32_t findGroup(const std::string& name) const;
    [[nodiscard]] int32_t findValue(const std::string& name) const;

    /// The root's own name; below it, the parent's path, "/" and the own name (so "/UI/Styles"
    /// under an unnamed root).
    [[nodiscard]] std::string getPath() const;

    /// The group the path names. A missing name is logged (level error, with the group it was
    /// looked for in as context and "LocalName=<name> not found in Path=<its path>") and
    /// thrown as "Group '<name>' not found".
    [[nodiscard]] Group& group(const std::string& path);
    [[nodiscard]] const Group& group(const std::string& path) const;
    /// Whether group would find a group; false for a missing name, but a ".." above the root
    /// still throws.
    [[nodiscard]] bool hasGroup(const std::string& path) const;

    /// The value the path names: the text before the last "/" names its group (empty: this
    /// group, also for "/Name"), the text after it the value. A missing group on the way is
    /// reported by group. A missing value is logged with this group as context, then thrown:
    /// the constant form reports the name ("VName=", "Value '<name>' not found"), this form
    /// the whole path ("PathName=", "Value '<path>' not found").
    [[nodiscard]] Value& value(const std::string& path);
    [[nodiscard]] const Value& value(const std::string& path) const;
    /// Whether value would find a value; never throws for a missing name.
    [[nodiscard]] bool hasValue(const std::string& path) const;

    /// Appends a child group (a value holding a copy of the payload) and answers it; an empty
    /// name adds nothing and answers null.
    Group* addGroup(const std::string& name, const std::string& type);
    Value* addValue(const std::string& name, const std::string& type, const TypedValue& value);
    /// Destroys the first child group (value) of that name; answers the index it had, -1
    /// when there was none.
    int32_t removeGroup(const std::string& name);
    int32_t removeValue(const std::string& name);
    /// Orders both lists by name (ascending bytes) through the whole subtree; of entries of
    /// one list with the same name only the first stays.
    void sort();

    /// Reads one group record into this group, which must be empty. On failure (malformed
    /// record, a stream that ends early, groups nested deeper than kMaxDepth) the answer is
    /// false and the group keeps what was read before; the caller discards it.
    [[nodiscard]] bool read(Utils::SequentialInStream& stream);
    /// A new root read from the stream, or null.
    [[nodiscard]] static std::unique_ptr<Group> readGroup(Utils::SequentialInStream& stream);
    /// Writes this group's record with everything below it. False at the first write the
    /// stream does not take in full, for a name, text or count above 65535, and for groups
    /// nested deeper than kMaxDepth below this one.
    [[nodiscard]] bool write(Utils::SequentialOutStream& stream) const;

    void describe(Log::ObjectDescriber& describer) const;

private:
    bool readRecord(Utils::SequentialInStream& stream, int32_t depth);
    bool writeRecord(Utils::SequentialOutStream& stream, int32_t depth) const;
    /// The group the path names, or null when a name is missing (the missing name is handed
    /// back with the group it was looked for in). ".." above the root throws.
    const Group* resolve(const std::string& path, std::string& missing, const Group*& lookedIn) const;
    /// The value of the name in the group the text before the last "/" names; null when the
    /// value is missing. A missing group throws through group().
    const Value* findValueByPath(const std::string& path, std::string& name) const;

    Group* FParent = nullptr;
    std::string FName;
    std::string FType;
    std::vector<std::unique_ptr<Group>> FGroups;
    std::vector<std::unique_ptr<Value>> FValues;
};

}  // namespace OEM
