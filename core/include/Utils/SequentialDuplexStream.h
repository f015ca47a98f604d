#pragma once
// A stream that is read and written.

#include "Utils/SequentialInStream.h"
#include "Utils/SequentialOutStream.h"

namespace Utils
{

/// Both an input and an output stream; adds nothing of its own.
class SequentialDuplexStream : public SequentialInStream, public SequentialOutStream
{
};

}  // namespace Utils
