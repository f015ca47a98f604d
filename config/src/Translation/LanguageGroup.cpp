/*
 * Builds a group whose text ID is its number in decimal.
 */
#include "Translation/LanguageGroup.h"

namespace Translation
{

LanguageGroup::LanguageGroup(int32_t number, const std::string& name)
    : ID(std::to_string(number)), Number(number), Name(name)
{
}

}  // namespace Translation
