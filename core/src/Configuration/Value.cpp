/*
 * Holds one named configuration value as an integer, a text or a float and converts it on reading.
 * FType says which field counts; each setter fills that field and resets the other two, so no old
 * content stays behind. asInt never fails: text without a leading number gives 0, and numbers out
 * of range are clamped.
 */
#include "Configuration/Value.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale>
#include <sstream>

namespace Configuration
{
namespace
{
// Casting NaN or an out-of-range double to int32_t is undefined, so both are handled before the
// cast: 3e9 gives 2147483647, NaN gives 0, and -2.7 reaches the cast and gives -2.
int32_t clampToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);  // truncates toward zero
}

// atoi's reading (leading blanks, a sign, digits), without its overflow.
int32_t leadingInteger(const std::string& text)
{
    // On overflow strtoll answers its own limit with the right sign, so the clamps below still
    // work: "99999999999" gives 2147483647. "12abc" gives 12.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}
}  // namespace

Value::Value(const std::string& name) : FName(name) {}

void Value::setInt(int32_t value)
{
    FType = vtInteger;
    FInteger = value;
    FText.clear();
    FFloat = 0.0f;
}

void Value::setString(const std::string& value)
{
    FType = vtString;
    FText = value;
    FInteger = 0;
    FFloat = 0.0f;
}

void Value::setFloat(float value)
{
    FType = vtFloat;
    FFloat = value;
    FText.clear();
    FInteger = 0;
}

void Value::clear()
{
    FType = vtNone;
    FInteger = 0;
    FFloat = 0.0f;
    FText.clear();
}

int32_t Value::asInt() const
{
    switch (FType) {
    case vtInteger: return FInteger;
    case vtString: return leadingInteger(FText);
    case vtFloat: return clampToInt32(FFloat);
    case vtNone: break;
    }
    return 0;
}

std::string Value::asString() const
{
    if (FType != vtInteger && FType != vtFloat)
        return FText;
    std::ostringstream stream;
    // Keeps the global locale's decimal comma and digit grouping out of the text.
    stream.imbue(std::locale::classic());
    if (FType == vtInteger)
        stream << FInteger;
    else
        stream << FFloat;
    return stream.str();
}

float Value::asFloat() const
{
    switch (FType) {
    case vtFloat: return FFloat;
    case vtInteger: return static_cast<float>(FInteger);
    case vtString:
    case vtNone: break;
    }
    return 0.0f;
}

}  // namespace Configuration
