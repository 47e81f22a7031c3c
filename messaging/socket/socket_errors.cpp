// The socket layer's one mapping of system and resolver error numbers to
// status codes, the failure report that every call shares, and its trace
// lines into the application log.
#include <netdb.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "kt_general.h"
#include "messaging/socket/socket_internal.h"

namespace kt::sock {

StatusCode MapErrno(int error) {
    switch (error) {
    case ENOENT: return KT_ERR_SOCKET_HOST_NOT_FOUND;
    case EINTR: return KT_ERR_SOCKET_INTERRUPTED;
    case EIO: return KT_ERR_SOCKET_IO;
    case EBADF:
    case EFAULT:
    case EINVAL:
    case ENOTSOCK:
    case EDESTADDRREQ:
    case EISCONN: return KT_ERR_SOCKET_INVALID;
    case EAGAIN:  // EWOULDBLOCK has the same value on Linux
    case EINPROGRESS: return KT_ERR_SOCKET_WOULD_BLOCK;
    case EACCES: return KT_ERR_SOCKET_ACCESS;
    case EMFILE:
    case ENFILE: return KT_ERR_SOCKET_CREATE;  // out of descriptors: the process's or the system's
    case EPIPE:
    case ECONNRESET: return KT_ERR_SOCKET_CLOSED;
    case EMSGSIZE: return KT_ERR_SOCKET_FULL;
    case EADDRINUSE: return KT_ERR_SOCKET_ADDRESS_IN_USE;
    case EADDRNOTAVAIL:
    case ENETUNREACH: return KT_ERR_SOCKET_RESOLVE;
    case ECONNREFUSED: return KT_ERR_SOCKET_REFUSED;
    default: return KT_ERR_SOCKET_SYSTEM;
    }
}

StatusCode MapResolverError(int error) {
    switch (error) {
    case EAI_NONAME:
    case EAI_NODATA: return KT_ERR_SOCKET_HOST_NOT_FOUND;
    default: return KT_ERR_SOCKET_SYSTEM;
    }
}

StatusCode ReportFailure(int error, const CallFailure &call) {
    StatusCode code = MapErrno(error);
    if (code == KT_ERR_SOCKET_WOULD_BLOCK) return code;
    _ErrorSignal(code, call.context, 1);
    if (code == KT_ERR_SOCKET_SYSTEM) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", error);
        code = _ErrorSignal(call.ownCode, number, 0);
        if (Tracing(call.component, kLevelTrace)) _AppLogMsg(call.messageId, call.message, number);
    }
    return code;
}

bool Tracing(uint32_t component, uint64_t level) { return KTAppLogTest(component, level) != 0; }

void Trace(uint32_t component, uint64_t level, uint32_t id, const char *format, ...) {
    if (!Tracing(component, level)) return;
    char line[KT_APPLOG_MESSAGE_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    _AppLogMsg(id, line, nullptr);
}

}  // namespace kt::sock
