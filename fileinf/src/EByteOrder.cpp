#include "FileInf/EByteOrder.h"

#include <ostream>

namespace FileInf
{

const char* getByteOrderName(EByteOrder order)
{
    switch (order)
    {
    case UnknownByteOrder: return "Unknown";
    case LSB: return "LSB";
    case MSB: return "MSB";
    }
    return "Undefined";
}

std::ostream& printByteOrder(std::ostream& out, EByteOrder order)
{
    return out << getByteOrderName(order);
}

}  // namespace FileInf
