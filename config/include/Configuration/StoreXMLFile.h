#pragma once
// User values kept in an XML file: a group is an element with the attribute Type="Group"
// whose child elements are its values and groups, each named by its name; a value is an
// element with Type "Integer", "String" or "Float" and its number or text in the attribute
// "Value". The document's element is "Config". Loading keeps document order.

#include "Configuration/FileStore.h"

#include <string>

namespace Configuration
{

class StoreXMLFile : public FileStore
{
public:
    /// A path starting with "~" has it replaced by the user's home folder and "/"; such a file
    /// and its folders belong to the user when the program runs as root for them.
    explicit StoreXMLFile(const std::string& fileName);

    void describe(Log::ObjectDescriber& describer) const override;

protected:
    /// Null for malformed XML, an element without Type or with another Type, a value without
    /// Value, or a number that does not parse.
    [[nodiscard]] std::unique_ptr<Group> parse(const std::string& content) const override;
    /// Nothing when a name cannot be an XML element name: the file could not be read back.
    [[nodiscard]] std::optional<std::string> format(const Group& root) const override;
};

}  // namespace Configuration
