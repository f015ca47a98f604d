#pragma once
// One string of a translation: its id, the text as the file holds it, and its parsed form.

#include "Translation/Token.h"

#include <memory>
#include <string>

namespace Translation
{

class Translation;

struct StringEntry
{
    Translation* FTranslation = nullptr;  ///< not owned
    std::string FID;
    std::unique_ptr<Token> FToken;  ///< never null
    std::string FText;
};

}  // namespace Translation
