#pragma once
// One named, typed user value in the variables tree (the debug-log switch, the selected
// device, the save folder and the like). Reading it as another type converts and never fails.

#include <cstdint>
#include <string>

namespace Configuration
{

/// The stores write these as the words "Integer", "String" and "Float".
enum EValueType
{
    vtNone = 0,  ///< never set
    vtInteger = 1,
    vtString = 2,
    vtFloat = 3,
};

class Value
{
public:
    explicit Value(const std::string& name);

    const std::string& getName() const { return FName; }
    EValueType getType() const { return FType; }

    void setInt(int32_t value);
    void setString(const std::string& value);
    void setFloat(float value);
    /// Back to type none; the name stays.
    void clear();

    /// Integer: the value; String: the leading decimal number (0 when there is none);
    /// Float: truncated toward zero. Out-of-range numbers are clamped to the int32 range.
    int32_t asInt() const;
    /// Integer and Float as a C++ stream writes them ("-7", "0.1", "1e+07"); String: the text.
    std::string asString() const;
    /// Float: the value; Integer: converted; String and none: 0.
    float asFloat() const;

private:
    std::string FName;
    EValueType FType = vtNone;
    std::string FText;
    int32_t FInteger = 0;
    float FFloat = 0.0f;
};

}  // namespace Configuration
