// Packs OEM sources in text form (see Kestrelix.oem.txt for the form) into an OEM block, and
// optionally into a C++ source that links the block into a program as a byte array.
//
//     OEMPack --blobs DIR --block OUT.bin [--cpp OUT.cpp] SOURCE [OVERLAY...]
//
// Later sources change the tree the earlier ones built: a line for an existing path replaces
// its value, "<path> remove" deletes it. The block is written by the configuration library's
// own OEM writer, so the program reads exactly what its reader expects.

#include "OEM/OEMData.h"
#include "OEM/TypedValue.h"
#include "Utils/SequentialOutStream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{

class ByteSink : public Utils::SequentialOutStream
{
public:
    uint32_t write(const void* buffer, uint32_t count) override
    {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        FBytes.insert(FBytes.end(), bytes, bytes + count);
        return count;
    }
    bool canWrite() override { return true; }

    std::vector<uint8_t> FBytes;
};

[[noreturn]] void fail(const std::string& where, const std::string& message)
{
    std::cerr << where << ": " << message << "\n";
    std::exit(1);
}

bool readFile(const std::string& path, std::string& content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::string trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

/// A string value: as written, or the text between double quotes with \" \\ and \n.
std::string stringValue(const std::string& raw, const std::string& where)
{
    if (raw.empty() || raw.front() != '"')
        return raw;
    if (raw.size() < 2 || raw.back() != '"')
        fail(where, "unclosed quote");
    std::string out;
    for (size_t i = 1; i + 1 < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out += raw[i];
            continue;
        }
        if (i + 2 >= raw.size())
            fail(where, "escape at the end of the text");
        const char next = raw[++i];
        if (next == 'n')
            out += '\n';
        else if (next == '"' || next == '\\')
            out += next;
        else
            fail(where, std::string("unknown escape \\") + next);
    }
    return out;
}

OEM::TypedValue parseValue(const std::string& kind, const std::string& raw, const std::string& blobFolder,
                           const std::string& where)
{
    if (kind == "bool") {
        if (raw == "true")
            return OEM::TypedValue(true);
        if (raw == "false")
            return OEM::TypedValue(false);
        fail(where, "a bool is true or false, not '" + raw + "'");
    }
    if (kind == "int") {
        char* end = nullptr;
        errno = 0;
        const long long number = std::strtoll(raw.c_str(), &end, 0);
        if (raw.empty() || *end != '\0' || errno != 0 || number < INT32_MIN || number > UINT32_MAX)
            fail(where, "not a 32-bit integer: '" + raw + "'");
        return OEM::TypedValue(static_cast<int32_t>(static_cast<uint32_t>(number)));
    }
    if (kind == "float") {
        char* end = nullptr;
        const float number = std::strtof(raw.c_str(), &end);
        if (raw.empty() || *end != '\0')
            fail(where, "not a number: '" + raw + "'");
        return OEM::TypedValue(number);
    }
    if (kind == "string")
        return OEM::TypedValue(stringValue(raw, where));
    if (kind == "textblob") {
        const std::string text = stringValue(raw, where);
        return OEM::TypedValue(std::vector<uint8_t>(text.begin(), text.end()));
    }
    if (kind == "blob") {
        std::string bytes;
        if (raw.empty() || raw.find('/') != std::string::npos || !readFile(blobFolder + "/" + raw, bytes))
            fail(where, "no graphic '" + raw + "' in " + blobFolder);
        return OEM::TypedValue(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    fail(where, "unknown kind '" + kind + "'");
}

/// The group that holds the path's value, made when missing; the value's name is returned.
OEM::Group& groupOf(OEM::Group& root, const std::string& path, std::string& name, bool create,
                    const std::string& where)
{
    OEM::Group* group = &root;
    size_t begin = 0;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', begin)) {
        const std::string part = path.substr(begin, slash - begin);
        if (part.empty())
            fail(where, "empty group name in '" + path + "'");
        const int32_t index = group->findGroup(part);
        if (index >= 0)
            group = &group->groupAt(index);
        else if (create)
            group = group->addGroup(part, "");
        else
            fail(where, "no group '" + part + "' to remove from");
        begin = slash + 1;
    }
    name = path.substr(begin);
    if (name.empty())
        fail(where, "no value name in '" + path + "'");
    return *group;
}

void applySource(OEM::Group& root, const std::string& path, const std::string& blobFolder)
{
    std::string content;
    if (!readFile(path, content))
        fail(path, "cannot be read");
    std::istringstream lines(content);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        const std::string where = path + ":" + std::to_string(number);
        line = trim(line);
        if (line.empty() || line.front() == '#')
            continue;
        // A path in double quotes may hold blanks (sort prefixes: "Settings/MetaInfo/10 Width").
        size_t pathStart = 0;
        size_t pathEnd = line.find_first_of(" \t");
        if (line.front() == '"') {
            pathStart = 1;
            pathEnd = line.find('"', 1);
            if (pathEnd == std::string::npos)
                fail(where, "unclosed quote");
        }
        const std::string valuePath = line.substr(pathStart, pathEnd - pathStart);
        if (pathStart == 1)
            ++pathEnd;
        const std::string rest = pathEnd >= line.size() ? std::string() : trim(line.substr(pathEnd));
        const size_t kindEnd = rest.find_first_of(" \t");
        const std::string kind = rest.substr(0, kindEnd);
        const std::string raw = kindEnd == std::string::npos ? std::string() : trim(rest.substr(kindEnd));
        std::string name;
        if (kind == "remove") {
            OEM::Group& group = groupOf(root, valuePath, name, false, where);
            if (group.removeValue(name) < 0)
                fail(where, "no value '" + valuePath + "' to remove");
            continue;
        }
        if (kind.empty())
            fail(where, "a line needs a path, a kind and a value");
        const OEM::TypedValue value = parseValue(kind, raw, blobFolder, where);
        OEM::Group& group = groupOf(root, valuePath, name, true, where);
        (void)group.removeValue(name);
        group.addValue(name, "", value);
    }
}

std::string cppSource(const std::vector<uint8_t>& block, const std::string& sources)
{
    std::string out = "// Generated at build time by OEMPack from " + sources + "; do not edit.\n"
                      "#include <cstdint>\n#include <span>\n\nnamespace Application\n{\nnamespace\n{\n"
                      "alignas(16) const uint8_t kDefaultOEMBlock[] = {\n";
    char number[8];
    for (size_t i = 0; i < block.size(); ++i) {
        std::snprintf(number, sizeof number, "%u,", block[i]);
        out += number;
        if (i % 24 == 23)
            out += '\n';
    }
    out += "\n};\n}  // namespace\n\nstd::span<const uint8_t> defaultOEMBlock()\n{\n"
           "    return {kDefaultOEMBlock, sizeof kDefaultOEMBlock};\n}\n\n}  // namespace Application\n";
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string blobFolder = ".";
    std::string blockPath;
    std::string cppPath;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "--blobs" || argument == "--block" || argument == "--cpp") && i + 1 < argc) {
            (argument == "--blobs" ? blobFolder : argument == "--block" ? blockPath : cppPath) = argv[++i];
        } else if (!argument.empty() && argument.front() != '-') {
            sources.push_back(argument);
        } else {
            fail("OEMPack", "usage: OEMPack --blobs DIR --block OUT.bin [--cpp OUT.cpp] SOURCE [OVERLAY...]");
        }
    }
    if (sources.empty() || blockPath.empty())
        fail("OEMPack", "usage: OEMPack --blobs DIR --block OUT.bin [--cpp OUT.cpp] SOURCE [OVERLAY...]");

    OEM::OEMData data;
    std::string names;
    for (const std::string& source : sources) {
        applySource(data.root(), source, blobFolder);
        names += (names.empty() ? "" : ", ") + source.substr(source.find_last_of('/') + 1);
    }
    ByteSink sink;
    if (!data.write(sink))
        fail(blockPath, "the tree does not fit the OEM block format");
    std::ofstream block(blockPath, std::ios::binary);
    block.write(reinterpret_cast<const char*>(sink.FBytes.data()), static_cast<std::streamsize>(sink.FBytes.size()));
    if (!block.flush())
        fail(blockPath, "cannot be written");
    if (!cppPath.empty()) {
        std::ofstream cpp(cppPath, std::ios::binary);
        cpp << cppSource(sink.FBytes, names);
        if (!cpp.flush())
            fail(cppPath, "cannot be written");
    }
    return 0;
}
