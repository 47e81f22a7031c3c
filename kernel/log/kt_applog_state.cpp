// The application log's state and life: its start and stop callback on the
// kernel's init chain, the level table with the ComponentLog setting, the
// AuditLog setting and the two hooks.
#include <cstring>

#include "kernel/log/kt_applog_internal.h"
#include "kernel/kt_started.h"
#include "kt_general.h"
#include "kt_string.h"

namespace kt::applog {

// Holds the log's one shared state and the calls that start, stop and configure it. Levels, hooks
// and the audit template go straight into g_state, so they can be set before the start.
// KTAppLogInit puts KTAppLogLibInit on the init chain; its phase 0 sets the started flag and opens
// the audit file from the template, and phase 1 closes the file and clears the flag. The level
// table has its own lock, so a level test does not wait while a message is written under the
// app-log lock.
State g_state = {
    .lock = {1, PTHREAD_MUTEX_INITIALIZER, 0, 0},
    .levelsLock = {1, PTHREAD_MUTEX_INITIALIZER, 0, 0},
    .levels = {},
    .started = false,
    .hook = nullptr,
    .printHook = nullptr,
    .message = {},
    .block = {},
    .auditTemplate = {},
    .auditName = {},
    .auditFile = -1,
    .evaluate = true,
};

TodayFn g_today = &KTDateTodayEx;

namespace {

// Static because the init chain is given its address and goes on using it after KTAppLogInit
// returns.
HookNode g_initNode;

// The names that ComponentLog items match, in the order in which they are
// searched; the reserved indexes have none.
struct Named {
    uint32_t index;
    const char *name;
};
constexpr Named kNames[] = {
    {KT_APPLOG_TEST, "Test"},
    {KT_APPLOG_KTTCP, "KTTCP"},
    {KT_APPLOG_KTTCPSOCKET, "KTTCPSocket"},
    {KT_APPLOG_KTTCPSEND, "KTTCPSend"},
    {KT_APPLOG_KTTCPRECEIVE, "KTTCPReceive"},
    {KT_APPLOG_KTTCPHOSTNAMES, "KTTCPHostNames"},
    {KT_APPLOG_KTCOM, "KTCOM"},
    {KT_APPLOG_KTCOMLISTEN, "KTCOMLISTEN"},
    {KT_APPLOG_KTCOMRECEIVE, "KTCOMRECEIVE"},
    {KT_APPLOG_KTCOMCONNSTATUS, "KTCOMCONNSTATUS"},
    {KT_APPLOG_KTCOMAUTHENTICATION, "KTCOMAUTHENTICATION"},
    {KT_APPLOG_KTCOMPROXY, "KTCOMPROXY"},
    {KT_APPLOG_KTUFW, "KTUFW"},
    {KT_APPLOG_KTUFWACTION, "KTUFWACTION"},
    {KT_APPLOG_SMTP, "SMTP"},
    {KT_APPLOG_SOAP, "SOAP"},
    {KT_APPLOG_HTTP, "HTTP"},
    {KT_APPLOG_XML, "XML"},
    {KT_APPLOG_INET, "INET"},
    {KT_APPLOG_INETHOSTS, "INETHOSTS"},
    {KT_APPLOG_INETHEADERS, "INETHEADERS"},
    {KT_APPLOG_INETDATA, "INETDATA"},
    {KT_APPLOG_AUDIT, "AUDIT"},
};

constexpr size_t kItemSize = 256;  // an item of ComponentLog: 255 characters

bool IsDigit(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_DIGIT) != 0; }

// One item of a ComponentLog text. Caller holds the levels lock.
void ApplyItem(char *item) {
    // A level without a name goes to the whole table, the indexes missing from kNames included:
    // ":3" and "3" both set each entry to 3.
    if (item[0] == ':' || IsDigit(item[0])) {
        const uint64_t level = static_cast<uint64_t>(KTStrVal(item[0] == ':' ? item + 1 : item, nullptr));
        for (uint64_t &entry : g_state.levels) entry = level;
        return;
    }
    // "HTTP" alone gives level 1, "HTTP:5" gives 5. The colon is overwritten with a terminator so
    // that the match below sees just the name.
    uint64_t level = 1;
    if (char *colon = std::strchr(item, ':'); colon != nullptr) {
        *colon = '\0';
        level = static_cast<uint64_t>(KTStrVal(colon + 1, nullptr));
    }
    // The search goes on after a match, since one item can be a pattern that fits several names.
    // An item that fits none changes nothing.
    for (const Named &named : kNames) {
        if (KTMatchPattern(item, named.name) != 0) g_state.levels[named.index] = level;
    }
}

template <typename Hook>
int InstallHook(Hook &slot, Hook hook) {
    _LockGrab(&g_state.lock);
    // A hook in place is not replaced by another: the caller gets 0 and must first remove the old
    // one by passing null, which succeeds even on an empty slot.
    const bool done = hook == nullptr || slot == nullptr;
    if (done) slot = hook;
    _LockRelease(&g_state.lock);
    return done ? 1 : 0;
}

}  // namespace

void ResetForTests() {
    _LockGrab(&g_state.lock);
    // Taken inside the app-log lock, which keeps the nesting order.
    _LockGrab(&g_state.levelsLock);
    for (uint64_t &entry : g_state.levels) entry = 0;
    _LockRelease(&g_state.levelsLock);
    g_state.hook = nullptr;
    g_state.printHook = nullptr;
    AuditClose();
    g_state.auditTemplate[0] = '\0';
    g_state.auditName[0] = '\0';
    g_state.evaluate = true;
    g_today = &KTDateTodayEx;
    _LockRelease(&g_state.lock);
}

}  // namespace kt::applog

using kt::applog::g_state;

extern "C" KT_API int KTAppLogLibInit(int iPhase) {
    StatusCode status = KT_OK;
    // Held over the whole phase, so that a start and a stop on two threads cannot overlap.
    _LockGrab(&ghThreadLock);
    if (iPhase == 0) {
        _LockGrab(&g_state.lock);
        // The flag is read and set under one hold of the lock, so a repeated phase 0 neither
        // registers the library nor evaluates the name again, and returns KT_OK.
        const bool starting = !g_state.started;
        g_state.started = true;
        _LockRelease(&g_state.lock);
        if (starting) {
            // KTRegisterLibrary takes ghThreadLock, which comes before the
            // app-log lock.
            KTRegisterLibrary("KTALSLD", "2.10", ":16 :1.20.6.7");
            _LockGrab(&g_state.lock);
            // A failed open is returned, but the log stays started. The evaluation clears the
            // evaluate flag, so later audit writes try again only if something sets it, such as a
            // date in the template or a newly read AuditLog setting.
            status = kt::applog::EvaluateAuditName();
            _LockRelease(&g_state.lock);
        }
    } else if (iPhase == 1) {
        _LockGrab(&g_state.lock);
        if (g_state.started) {
            kt::applog::AuditClose();
            // With the flag cleared, AuditWrite returns at once, so a late message cannot reopen
            // the file.
            g_state.started = false;
        }
        _LockRelease(&g_state.lock);
    }
    _LockRelease(&ghThreadLock);
    return status;
}

extern "C" KT_API StatusCode KTAppLogInit(void) {
    StatusCode status = KT_OK;
    _LockGrab(&ghThreadLock);
    KTLibraryHookLock(&gptLibInitChain, &kt::applog::g_initNode, reinterpret_cast<KTHookFn>(&KTAppLogLibInit), &ghThreadLock);
    // If the library is already running, phase 0 is run here instead of being left to the chain.
    if (kt::LibraryStarted()) status = KTAppLogLibInit(0);
    _LockRelease(&ghThreadLock);
    return status;
}

extern "C" KT_API int KTAppLogTest(uint32_t dwComponent, uint64_t qwLevel) {
    if (dwComponent >= KT_APPLOG_COMPONENTS) return 0;
    _LockGrab(&g_state.levelsLock);
    // Entries are 0 at load, so a test for level 1 fails until a level is set, while a test for
    // level 0 succeeds for a valid component.
    const int result = g_state.levels[dwComponent] >= qwLevel ? 1 : 0;
    _LockRelease(&g_state.levelsLock);
    return result;
}

extern "C" KT_API StatusCode KTAppLogLevelSet(uint32_t dwComponent, uint64_t qwLevel) {
    // An index out of range is ignored and still gives KT_OK.
    if (dwComponent >= KT_APPLOG_COMPONENTS) return KT_OK;
    _LockGrab(&g_state.levelsLock);
    g_state.levels[dwComponent] = qwLevel;
    _LockRelease(&g_state.levelsLock);
    return KT_OK;
}

extern "C" KT_API StatusCode KTAppLogLevelSetStr(const char *psText) {
    if (psText == nullptr) return KT_OK;
    char item[kt::applog::kItemSize];
    // One hold covers the whole text, so no test sees it half applied. Items work in order: "2
    // HTTP:5" leaves HTTP at 5, "HTTP:5 2" sets it back to 2.
    _LockGrab(&g_state.levelsLock);
    // Items are runs of non-white characters; a longer one keeps its first
    // 255 characters.
    for (const char *rest = psText; rest != nullptr;) {
        rest = KTStrCpyDelim(item, rest, sizeof item, ' ');
        // ApplyItem writes into the item, which is why it gets the local copy and not psText.
        if (item[0] != '\0') kt::applog::ApplyItem(item);
    }
    _LockRelease(&g_state.levelsLock);
    return KT_OK;
}

extern "C" KT_API StatusCode KTAppLogReadIniSetting(HINI hIni) {
    char line[KT_APPLOG_NAME_SIZE];
    if (KTIniGetStrEx(hIni, gsIniSection, "ComponentLog", "", line, sizeof line) != 0) {
        KTAppLogLevelSetStr(line);
        while (KTIniGetNextEx(hIni, line, sizeof line) != 0) KTAppLogLevelSetStr(line);
    }
    _LockGrab(&g_state.lock);
    // The current template is passed as the default, so a missing setting leaves it as it was.
    const int found = KTIniGetStrEx(hIni, gsIniSection, "AuditLog", g_state.auditTemplate, line, sizeof line);
    KTStrCpyMax(g_state.auditTemplate, line, sizeof g_state.auditTemplate);
    // The file is not switched here; the next evaluation, at the start or before an audit write,
    // does that.
    if (found != 0) g_state.evaluate = true;
    _LockRelease(&g_state.lock);
    return KT_OK;
}

extern "C" KT_API int KTAppLogHook(KTAppLogHookFn pfnHook) { return kt::applog::InstallHook(g_state.hook, pfnHook); }

extern "C" KT_API int KTAppPrintHook(KTAppPrintHookFn pfnHook) {
    return kt::applog::InstallHook(g_state.printHook, pfnHook);
}

extern "C" KT_API void KTALSLD_ResourceDummy(void) {}
