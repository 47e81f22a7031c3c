// Address texts: "host:port" or "host port" read into an IPv4 address, its
// names and the port; host names resolved for IPv4.
#include <arpa/inet.h>
#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "kt_general.h"
#include "kt_string.h"
#include "messaging/socket/socket_internal.h"

namespace kt::sock {
namespace {

// The part of the text that is read.
constexpr size_t kTextRoom = 63;

// Given to the caller when a name cannot be resolved, so that the address never keeps an older
// value that looks like a result.
const KTIPAddress kNoAddress = {{255, 255, 255, 255}};

// Resolves a name for IPv4: 0 and the first address (and its name when
// wanted), or the resolver's error number.
int Resolve(const char *host, KTIPAddress &address, char *hostName) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int error = getaddrinfo(host, nullptr, &hints, &found);
    if (error != 0) return error;
    // Stands when the list holds no usable IPv4 entry, so that a lookup without an address still
    // counts as a failure.
    int result = EAI_NONAME;
    for (const addrinfo *it = found; it != nullptr; it = it->ai_next) {
        if (it->ai_family != AF_INET || it->ai_addr == nullptr || it->ai_addrlen < sizeof(sockaddr_in)) continue;
        const auto *in = reinterpret_cast<const sockaddr_in *>(it->ai_addr);
        ReadSocketAddress(*in, &address, nullptr);
        if (hostName != nullptr) {
            char name[KT_TCP_HOST_NAME_SIZE] = "";
            // NI_NAMEREQD makes the reverse lookup fail instead of giving the address as digits.
            // Such a failure only empties the name; the address found is still a success.
            if (getnameinfo(it->ai_addr, it->ai_addrlen, name, sizeof name, nullptr, 0, NI_NAMEREQD) != 0) {
                name[0] = '\0';
            }
            std::snprintf(hostName, KT_TCP_HOST_NAME_SIZE, "%s", name);
        }
        result = 0;
        break;
    }
    // The entries belong to the resolver's list, so the loop leaves by break, not return, and the
    // list is freed once on either outcome.
    freeaddrinfo(found);
    return result;
}

}  // namespace
}  // namespace kt::sock

using namespace kt::sock;

// Each output may be null and is then skipped. psHostName must have room for KT_TCP_HOST_NAME_SIZE
// bytes and psNumeric for KT_TCP_NUMERIC_SIZE. The host is tried as "*", as "localhost" in any
// case and as a dotted number before the resolver is asked, so these forms need no name lookup.
extern "C" KT_API StatusCode KTTCPBuildAddressEx(const char *psText, KTIPAddress *ptAddress, char *psHostName,
                                                 char *psNumeric, uint32_t *pdwPort) {
    if (psText == nullptr) psText = "";
    while (*psText == ' ' || *psText == '\t') ++psText;
    char text[kTextRoom + 1];
    std::snprintf(text, sizeof text, "%s", psText);

    // The host ends at the first ':' or, without one, at the first blank.
    char host[kTextRoom + 1];
    std::snprintf(host, sizeof host, "%s", text);
    // In "relay:25" the host is cut to "relay" and the port read from "25"; "relay 25" has no
    // colon and is cut at the blank with the same result. A text with neither keeps port 0, which
    // SMTPClient_Start replaces by its default.
    char *split = std::strchr(host, ':');
    if (split == nullptr) split = std::strchr(host, ' ');
    uint32_t port = 0;
    if (split != nullptr) {
        *split = '\0';
        port = static_cast<uint32_t>(KTStrVal(split + 1, nullptr));
    }
    // Stored before the host is looked at, so the caller has the port even when resolving fails.
    if (pdwPort != nullptr) *pdwPort = port;

    KTIPAddress address{};
    if (psHostName != nullptr) psHostName[0] = '\0';
    in_addr dotted{};
    if (std::strcmp(host, "*") == 0) {
        address = gtAnyHostAddress;
        if (psHostName != nullptr) std::snprintf(psHostName, KT_TCP_HOST_NAME_SIZE, "*");
    } else if (strcasecmp(host, "LOCALHOST") == 0) {
        address = gtLocalHostAddress;
        if (psHostName != nullptr) std::snprintf(psHostName, KT_TCP_HOST_NAME_SIZE, "localhost");
    } else if (inet_aton(host, &dotted) != 0) {
        // inet_aton leaves the address in network byte order, so a plain copy puts the first
        // number of the text into the first octet.
        std::memcpy(address.abyOctet, &dotted, sizeof address.abyOctet);
        if (psHostName != nullptr) KTTCPGetAddress(&address, nullptr, psHostName);
    } else {
        Trace(KT_APPLOG_KTTCPHOSTNAMES, kLevelTrace, kMsgBuildAddress, "!KTTCPBuildAddress : Resolving : %s",
              text);
        const int error = Resolve(host, address, psHostName);
        if (error != 0) {
            StatusCode status = _ErrorSignal(MapResolverError(error), text, 1);
            char number[16];
            std::snprintf(number, sizeof number, "%d", error);
            // When the mapped code is KT_ERR_SOCKET_SYSTEM, a second signal replaces it by
            // KT_ERR_SOCKET_RESOLVE and carries the resolver's own number; other mapped codes are
            // returned as they are.
            if (status == KT_ERR_SOCKET_SYSTEM) status = _ErrorSignal(KT_ERR_SOCKET_RESOLVE, number, 0);
            if (Tracing(KT_APPLOG_KTTCPHOSTNAMES, kLevelTrace)) {
                // Holds the longest case: 63 characters of text, the blank, 15 of the number and
                // the terminator make 80 of the 81 bytes.
                char detail[sizeof text + sizeof number + 1];
                std::snprintf(detail, sizeof detail, "%s %s", text, number);
                _AppLogMsg(kMsgNameFailed, "Retrieving ip name failed", detail);
            }
            // Resolve may have failed at any point, so the outputs are set to fixed values here:
            // no address and empty texts.
            if (ptAddress != nullptr) *ptAddress = kNoAddress;
            if (psHostName != nullptr) psHostName[0] = '\0';
            if (psNumeric != nullptr) psNumeric[0] = '\0';
            return status;
        }
    }
    if (ptAddress != nullptr) *ptAddress = address;
    if (psNumeric != nullptr) {
        std::snprintf(psNumeric, KT_TCP_NUMERIC_SIZE, "%u.%u.%u.%u", address.abyOctet[0], address.abyOctet[1],
                      address.abyOctet[2], address.abyOctet[3]);
    }
    Trace(KT_APPLOG_KTTCPHOSTNAMES, kLevelTrace, kMsgBuildAddress, "!KTTCPBuildAddress : %u.%u.%u.%u",
          address.abyOctet[0], address.abyOctet[1], address.abyOctet[2], address.abyOctet[3]);
    return KT_OK;
}

extern "C" KT_API StatusCode KTTCPBuildAddress(const char *psText, KTIPAddress *ptAddress, uint32_t *pdwPort) {
    // The null host name also spares the reverse lookup in Resolve, which is made only when a name
    // is wanted.
    return KTTCPBuildAddressEx(psText, ptAddress, nullptr, nullptr, pdwPort);
}
