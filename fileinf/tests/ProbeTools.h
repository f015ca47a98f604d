#pragma once
// What the side-by-side tools say about a media file: ffprobe's stream and format entries and
// exiftool's tags, read from their plain-text output.

#include "KxTest/TestEnv.h"

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace KxTest
{

/// ffprobe -show_entries <entries>: every "key=value" line, values in the order printed.
inline std::map<std::string, std::vector<std::string>> ffprobe(const std::filesystem::path& file,
                                                                const std::string& entries)
{
    const CommandResult probe = runCommand("ffprobe -v error -show_entries " + entries +
                                           " -of default=nw=1 " + shellQuote(file.string()));
    std::map<std::string, std::vector<std::string>> values;
    std::istringstream lines(probe.FOutput);
    for (std::string line; std::getline(lines, line);)
        if (const auto equals = line.find('='); equals != std::string::npos)
            values[line.substr(0, equals)].push_back(line.substr(equals + 1));
    return values;
}

/// exiftool -n -s <options> -<tag>...: tag name -> value (numbers unformatted), in the time
/// zone of the environment.
inline std::map<std::string, std::string> exiftool(const std::filesystem::path& file,
                                                   const std::vector<std::string>& tags,
                                                   const std::string& options = "")
{
    std::string command = "exiftool -n -s " + options;
    for (const std::string& tag : tags)
        command += " -" + tag;
    const CommandResult result = runCommand(command + " " + shellQuote(file.string()));
    std::map<std::string, std::string> values;
    std::istringstream lines(result.FOutput);
    for (std::string line; std::getline(lines, line);)
    {
        const auto colon = line.find(" : ");
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        name.erase(name.find_last_not_of(' ') + 1);
        values[name] = line.substr(colon + 3);
    }
    return values;
}

/// An exiftool date "YYYY:MM:DD hh:mm:ss[+zz:zz]" in the record's form "YYYY/MM/DD hh:mm:ss".
inline std::string recordTimeStamp(const std::string& exifDate)
{
    std::string text = exifDate.substr(0, 19);
    if (text.size() == 19)
        text[4] = text[7] = '/';
    return text;
}

}  // namespace KxTest
