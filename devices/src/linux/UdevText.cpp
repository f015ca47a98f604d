/*
 * Turns udev's \xNN escapes back into raw bytes in one left-to-right pass, so a backslash that
 * comes out of an escape never starts another one.
 */
#include "linux/UdevText.h"

namespace Devices::Linux
{
namespace
{

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string decodeUdevText(const std::string& encoded)
{
    std::string text;
    text.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        // Four characters must remain, so a value that ends inside an escape, such as "\x2", is
        // copied as written.
        if (encoded[i] == '\\' && encoded.size() - i >= 4 && encoded[i + 1] == 'x') {
            const int high = hexValue(encoded[i + 2]);
            const int low = hexValue(encoded[i + 3]);
            if (high >= 0 && low >= 0) {
                text += static_cast<char>(high * 16 + low);
                i += 3;
                continue;
            }
        }
        text += encoded[i];
    }
    return text;
}

}  // namespace Devices::Linux
