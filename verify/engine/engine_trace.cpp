/*
 * Formats printf-style messages and writes them to the instance's log when gdwTracing shares a bit
 * with the caller's; a stack buffer serves short lines, a temporary block longer ones.
 */
#include "verify/engine/engine_trace.h"

#include <cstdio>

#include "kt_engine_log.h"
#include "kt_memory.h"
#include "kt_verify_client.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

void EngineTraceV(const EngineInstance *instance, uint32_t bits, const char *format, va_list args) {
    if (instance == nullptr || instance->log == nullptr || (gdwTracing & bits) == 0 || format == nullptr) return;
    char text[512];
    va_list copy;
    // The first pass uses up the copy, leaving args intact for a second pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    if (n < 0) return;
    // n leaves out the terminator: 511 characters fit, 512 do not.
    if (static_cast<size_t>(n) < sizeof text) {
        WriteLogging(instance->log, text);
        return;
    }
    // A longer line (long names in it) is formatted again into its own block.
    char *whole = static_cast<char *>(_AllocFixed(1, static_cast<size_t>(n) + 1));
    // Without a block, the line cut to 511 characters is still logged.
    if (whole == nullptr) {
        WriteLogging(instance->log, text);
        return;
    }
    std::vsnprintf(whole, static_cast<size_t>(n) + 1, format, args);
    WriteLogging(instance->log, whole);
    KTFreeFixed(whole);
}

void EngineTrace(const EngineInstance *instance, uint32_t bits, const char *format, ...) {
    va_list args;
    va_start(args, format);
    EngineTraceV(instance, bits, format, args);
    va_end(args);
}

}  // namespace kt::engine
