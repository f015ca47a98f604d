#pragma once
// Reading and printing the XML files of the translation system.

#include "XML/XML.h"

#include <cstdint>
#include <string>

namespace Files
{
class File;
}

namespace Utils
{
class Regex;
}

namespace Translation
{

/// The pattern of language file names, "^[a-z0-9_]+[.]lng$" in any case.
Utils::Regex languageFilePattern();

/// The id a language file carries: its name up to the first ".", lower-cased, with "_" as
/// "/" ("de_AT.lng" gives "de/at").
std::string languageIdOfFileName(const std::string& fileName);

/// Reads the open file from its start, at most maxBytes (a longer file fails), and parses it.
bool parseXMLFile(Files::File& file, uint64_t maxBytes, XML::Document& document);

/// A new document that starts with the declaration version "1.0", encoding "UTF-8",
/// standalone "yes".
void addDeclaration(XML::Document& document);

/// Every top-level node as the XML library prints it, each followed by a line feed; no
/// UTF-8 signature.
std::string printDocument(const XML::Document& document);

/// Writes the whole text at the file's current position; false when not all of it was taken.
bool writeText(Files::File& file, const std::string& text);

}  // namespace Translation
