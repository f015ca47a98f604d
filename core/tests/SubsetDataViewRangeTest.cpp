#include "Utils/SubsetDataView.h"

#include "MemoryDataView.h"

#include <gtest/gtest.h>

namespace
{

using KxViewTest::MemoryDataView;
using Utils::SubsetDataView;

std::vector<uint8_t> bytes(std::size_t size)
{
    std::vector<uint8_t> b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(i);
    return b;
}

// A window's reads stay inside its own rounded-up size even when the view underneath holds
// more: the request is refused before that view is asked.
TEST(SubsetDataViewRange, ReadsOutsideTheWindowNeverReachTheViewUnderneath)
{
    MemoryDataView view(bytes(8192), 512, 8192);
    SubsetDataView window(&view, 1000, 1600);  // 600 bytes: 2 blocks, size 1024
    ASSERT_EQ(window.size(), 1024u);

    // Inside the rounded-up last block the bytes underneath are served as they are.
    EXPECT_EQ(window.getData(1000, 24), view.bytes() + 2000);

    struct Case
    {
        uint64_t FOffset;
        uint32_t FLength;
    };
    const Case outside[] = {
        {1000, 25}, {1024, 1}, {0, 1025}, {5000, 10},
        {~uint64_t(0) - 10, 20}, {~uint64_t(0), 1}, {1, ~uint32_t(0)},
    };
    for (const Case& c : outside)
    {
        const uint64_t callsBefore = view.calls();
        EXPECT_EQ(window.getData(c.FOffset, c.FLength), nullptr) << c.FOffset << "+" << c.FLength;
        EXPECT_EQ(view.calls(), callsBefore) << c.FOffset << "+" << c.FLength;
    }
}

// The window's size, not the view's, also bounds a window whose start offset is huge.
TEST(SubsetDataViewRange, WindowPastTheViewIsEmpty)
{
    MemoryDataView view(bytes(1024), 512, 1024);
    SubsetDataView window(&view, 4096, ~uint64_t(0));
    EXPECT_EQ(window.blockCount(), 0u);
    const uint64_t callsBefore = view.calls();
    EXPECT_EQ(window.getData(0, 1), nullptr);
    EXPECT_EQ(view.calls(), callsBefore);
}

}  // namespace
