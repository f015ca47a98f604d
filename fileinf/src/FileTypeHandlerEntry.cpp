#include "FileInf/FileTypeHandlerEntry.h"

#include <cstring>

namespace FileInf
{

bool FileTypeSignature::matches(const uint8_t (&header)[16]) const
{
    // Every byte of the signature takes part: a signature that left out its last byte would
    // let "GIF87b" pass as GIF87a and "BX" as a bitmap.
    if (FLength > sizeof FData)
        return false;
    return std::memcmp(header, FData, FLength) == 0;
}

bool FileTypeHandlerEntry::admits(const uint8_t (&header)[16]) const
{
    if (FSignatures[0].FLength == 0)
        return true;
    for (const FileTypeSignature& signature : FSignatures)
    {
        if (signature.FLength == 0)
            break;
        if (signature.matches(header))
            return true;
    }
    return FAdmitsHeader && FAdmitsHeader(header);
}

}  // namespace FileInf
