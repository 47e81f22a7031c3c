// Trace lines of the engine: printf-style text written to the instance's
// engine log while one of the given bits is set in the trace mask.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace kt::engine {

struct EngineInstance;

// Nothing without a log or while none of bits is set in gdwTracing. Text of
// any length is written whole.
void EngineTrace(const EngineInstance *instance, uint32_t bits, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void EngineTraceV(const EngineInstance *instance, uint32_t bits, const char *format, va_list args);

}  // namespace kt::engine
