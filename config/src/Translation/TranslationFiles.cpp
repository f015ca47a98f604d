/*
 * Helpers shared by loading and exporting: they map file names to language ids and move XML
 * between open files and documents. Reading and writing both loop, because one call may transfer
 * less than was asked for.
 */
#include "Translation/TranslationFiles.h"

#include "Files/File.h"
#include "Utils/Regex.h"
#include "Utils/StringUtils.h"

#include <algorithm>

namespace Translation
{

Utils::Regex languageFilePattern()
{
    Utils::Regex pattern;
    pattern.compile("^[a-z0-9_]+[.]lng$", false, true);
    return pattern;
}

std::string languageIdOfFileName(const std::string& fileName)
{
    // Without a "." find returns npos and the whole name is used.
    std::string id = Utils::asciiToLower(fileName.substr(0, fileName.find('.')));
    for (char& c : id)
        if (c == '_')
            c = '/';
    return id;
}

bool parseXMLFile(Files::File& file, uint64_t maxBytes, XML::Document& document)
{
    const uint64_t size = file.size();
    // The size is checked before the buffer is allocated, so maxBytes also limits the memory used.
    if (size == Utils::RandomAccessStream::kUnknownPosition || size > maxBytes ||
        file.seek(0, Utils::swBegin) != 0)
        return false;
    std::string content(static_cast<size_t>(size), '\0');
    size_t filled = 0;
    while (filled < content.size()) {
        // File calls take a 32-bit count, so the data goes in pieces of at most 1 MiB.
        const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(content.size() - filled, 1u << 20));
        const uint32_t got = file.read(content.data() + filled, piece);
        if (got == 0)
            break;
        filled += got;
    }
    // Drops the zero bytes left at the end if the file gave less than its reported size.
    content.resize(filled);
    return document.Parse(content.data(), content.size()) == tinyxml2::XML_SUCCESS;
}

void addDeclaration(XML::Document& document)
{
    document.InsertEndChild(document.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\""));
}

std::string printDocument(const XML::Document& document)
{
    std::string text;
    for (const XML::Node* node = document.FirstChild(); node; node = node->NextSibling()) {
        XML::Printer printer;
        node->Accept(&printer);
        // CStrSize counts the terminating zero, which must not get into the text.
        text.append(printer.CStr(), static_cast<size_t>(std::max(printer.CStrSize() - 1, 0)));
        text += '\n';
    }
    return text;
}

bool writeText(Files::File& file, const std::string& text)
{
    size_t written = 0;
    while (written < text.size()) {
        const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(text.size() - written, 1u << 20));
        const uint32_t took = file.write(text.data() + written, piece);
        // Without this, a file that takes no more bytes would keep the loop running forever.
        if (took == 0)
            return false;
        written += took;
    }
    return true;
}

}  // namespace Translation
