#pragma once
// A test fixture that runs a parser of type P over bytes held in memory (a view of 1-byte
// blocks, ending at the last byte) and keeps the parser for the test to inspect.

#include "FileInf/Parser.h"
#include "MemoryView.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <vector>

namespace KxTest
{

template <class P>
class ParserFixture : public testing::Test
{
protected:
    FileInf::EParseResult run(const std::vector<uint8_t>& bytes,
                              FileInf::EParseFlags mode = FileInf::ParseDetails | FileInf::ParseFileType |
                                                          FileInf::ParseFileSize)
    {
        FParser.reset();
        FView = std::make_unique<MemoryView>(bytes, 1);
        if constexpr (std::is_constructible_v<P, Utils::DataView*>)
            FParser = std::make_unique<P>(FView.get());
        else
            FParser = std::make_unique<P>(FView.get(), 0, ~uint64_t(0));
        return FParser->run(mode);
    }

    std::unique_ptr<MemoryView> FView;
    std::unique_ptr<P> FParser;
};

}  // namespace KxTest
