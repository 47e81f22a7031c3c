// Names of addresses and sockets: socket addresses from and to KTIPAddress,
// the numeric text and reverse lookup of an address, the local host's name
// and the local and remote names of a socket.
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kt_general.h"
#include "messaging/socket/socket_internal.h"

namespace kt::sock {

sockaddr_in MakeSocketAddress(const KTIPAddress *address, uint32_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    // A NULL address stands for gtAnyHostAddress, so callers can bind to any interface without
    // building an address. The octets are copied in their stored order, which is already network
    // order; only the port needs htons.
    const KTIPAddress &from = address != nullptr ? *address : gtAnyHostAddress;
    std::memcpy(&to.sin_addr, from.abyOctet, sizeof from.abyOctet);
    return to;
}

void ReadSocketAddress(const sockaddr_in &from, KTIPAddress *address, uint32_t *port) {
    if (address != nullptr) std::memcpy(address->abyOctet, &from.sin_addr, sizeof address->abyOctet);
    if (port != nullptr) *port = ntohs(from.sin_port);
}

// The address is read into a local copy first, because the names may be wanted when the address
// itself is not. Each output is independent: a NULL one is skipped, and with both name buffers
// NULL KTTCPGetAddress is not called. Passing the same buffer for hostName and numeric asks for
// the combined text, as KTTCPGetAddress describes.
void GiveAddress(const sockaddr_in &from, KTIPAddress *address, char *hostName, char *numeric, uint32_t *port) {
    KTIPAddress peer{};
    ReadSocketAddress(from, &peer, port);
    if (address != nullptr) *address = peer;
    if (hostName != nullptr || numeric != nullptr) KTTCPGetAddress(&peer, numeric, hostName);
}

namespace {

// getsockname or getpeername, then the outputs.
StatusCode SocketName(bool local, int32_t iSocket, KTIPAddress *ptAddress, char *psHostName, char *psNumeric,
                      uint32_t *pdwPort) {
    const char *name = local ? "!KTTCPGetLocalAddress" : "!KTTCPGetRemoteAddress";
    Trace(KT_APPLOG_KTTCPSOCKET, kLevelTrace, kMsgAddress, "%s %i (start)", name, iSocket);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const int result = local ? getsockname(iSocket, reinterpret_cast<sockaddr *>(&from), &length)
                             : getpeername(iSocket, reinterpret_cast<sockaddr *>(&from), &length);
    StatusCode status = KT_OK;
    if (result != 0) {
        const CallFailure failure = {
            local ? "Retrieving local socket name" : "Retrieving remote socket name", KT_ERR_SOCKET_NAME,
            kMsgSocketNameFailed,
            local ? "Retrieving local socket name failed" : "Retrieving remote socket name failed",
            KT_APPLOG_KTTCPSOCKET};
        // The error number picks the code: EBADF gives KT_ERR_SOCKET_INVALID, while ENOTCONN, from
        // asking an unconnected socket for its peer, has no entry in MapErrno and so ends in
        // KT_ERR_SOCKET_NAME.
        status = ReportFailure(errno, failure);
    } else if (from.sin_family != AF_INET) {
        // The call can succeed for a socket of another family, whose address does not have the
        // layout of sockaddr_in. It is refused before any output is written.
        status = _ErrorSignal(KT_ERR_SOCKET_INVALID, local ? "Retrieving local socket name"
                                                           : "Retrieving remote socket name", 1);
    } else {
        // The outputs are written on this path only; after a failure the caller's buffers keep
        // what they held. A reverse lookup that finds nothing does not change the status, it only
        // leaves the host name empty.
        GiveAddress(from, ptAddress, psHostName, psNumeric, pdwPort);
    }
    Trace(KT_APPLOG_KTTCPSOCKET, kLevelTrace, kMsgAddress, "%s %i = %i", name, iSocket, status);
    return status;
}

}  // namespace
}  // namespace kt::sock

using namespace kt::sock;

// Formats the numeric text in a local buffer, looks the name up only when psHostName is given, and
// then fills the outputs. The lookup can wait on the resolver, so a caller that needs only the
// numeric text should pass NULL for the name. The result is KT_OK even when no name is found; an
// empty psHostName is the sign of that.
extern "C" KT_API StatusCode KTTCPGetAddress(const KTIPAddress *ptAddress, char *psNumeric, char *psHostName) {
    const KTIPAddress address = ptAddress != nullptr ? *ptAddress : gtAnyHostAddress;
    char numeric[KT_TCP_NUMERIC_SIZE];
    std::snprintf(numeric, sizeof numeric, "%u.%u.%u.%u", address.abyOctet[0], address.abyOctet[1],
                  address.abyOctet[2], address.abyOctet[3]);
    char name[KT_TCP_HOST_NAME_SIZE] = "";
    if (psHostName != nullptr) {
        Trace(KT_APPLOG_KTTCPHOSTNAMES, kLevelTrace, kMsgAddress, "!KTTCPGetAddress : GetHostByAddr");
        const sockaddr_in from = MakeSocketAddress(&address, 0);
        // NI_NAMEREQD makes the lookup fail when the address has no name. Without it getnameinfo
        // would give the numeric text as the name, and the combined form would show the address
        // twice.
        const int error = getnameinfo(reinterpret_cast<const sockaddr *>(&from), sizeof from, name, sizeof name,
                                      nullptr, 0, NI_NAMEREQD);
        if (error != 0) {
            name[0] = '\0';
            if (Tracing(KT_APPLOG_KTTCPHOSTNAMES, kLevelTrace)) {
                char number[16];
                std::snprintf(number, sizeof number, "%d", error);
                _AppLogMsg(kMsgNameFailed, "Retrieving ip name failed", number);
            }
        }
        Trace(KT_APPLOG_KTTCPHOSTNAMES, kLevelTrace, kMsgAddress, "!KTTCPGetAddress : %s:%s", name, numeric);
        // The name goes out before the numeric text because both may share one buffer, which the
        // combined form below then overwrites from the local copies.
        std::snprintf(psHostName, KT_TCP_HOST_NAME_SIZE, "%s", name);
    }
    if (psNumeric != nullptr) {
        if (psNumeric == psHostName) {
            std::snprintf(psNumeric, KT_TCP_NAME_AND_NUMERIC_SIZE, "%s%s%s", name, name[0] != '\0' ? ":" : "",
                          numeric);
        } else {
            std::snprintf(psNumeric, KT_TCP_NUMERIC_SIZE, "%s", numeric);
        }
    }
    return KT_OK;
}

extern "C" KT_API StatusCode KTTCPGetHostName(char *psName, size_t nSize) {
    if (psName == nullptr || nSize == 0) return _ErrorSignal(KT_ERR_SOCKET_INVALID, "GetHostName", 1);
    // Cleared first, so that each failure below leaves an empty string and not old contents.
    psName[0] = '\0';
    char host[KT_TCP_HOST_NAME_SIZE] = "";
    if (gethostname(host, sizeof host) != 0) return MapErrno(errno);
    // gethostname need not terminate a name that it had to cut short.
    host[sizeof host - 1] = '\0';
    // A name with a dot is taken as complete. One without, such as "alpha", is resolved to get its
    // canonical name, so this call can wait on the resolver and can fail with its status.
    if (std::strchr(host, '.') == nullptr) {
        KTIPAddress address{};
        char canonical[KT_TCP_HOST_NAME_SIZE] = "";
        const StatusCode status = KTTCPBuildAddressEx(host, &address, canonical, nullptr, nullptr);
        if (status != KT_OK) return status;
        // An address without a name of its own keeps the plain host name.
        if (canonical[0] != '\0') std::snprintf(host, sizeof host, "%s", canonical);
    }
    // A buffer that is too small gets the name cut to nSize - 1 characters, still with KT_OK.
    std::snprintf(psName, nSize, "%s", host);
    return KT_OK;
}

extern "C" KT_API StatusCode KTTCPGetLocalAddress(int32_t iSocket, KTIPAddress *ptAddress, char *psHostName,
                                                  char *psNumeric, uint32_t *pdwPort) {
    return SocketName(true, iSocket, ptAddress, psHostName, psNumeric, pdwPort);
}

extern "C" KT_API StatusCode KTTCPGetRemoteAddress(int32_t iSocket, KTIPAddress *ptAddress, char *psHostName,
                                                   char *psNumeric, uint32_t *pdwPort) {
    return SocketName(false, iSocket, ptAddress, psHostName, psNumeric, pdwPort);
}
