#include "Log/LogDispatcher.h"

namespace Log
{

LogDispatcher::~LogDispatcher() = default;

}  // namespace Log
