// Every content type found by its signature alone, through the engine's interface with every
// type enabled: one small synthetic file per type, each found at its first byte and ending at
// the next file or at its type's maximum size.

#include "ContentRecognition/ContentAnalyzer.h"
#include "ContentRecognition/ContentType.h"
#include "ContentRecognition/ContentTypeDefinition.h"

#include "ScanFixture.h"
#include "TestView.h"

#include <gtest/gtest.h>

namespace
{

using namespace ContentRecognition;
using namespace KxCarveTest;

TEST(SignatureOnlyFiles, EachIsFoundAtItsFirstByte)
{
    ContentAnalyzer analyzer;
    constexpr uint64_t spacing = 4096;
    std::vector<uint8_t> bytes;
    std::vector<Found> expected;
    std::vector<uint32_t> rows;
    for (uint32_t row = 0; row < analyzer.contentTypeCount(); ++row) {
        const ContentTypeDefinition& d = *analyzer.contentTypeAt(row)->definition();
        if (d.SizeCalculationMethod == ESizeCalculationMethod::UntilNextFile)
            rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), 123u);
    bytes.assign(rows.size() * spacing + spacing, 0x11);
    for (size_t i = 0; i < rows.size(); ++i) {
        const ContentTypeDefinition& d = *analyzer.contentTypeAt(rows[i])->definition();
        const uint64_t start = i * spacing;
        std::memcpy(bytes.data() + start, d.HeaderSignatures[0].Data, d.HeaderSignatures[0].Length);
        const uint64_t next = (i + 1 == rows.size() ? bytes.size() : start + spacing);
        expected.push_back(file(d.Name, d.FileTypeIds[0], start,
                                std::min<uint64_t>(next, start + d.MaxAllowedSize)));
    }
    TestView view(bytes);

    std::vector<Found> found;
    ASSERT_EQ(analyzer.startScan(&view, 0, view.blockCount(), 0, 1), ErrorCodes::resOK);
    while (!analyzer.isFinished()) {
        ASSERT_EQ(analyzer.scanNextBlock(), ErrorCodes::resOK);
        FoundFile taken;
        while (analyzer.takeFoundFile(taken)) {
            EXPECT_EQ(taken.contentType->definition()->Name, toFound(taken).type);
            found.push_back(toFound(taken));
        }
    }
    EXPECT_EQ(analyzer.stopScan(), ErrorCodes::resOK);
    EXPECT_EQ(found, expected);
}

}  // namespace
