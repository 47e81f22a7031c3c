// Routing of application-log messages and writing them to their
// destinations: the kernel log or the console, the print hook, the audit file.
#include <cstring>

#include "kernel/log/kt_applog_internal.h"
#include "kt_general.h"

namespace kt::applog {

namespace {

// Takes a message from its id to its destinations under the app-log lock. Route chooses the
// destination bits and lets the hook change them and supply a prefix, _AppLogMsg builds the line,
// and Deliver passes it on. The line is built in a buffer shared through g_state, so the lock is
// held until delivery ends. The two resource calls fetch their text first and then go the same
// way.
bool IsAuditId(uint32_t id) { return id >= KT_APPLOG_AUDIT_FIRST && id <= KT_APPLOG_AUDIT_LAST; }

}  // namespace

uint32_t Route(uint32_t id, char *prefix) {
    uint32_t destinations;
    if (!IsAuditId(id)) {
        destinations = KT_APPLOG_TO_LOG;
    } else {
        // By default an audit message reaches the kernel log only from AUDIT level 1 up.
        destinations = KTAppLogTest(KT_APPLOG_AUDIT, 1) != 0 ? KT_APPLOG_TO_LOG : 0;
    }
    std::memset(prefix, 0, KT_APPLOG_PREFIX_SIZE);
    if (g_state.hook != nullptr) {
        // The hook's answer replaces the default, so returning 0 silences an ordinary message.
        destinations = g_state.hook(id, prefix);
        prefix[KT_APPLOG_PREFIX_SIZE - 1] = '\0';  // whatever the hook left
    }
    // Added after the hook, which therefore cannot keep an audit message from the audit file: an
    // answer of 0 still becomes KT_APPLOG_TO_AUDIT.
    if (IsAuditId(id)) destinations |= KT_APPLOG_TO_AUDIT;
    return destinations;
}

void Deliver(uint32_t destinations, const char *text) {
    // Console and log exclude each other; with both bits set the console wins.
    if ((destinations & KT_APPLOG_TO_CONSOLE) != 0) {
        KTLogConsole(text);
    } else if ((destinations & KT_APPLOG_TO_LOG) != 0) {
        KTLogPrint(text);
    }
    if ((destinations & KT_APPLOG_TO_PRINT_HOOK) != 0 && g_state.printHook != nullptr) g_state.printHook(text);
    if ((destinations & KT_APPLOG_TO_AUDIT) != 0) AuditWrite(text);
}

}  // namespace kt::applog

using kt::applog::g_state;

extern "C" KT_API void _AppLogMsg(uint32_t dwId, const char *psText, const char *psExtra) {
    _LockGrab(&g_state.lock);
    char prefix[KT_APPLOG_PREFIX_SIZE];
    const uint32_t destinations = kt::applog::Route(dwId, prefix);
    if (destinations != 0) {
        kt::applog::TextBuffer message(g_state.message, sizeof g_state.message);
        if (prefix[0] != '\0') {
            message.Append(prefix);
            message.Append(' ');
        }
        message.Append(psText);
        if (psExtra != nullptr) {
            message.Append(' ');
            message.Append(psExtra);
        }
        message.EndLine();
        kt::applog::Deliver(destinations, message.c_str());
    }
    _LockRelease(&g_state.lock);
}

extern "C" KT_API void _AppLogRscStr(uint32_t dwId, ResModuleHandle xModule, uint32_t dwIndex, const char *psExtra) {
    char text[KT_APPLOG_NAME_SIZE];
    // A failed lookup still logs the message, with its prefix and extra text around an empty one.
    if (_ResStringX(xModule, dwIndex, text, sizeof text) == nullptr) text[0] = '\0';
    _AppLogMsg(dwId, text, psExtra);
}

extern "C" KT_API void _AppLogRscVal(uint32_t dwId, ResModuleHandle xModule, int iCode, const char *psExtra) {
    char text[KT_APPLOG_NAME_SIZE];
    if (_ResLookupX(xModule, iCode, text, sizeof text) == nullptr) text[0] = '\0';
    _AppLogMsg(dwId, text, psExtra);
}
