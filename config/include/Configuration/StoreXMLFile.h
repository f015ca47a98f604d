#pragma once
// User values kept in an XML file: a group is an element with the attribute Type="Group"
// whose child elements are its values and groups, each named by its name; a value is an
// element with Type "Integer", "String" or "Float" and its number or text in the attribute
// "Value". The document's element is "Config". Loading keeps document order.

#include "Configuration/Store.h"

#include <string>

namespace Configuration
{

class StoreXMLFile : public Store
{
public:
    /// A path starting with "~" has it replaced by the user's home folder and "/"; such a file
    /// and its folders belong to the user when the program runs as root for them.
    explicit StoreXMLFile(const std::string& fileName);

    /// Writes an empty tree; false when the file exists.
    [[nodiscard]] bool create() override;
    /// Null for a missing, unreadable or malformed file, an element without Type or with
    /// another Type, a value without Value, or a number that does not parse.
    [[nodiscard]] std::unique_ptr<Group> load() override;
    /// False when a name cannot be an XML element name (the file could not be read back),
    /// for a tree nested deeper than 64 levels, and while the stored file cannot be read or
    /// is malformed.
    [[nodiscard]] bool save(const Group& root) override;
    void describe(Log::ObjectDescriber& describer) const override;

    [[nodiscard]] const std::string& getFileName() const { return FFileName; }

private:
    std::string FFileName;
    bool FForUser = false;
};

}  // namespace Configuration
