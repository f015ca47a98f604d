#pragma once
// Escapes values so they cannot break the bracket structure of a log line or a description.
// Plain mode (message texts): "[", "]" and "\" get a backslash. Quote mode (described values):
// apostrophes are escaped too, and a value with a space is wrapped in apostrophes.

#include <string>
#include <string_view>

namespace Log
{

class ValueQuoter
{
public:
    explicit ValueQuoter(bool quoteMode) : FQuoteMode(quoteMode) {}

    /// The text to write. Unchanged texts come back as they are; an escaped one lives in the
    /// quoter's buffer until its next use.
    std::string_view quote(std::string_view text);

private:
    std::string FBuffer;
    bool FQuoteMode;
};

}  // namespace Log
