/*
 * Turns a byte order into a fixed name, which the stream and describer output share.
 */
#include "FileInf/EByteOrder.h"

#include "Log/ObjectDescriber.h"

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
    // Reached by values outside the enumerators, which a cast can produce.
    return "Undefined";
}

std::ostream& printByteOrder(std::ostream& out, EByteOrder order)
{
    return out << getByteOrderName(order);
}

void describe(EByteOrder order, Log::ObjectDescriber& describer)
{
    describer.value(getByteOrderName(order));
}

}  // namespace FileInf
