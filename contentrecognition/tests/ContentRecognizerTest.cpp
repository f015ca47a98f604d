// The recognizer base: one analysis per recognizer, results, and the readers it offers.

#include "ContentRecognition/ContentRecognizer.h"
#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/DataAccessError.h"

#include "TestContentTypes.h"
#include "TestView.h"

#include <gtest/gtest.h>

namespace
{

using namespace ContentRecognition;
using namespace KxCarveTest;

/// Exposes the protected helpers.
class HelperProbe : public ContentRecognizer
{
public:
    using ContentRecognizer::ContentRecognizer;
    using ContentRecognizer::addResult;
    using ContentRecognizer::findSearchKey;
    using ContentRecognizer::readHeaderBlock;
};

// The first request runs the analysis and later ones reuse its outcome, so the static counter
// stays at 1 after two analyzeOnce calls and a query for the code.
TEST(ContentRecognizer, AnalysesOnce)
{
    Image image(1024);
    image.put(0, "SZT").putU32(3, 0).putU32(7, 40);  // a size of 0 adds no result
    TestView view(image.FBytes);
    CommandRecognizer recognizer(&view, &testDefinitions()[rowSized]);
    CommandRecognizer::FAnalyses = 0;
    EXPECT_TRUE(recognizer.analyzeOnce());
    EXPECT_TRUE(recognizer.analyzeOnce());
    EXPECT_EQ(recognizer.analyzeResultCode(), ErrorCodes::resOK);
    EXPECT_EQ(CommandRecognizer::FAnalyses, 1);
    ASSERT_EQ(recognizer.results().size(), 1u);
    EXPECT_EQ(recognizer.results()[0].FExtentSet.sum(), 40u);

    // The base analysis is not implemented.
    HelperProbe base(&view, &testDefinitions()[rowSized]);
    // The code is asked for here without a previous analyzeOnce, and is available all the same.
    EXPECT_EQ(base.analyzeResultCode(), ErrorCodes::resNotImplemented);
    EXPECT_FALSE(base.analyzeOnce());
}

TEST(ContentRecognizer, AnAnalysisThatRunsOutOfBytesKeepsItsResults)
{
    Image image(1024);
    image.put(0, "SZE").putU32(3, 300);
    TestView view(image.FBytes);
    CommandRecognizer recognizer(&view, &testDefinitions()[rowSized]);
    // The exception reaches the caller, but the recognizer counts as analysed afterwards. Its code
    // is resOK and the 300-byte result added before the failure is kept, so a caller that catches
    // the error can still use the results.
    EXPECT_THROW(recognizer.analyzeOnce(), Utils::DataAccessError);
    EXPECT_TRUE(recognizer.analyzed());
    EXPECT_EQ(recognizer.analyzeResultCode(), ErrorCodes::resOK);
    EXPECT_EQ(recognizer.results().size(), 1u);
}

TEST(ContentRecognizer, Readers)
{
    // The view holds 100 bytes, fewer than the 128 that a header block needs.
    TestView small(std::vector<uint8_t>(100, 0x11), 1, 100);
    HelperProbe probe(&small, &testDefinitions()[rowSized]);
    try {
        probe.readHeaderBlock();
        FAIL() << "no exception";
    } catch (const Utils::DataAccessError& error) {
        // The error carries the whole range that was requested, offset 0 and length 128, not the
        // 28 bytes that were missing.
        EXPECT_EQ(error.offset, 0u);
        EXPECT_EQ(error.length, 128u);
    }

    // Eight keys without a terminating entry: all eight usable; past them, none.
    ContentTypeDefinition d = testDefinitions()[rowSized];
    // The definition was copied first, so the shared test table keeps its empty key list, which
    // the last check relies on.
    for (uint8_t i = 0; i < 8; ++i)
        d.SearchKeys[i] = {2, {0xA0, i}};
    Image image(4096);
    image.put(3000, "\xA0\x07").put(100, "\xA0\x01");
    TestView view(image.FBytes);
    HelperProbe keys(&view, &d);
    EXPECT_EQ(keys.findSearchKey(7, 0, 4096), 3000u);
    EXPECT_EQ(keys.findSearchKey(1, 0, 4096), 100u);
    // The search includes its start offset: key 1 lies at 100, so starting at 101 misses it.
    EXPECT_EQ(keys.findSearchKey(1, 101, 4096), Utils::DataView::NotFound);
    EXPECT_EQ(keys.findSearchKey(8, 0, 4096), Utils::DataView::NotFound);
    HelperProbe noKeys(&view, &testDefinitions()[rowSized]);
    EXPECT_EQ(noKeys.findSearchKey(0, 0, 4096), Utils::DataView::NotFound);
}

}  // namespace
