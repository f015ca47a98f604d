/*
 * Keeps a group tree as XML, where groups and values become elements carrying their names. A Type
 * attribute tells groups and the kinds of value apart, and a value's text sits in its Value
 * attribute. format() checks the names before it builds and prints a document. parse() rejects the
 * whole document at the first element it cannot interpret, so a partly filled tree does not reach
 * the caller.
 */
#include "Configuration/StoreXMLFile.h"

#include "StoreFiles.h"

#include "Configuration/Group.h"
#include "Log/Log.h"
#include "Platform/DelegatedUser.h"

#include <tinyxml2.h>

#include <vector>

namespace Configuration
{
namespace
{
using namespace StoreFiles;

constexpr const char* kTypeAttribute = "Type";
constexpr const char* kValueAttribute = "Value";
constexpr const char* kGroupType = "Group";

bool isNameStart(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

/// Whether the text can be an element name (the ASCII part of XML's rule; bytes of UTF-8
/// sequences pass), so that the written file reads back.
bool isElementName(const std::string& name)
{
    // The first character has the stricter rule: "a1" and "a-b" pass, while "1a", "-a" and "a b"
    // do not.
    if (name.empty() || !isNameStart(static_cast<unsigned char>(name[0])))
        return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (!isNameStart(byte) && !(byte >= '0' && byte <= '9') && byte != '-' && byte != '.')
            return false;
    }
    return true;
}

/// The first name in the tree that cannot be an element name; nothing when all can.
std::optional<std::string> unwritableName(const Group& root)
{
    // The root's own name is not tested, because formatDocument() always calls the top element
    // "Config". Values of type vtNone are passed over too, as writeGroup() does not write them.
    std::vector<const Group*> pending{&root};
    while (!pending.empty()) {
        const Group* group = pending.back();
        pending.pop_back();
        for (const auto& value : group->getValues())
            if (value->getType() != vtNone && !isElementName(value->getName()))
                return value->getName();
        for (const auto& child : group->getGroups()) {
            if (!isElementName(child->getName()))
                return child->getName();
            pending.push_back(child.get());
        }
    }
    return std::nullopt;
}

// Fills an element the caller has already inserted: values first, then one recursive call for each
// child group. FileStore::save() limits the depth before it calls format().
void writeGroup(tinyxml2::XMLDocument& document, tinyxml2::XMLElement& element, const Group& group)
{
    element.SetAttribute(kTypeAttribute, kGroupType);
    for (const auto& value : group.getValues()) {
        const char* type = nullptr;
        std::string text;
        switch (value->getType()) {
        case vtInteger: type = "Integer"; text = std::to_string(value->asInt()); break;
        case vtString: type = "String"; text = value->asString(); break;
        case vtFloat: type = "Float"; text = floatText(value->asFloat()); break;
        case vtNone: break;
        }
        if (!type)
            continue;
        tinyxml2::XMLElement* child = element.InsertNewChildElement(value->getName().c_str());
        child->SetAttribute(kTypeAttribute, type);
        child->SetAttribute(kValueAttribute, text.c_str());
    }
    for (const auto& child : group.getGroups())
        writeGroup(document, *element.InsertNewChildElement(child->getName().c_str()), *child);
}

/// Fills the group from the element's children; false for an element that is no group or
/// value. The parser bounds the nesting, so the recursion is bounded too.
bool readGroup(const tinyxml2::XMLElement& element, Group& group)
{
    // Visits elements only, so comments and text between them are ignored.
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        const char* type = child->Attribute(kTypeAttribute);
        const std::string name = child->Name();
        if (type == nullptr)
            return false;
        // As a string_view it is compared by content; comparing the raw pointers would not do
        // that.
        const std::string_view kind = type;
        // Handled before the Value attribute is demanded, since a group has none.
        if (kind == kGroupType) {
            if (!readGroup(*child, *group.group(name)))
                return false;
            continue;
        }
        const char* text = child->Attribute(kValueAttribute);
        if (text == nullptr)
            return false;
        // The whole text must convert: "12" is an Integer, but "12.5" is not and makes the
        // document fail.
        if (kind == "Integer") {
            const std::optional<int32_t> number = parseInt32(text);
            if (!number)
                return false;
            group.value(name)->setInt(*number);
        } else if (kind == "Float") {
            const std::optional<float> number = parseFloat(text);
            if (!number)
                return false;
            group.value(name)->setFloat(*number);
        } else if (kind == "String") {
            group.value(name)->setString(text);
        } else {
            return false;
        }
    }
    return true;
}

/// The tree the document holds, or null.
std::unique_ptr<Group> parseDocument(const std::string& content)
{
    tinyxml2::XMLDocument document;
    if (document.Parse(content.data(), content.size()) != tinyxml2::XML_SUCCESS)
        return nullptr;
    const tinyxml2::XMLElement* top = document.RootElement();
    // With a second argument, Attribute() gives null unless the value matches. The name of the top
    // element is not checked.
    if (!top || !top->Attribute(kTypeAttribute, kGroupType))
        return nullptr;
    auto root = std::make_unique<Group>();
    // On failure root may already hold some values; returning null discards them.
    if (!readGroup(*top, *root))
        return nullptr;
    return root;
}

std::string formatDocument(const Group& root)
{
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    // NewElement() only creates the element; InsertEndChild() puts it into the tree. The document
    // owns it and frees it at the end.
    tinyxml2::XMLElement* top = document.NewElement("Config");
    document.InsertEndChild(top);
    writeGroup(document, *top, root);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // CStrSize() counts the terminating zero, which must not end up in the file.
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

}  // namespace

StoreXMLFile::StoreXMLFile(const std::string& fileName)
{
    FFileName = fileName;
    // With the home folder "/home/u", "~/a.xml" becomes "/home/u//a.xml", where the doubled slash
    // counts as one. FForUser then makes the write create missing folders for the user.
    if (!FFileName.empty() && FFileName[0] == '~') {
        FFileName = Platform::userHomeDirectory() + "/" + FFileName.substr(1);
        FForUser = true;
    }
}

std::unique_ptr<Group> StoreXMLFile::parse(const std::string& content) const { return parseDocument(content); }

std::optional<std::string> StoreXMLFile::format(const Group& root) const
{
    // Returning nothing makes save() stop before it touches the stored file, so an unwritable name
    // does not cost the old content.
    if (const std::optional<std::string> name = unwritableName(root)) {
        KX_LOG_THIS(Log::llError) << "Not saved: not an element name: " << Log::kv("Name", *name);
        return std::nullopt;
    }
    return formatDocument(root);
}

void StoreXMLFile::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FFileName", FFileName);
}

}  // namespace Configuration
