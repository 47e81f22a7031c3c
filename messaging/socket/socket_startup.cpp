// Start and stop of the socket layer (component KTTCPLF): the startup
// count, the settings read from the main configuration file, the provider
// of the socket status texts and the exported host addresses.
#include <cstring>

#include "kt_general.h"
#include "kt_ini.h"
#include "kt_resource.h"
#include "kt_string.h"
#include "messaging/socket/socket_internal.h"

extern "C" {
const KTIPAddress gtLocalHostAddress = {{127, 0, 0, 1}};
const KTIPAddress gtAnyHostAddress = {{0, 0, 0, 0}};
}

namespace kt::sock {

Settings g_settings;

namespace {

// Bits of NetLogging.
constexpr uint32_t kNetLogData = 0x01 | 0x02 | 0x04;  // sends and receives at the data level
constexpr uint32_t kNetLogSocket = 0x08;              // socket calls traced
constexpr uint32_t kNetLogTrace = 0x10;               // sends and receives traced
constexpr uint32_t kNetLogHostNames = 0x20;           // name lookups traced

constexpr int kFirstCode = -3628;
constexpr int kLastCode = -3600;

// Under ghThreadLock.
uint32_t g_startCount = 0;

HookNode g_errorTextNode;
ActionNode g_actionNode;

// Called by the kernel for a status text; nullptr lets the next provider
// answer. The text is copied into a buffer of the calling thread, so that
// the thread's own resource text buffer stays as it was.
const char *SocketErrorText(int iCode) {
    if (iCode < kFirstCode || iCode > kLastCode) return nullptr;
    thread_local char text[128];
    return _ResLookupX(_ResModule("KTTcpipErrors", KT_RES_KIND_CODE), iCode, text, sizeof text);
}

// Reads the four keys of the application section; the status of opening
// the file. Without a main configuration file the defaults stay.
StatusCode ReadSettings() {
    IniEnv env{};
    const StatusCode status = KTIniOpenEx(&env, gsIniDefault[0] != '\0' ? gsIniDefault : nullptr);
    if (status == KT_OK) {
        g_settings.netLogging = static_cast<uint32_t>(KTIniGetLongEx(&env, gsIniSection, "NetLogging", 0));
        g_settings.netLogLimit = static_cast<uint64_t>(KTIniGetLongEx(&env, gsIniSection, "NetLogLimit", 0));
        g_settings.sessionCloseDelay =
            static_cast<uint32_t>(KTIniGetLongEx(&env, gsIniSection, "SessionCloseDelay", 0)) & 0xFFFFu;
        char value[64];
        if (KTIniGetStrEx(&env, gsIniSection, "SocketTcpNoDelay", nullptr, value, sizeof value) != 0) {
            g_settings.tcpNoDelay = KTStrBool(value) != 0 ? 1 : 0;
        } else {
            g_settings.tcpNoDelay = -1;
        }
    }
    KTIniCloseEx(&env);
    return status;
}

void ApplyNetLogging(uint32_t bits) {
    if ((bits & kNetLogData) != 0) {
        KTAppLogLevelSet(KT_APPLOG_KTTCPSEND, kLevelData);
        KTAppLogLevelSet(KT_APPLOG_KTTCPRECEIVE, kLevelData);
    } else if ((bits & kNetLogTrace) != 0) {
        KTAppLogLevelSet(KT_APPLOG_KTTCPSEND, kLevelTrace);
        KTAppLogLevelSet(KT_APPLOG_KTTCPRECEIVE, kLevelTrace);
    }
    if ((bits & kNetLogSocket) != 0) KTAppLogLevelSet(KT_APPLOG_KTTCPSOCKET, kLevelTrace);
    if ((bits & kNetLogHostNames) != 0) KTAppLogLevelSet(KT_APPLOG_KTTCPHOSTNAMES, kLevelTrace);
}

}  // namespace
}  // namespace kt::sock

using namespace kt::sock;

extern "C" KT_API StatusCode KTTCPStartup(uint32_t dwFlags) {
    StatusCode status = KT_OK;
    _LockGrab(&ghThreadLock);
    if (g_startCount == 0) {
        KTRegisterLibrary("KTTCPLF", "1.01", ":43 :1.77");
        KTLibraryHook(&gptErrMsgChain, &g_errorTextNode, reinterpret_cast<KTHookFn>(&SocketErrorText));
        KTActionHook(&gptActionCountChain, &g_actionNode, "KTTCP library instances");
        g_settings.noDelayByDefault = (dwFlags & KT_TCP_STARTUP_NODELAY) != 0;
        status = ReadSettings();
        const StatusCode logStatus = KTAppLogInit();
        if (status == KT_OK) status = logStatus;
        ApplyNetLogging(g_settings.netLogging);
    }
    ++g_startCount;
    g_actionNode.qwCount = g_startCount;
    _LockRelease(&ghThreadLock);
    return status;
}

extern "C" KT_API StatusCode KTTCPShutdown(void) {
    _LockGrab(&ghThreadLock);
    if (g_startCount > 0) --g_startCount;
    g_actionNode.qwCount = g_startCount;
    _LockRelease(&ghThreadLock);
    return KT_OK;
}

extern "C" KT_API void KTTCPLF_ResourceDummy(void) {}
