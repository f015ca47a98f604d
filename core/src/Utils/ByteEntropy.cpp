/*
 * Computes the Shannon entropy of a byte block in bits per byte, from 0 for a single repeated
 * value to 8 for evenly spread values; the bytes "aabb" give 1.
 */
#include "Utils/ByteEntropy.h"

#include <cmath>

namespace Utils
{

double byteEntropy(const uint8_t* data, uint32_t length)
{
    if (!data || length == 0)
        return 0.0;
    // Four interleaved tables keep the counting loop from stalling on repeated bytes.
    uint32_t counts[4][256] = {};
    uint32_t i = 0;
    for (; i + 4 <= length; i += 4) {
        ++counts[0][data[i]];
        ++counts[1][data[i + 1]];
        ++counts[2][data[i + 2]];
        ++counts[3][data[i + 3]];
    }
    // The last one to three bytes, when the length is not a multiple of four.
    for (; i < length; ++i)
        ++counts[0][data[i]];

    double entropy = 0.0;
    const double total = length;
    for (int value = 0; value < 256; ++value) {
        const uint32_t count = counts[0][value] + counts[1][value] + counts[2][value] +
                               counts[3][value];
        // A zero count must be skipped: log2(0) is minus infinity and would turn the sum into NaN.
        if (count == 0)
            continue;
        const double p = count / total;
        entropy -= p * std::log2(p);
    }
    return entropy;
}

}  // namespace Utils
