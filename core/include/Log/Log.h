#pragma once
// Call-site macros for log lines:
//
//     KX_LOG(Log::llDebug) << "text " << value << Log::kv("Begin", begin);
//     KX_LOG_THIS(Log::llWarning) << ...;   // in member functions: this object as context
//     KX_LOG_GLOBAL(Log::llError) << ...;   // in static or free functions: "this=[Global:]"
//
// Nothing is built, and no operand is evaluated, when the level is below
// Log::globalThreshold. Each macro fills in the qualified function name (reduced at compile
// time), the source file and the line. The line is emitted at the end of the statement.

#include "Log/ELogLevel.h"
#include "Log/FunctionName.h"
#include "Log/GlobalDispatcher.h"
#include "Log/KeyValue.h"
#include "Log/ObjectLogLine.h"

#define KX_LOG_LINE_(level)                                                                    \
    if (static constexpr auto kxLogFunctionName_ = ::Log::Detail::functionName(__PRETTY_FUNCTION__); \
        static_cast<int32_t>(level) < ::Log::globalThreshold.load(std::memory_order_relaxed))  \
    {                                                                                          \
    }                                                                                          \
    else                                                                                       \
        ::Log::ObjectLogLine(kxLogFunctionName_.data(), __FILE__, __LINE__, static_cast<int32_t>(level))

#define KX_LOG(level) KX_LOG_LINE_(level)
#define KX_LOG_THIS(level) KX_LOG_LINE_(level).setContext(*this)
#define KX_LOG_GLOBAL(level) KX_LOG_LINE_(level).setGlobalContext()
