#pragma once
// Real image files for the JPEG and TIFF tests: the generated fixtures (KxTest::fileinfFixture),
// the public samples, and what exiftool reports about a file, side by side with a
// file-information record.

#include "FileInf/FileInformation.h"
#include "KxTest/FileInfFixtures.h"
#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace KxTest
{

inline std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// What exiftool says about a file: "Group:Tag" -> values in the order it printed them.
class ExifToolReport
{
public:
    explicit ExifToolReport(const std::filesystem::path& path)
    {
        const CommandResult result = runCommand(
            "exiftool -a -G1 -n -s2 -ImageWidth -ImageHeight -SensorWidth -SensorHeight -Make "
            "-Model -ExposureTime -FNumber -ISO -ModifyDate -DateTimeOriginal -CreateDate " +
            shellQuote(path.string()));
        // Lines read "[Group] Tag: value".
        std::istringstream lines(result.FOutput);
        std::string line;
        while (std::getline(lines, line))
        {
            const size_t groupEnd = line.find("] ");
            const size_t tagEnd = line.find(": ", groupEnd == std::string::npos ? 0 : groupEnd);
            if (line.empty() || line[0] != '[' || groupEnd == std::string::npos || tagEnd == std::string::npos)
                continue;
            FValues[line.substr(1, groupEnd - 1) + ":" + line.substr(groupEnd + 2, tagEnd - groupEnd - 2)]
                .push_back(line.substr(tagEnd + 2));
        }
    }

    std::optional<std::string> get(const std::string& groupTag) const
    {
        const auto found = FValues.find(groupTag);
        if (found == FValues.end() || found->second.empty())
            return std::nullopt;
        return found->second.front();
    }

    /// The largest width x height among the images of IFDs and sub-IFDs, the JPEG frame and
    /// (for Panasonic raws) the sensor size.
    std::pair<uint32_t, uint32_t> largestImage() const
    {
        std::pair<uint32_t, uint32_t> best{0, 0};
        for (const auto& [key, values] : FValues)
        {
            const std::string group = key.substr(0, key.find(':'));
            const bool imageGroup = group == "File" || group.rfind("IFD", 0) == 0 || group.rfind("SubIFD", 0) == 0;
            if (!imageGroup || key != group + ":ImageWidth")
                continue;
            const auto height = get(group + ":ImageHeight");
            if (height)
                consider(best, std::stoul(values.front()), std::stoul(*height));
        }
        if (const auto width = get("IFD0:SensorWidth"))
            if (const auto height = get("IFD0:SensorHeight"))
                consider(best, std::stoul(*width), std::stoul(*height));
        return best;
    }

private:
    static void consider(std::pair<uint32_t, uint32_t>& best, unsigned long width, unsigned long height)
    {
        if (width * height > uint64_t(best.first) * best.second)
            best = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    }

    std::map<std::string, std::vector<std::string>> FValues;
};

/// Checks size, make, model, exposure time, f-number, ISO and date of the record against
/// exiftool's report on the same file. The date is the one the Exif rules pick: a date of IFD 0
/// (original, digitized, modified) before those of the Exif IFD.
inline void expectMatchesExifTool(const FileInf::FileInformation& information,
                                  const std::filesystem::path& path)
{
    const ExifToolReport report(path);
    const auto [width, height] = report.largestImage();
    if (width)
    {
        EXPECT_EQ(information.getWidth(), width);
        EXPECT_EQ(information.getHeight(), height);
    }
    const auto trimmed = [](std::string text) {
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    };
    if (const auto make = report.get("IFD0:Make"))
    {
        EXPECT_EQ(information.getDeviceBrand(), trimmed(*make));
    }
    if (const auto model = report.get("IFD0:Model"))
    {
        EXPECT_EQ(information.getDeviceModel(), trimmed(*model));
    }
    if (const auto exposure = report.get("ExifIFD:ExposureTime"))
    {
        const FileInf::Rational stored = information.getExposureTime();
        ASSERT_NE(stored.FDenominator, 0u);
        EXPECT_NEAR(double(stored.FNumerator) / double(stored.FDenominator), std::stod(*exposure), 1e-6);
    }
    if (const auto fNumber = report.get("ExifIFD:FNumber"))
    {
        EXPECT_NEAR(information.getFNumber(), std::stod(*fNumber), 0.01);
    }
    if (const auto iso = report.get("ExifIFD:ISO"))
    {
        EXPECT_EQ(information.getISOSpeedRatings(), std::stoul(*iso));
    }
    for (const char* date : {"IFD0:DateTimeOriginal", "IFD0:CreateDate", "IFD0:ModifyDate",
                             "ExifIFD:DateTimeOriginal", "ExifIFD:CreateDate"})
        if (const auto value = report.get(date))
        {
            if (!value->empty())
            {
                EXPECT_EQ(information.getTimeStamp(), *value) << date;
            }
            break;
        }
}

}  // namespace KxTest
