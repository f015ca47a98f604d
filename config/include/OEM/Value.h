#pragma once
// One named value of the OEM tree: a name, a type tag and its payload.

#include "OEM/TypedValue.h"

#include <memory>
#include <string>

namespace Utils
{
class SequentialInStream;
class SequentialOutStream;
}  // namespace Utils

namespace OEM
{

class Group;

class Value
{
public:
    Value(Group* parent, const std::string& name, const std::string& type, const TypedValue& value);
    Value(Group* parent, std::string&& name, std::string&& type, TypedValue&& value);
    /// Copies name, type, parent and payload.
    Value(const Value& other) = default;
    Value& operator=(const Value&) = delete;

    /// The group that holds the value; null while it is detached.
    [[nodiscard]] Group* getParent() const { return FParent; }
    [[nodiscard]] const std::string& getName() const { return FName; }
    /// Replaces the name, also with an empty one.
    void setName(const std::string& name) { FName = name; }
    [[nodiscard]] const std::string& getType() const { return FType; }
    [[nodiscard]] const TypedValue& getValue() const { return FValue; }
    [[nodiscard]] TypedValue& getValue() { return FValue; }

    /// Reads one value record; null when the record is malformed or the stream ends early.
    /// The new value is detached (no parent).
    [[nodiscard]] static std::unique_ptr<Value> read(Utils::SequentialInStream& stream);
    /// Writes one value record. False at the first write the stream does not take in full, and
    /// for a name, text, list item or item count above 65535 bytes or entries, which the
    /// record cannot hold.
    [[nodiscard]] bool write(Utils::SequentialOutStream& stream) const;

private:
    friend class Group;

    Group* FParent;
    std::string FName;
    std::string FType;
    TypedValue FValue;
};

}  // namespace OEM
