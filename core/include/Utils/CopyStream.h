#pragma once
// Copying bytes from one stream to another.

#include <cstdint>

namespace Utils
{

class SequentialInStream;
class SequentialOutStream;

/// Copies up to count bytes from input to output in pieces of 4096 bytes and returns the
/// number of bytes written to the output. The copy ends early when the output cannot write,
/// accepts fewer bytes than offered, or the input delivers fewer than asked (end or error);
/// the reason is in the streams' own error reports.
[[nodiscard]] uint32_t copyStream(SequentialOutStream& output, SequentialInStream& input,
                                  uint32_t count);

}  // namespace Utils
