#include "Utils/TypeName.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace Utils
{

std::string demangledTypeName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !demangled)
        return type.name();
    return demangled.get();
}

std::string reducedTypeName(const std::string& name)
{
    // Interim form: drop every "qualifier::" prefix.
    std::string text = name;
    for (std::size_t at; (at = text.find("(anonymous namespace)::")) != std::string::npos;)
        text.erase(at, 23);
    std::string result;
    std::size_t wordStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == ':' && i + 1 < text.size() && text[i + 1] == ':')
        {
            result.resize(wordStart);
            ++i;
            continue;
        }
        if (c == '<' || c == ',' || c == ' ' || c == '(' || c == '*' || c == '&')
        {
            result += c;
            wordStart = result.size();
            continue;
        }
        result += c;
    }
    return result;
}

}  // namespace Utils
