/*
 * Writes values and nested objects to a stream as bracketed text, such as "[Type: Name=value]".
 * The describe() overloads turn strings and result codes into calls on an ObjectDescriber. The
 * caller must pair each begin call with its end call, since the end calls only write the bracket
 * or count down. FAllCounter is shared by all nesting levels and decides whether lists and maps
 * are shown whole or cut short.
 */
#include "Log/ObjectDescriber.h"

#include "Utils/TypeName.h"
#include "Utils/UnicodeConversion.h"

namespace Log
{
namespace
{
// Lists and maps outside a field marked "all" show this many elements.
constexpr std::size_t kShowLimit = 5;
}  // namespace

void describe(std::string_view value, ObjectDescriber& describer)
{
    describer.value(value);
}

void describe(const std::string& value, ObjectDescriber& describer)
{
    describer.value(value);
}

void describe(const char* value, ObjectDescriber& describer)
{
    if (!value)
        describer.nullPointer();
    else
        describer.value(value);
}

void describe(const std::wstring& value, ObjectDescriber& describer)
{
    describer.value(Utils::wideToUTF8(value));
}

void describe(const wchar_t* value, ObjectDescriber& describer)
{
    if (!value)
        describer.nullPointer();
    else
        describer.value(Utils::wideToUTF8(value));
}

void describe(ErrorCodes::EResult value, ObjectDescriber& describer)
{
    describer.number(static_cast<int32_t>(value));
}

ObjectDescriber::ObjectDescriber(std::ostream& output) : FOutput(output)
{
    // Gives hexadecimal numbers their "0x"; the flag stays set on the caller's stream.
    FOutput.setf(std::ios_base::showbase);
    FScratch.setf(std::ios_base::showbase);
}

bool ObjectDescriber::beginObject(const std::type_info& type)
{
    FOutput.put('[');
    FOutput << Utils::reducedTypeName(Utils::demangledTypeName(type));
    FOutput.put(':');
    return true;
}

bool ObjectDescriber::beginObject(std::string_view typeName)
{
    FOutput.put('[');
    FOutput << Utils::reducedTypeName(std::string(typeName));
    FOutput.put(':');
    return true;
}

void ObjectDescriber::endObject()
{
    FOutput.put(']');
}

void ObjectDescriber::beginField(std::string_view name, bool all)
{
    // Inside an "all" field every nested field counts as well, so that endField() can count down
    // without knowing which kind it closes. The counter is back at 0 only when the outermost "all"
    // field ends.
    if (all || FAllCounter > 0)
        ++FAllCounter;
    // Drops the member prefix: "FName" is shown as "Name", while "Flags" stays as it is.
    if (name.size() >= 2 && name[0] == 'F' && name[1] >= 'A' && name[1] <= 'Z')
        name.remove_prefix(1);
    FOutput.put(' ');
    FOutput.write(name.data(), static_cast<std::streamsize>(name.size()));
    FOutput.put('=');
}

void ObjectDescriber::endField()
{
    if (FAllCounter > 0)
        --FAllCounter;
}

namespace
{
void writeCount(std::ostream& output, const char* header, std::size_t count)
{
    // The count is written in plain decimal even if the stream is set to hexadecimal, and the old
    // flags are then put back.
    const auto flags = output.flags();
    output << header << std::dec << std::noshowbase << count << ')';
    output.flags(flags);
}
}  // namespace

// Returns how many elements the caller should write: for 12 elements the header says 12, but the
// result is 5 unless an "all" field is open.
std::size_t ObjectDescriber::beginList(std::size_t count)
{
    writeCount(FOutput, "[(list:", count);
    return FAllCounter > 0 ? count : std::min(count, kShowLimit);
}

void ObjectDescriber::endList()
{
    FOutput.put(']');
}

std::size_t ObjectDescriber::beginMap(std::size_t count)
{
    writeCount(FOutput, "[(map:", count);
    return FAllCounter > 0 ? count : std::min(count, kShowLimit);
}

void ObjectDescriber::mapArrow()
{
    FOutput.put('=');
}

void ObjectDescriber::endMap()
{
    FOutput.put(']');
}

void ObjectDescriber::nullPointer()
{
    FOutput << "null";
}

void ObjectDescriber::nullSmartPointer()
{
    FOutput << "null";
}

void ObjectDescriber::value(std::string_view text)
{
    // The view may point into the quoter's buffer, so it is written out before the next quote()
    // call.
    const std::string_view quoted = FQuoter.quote(text);
    FOutput.write(quoted.data(), static_cast<std::streamsize>(quoted.size()));
}

}  // namespace Log
