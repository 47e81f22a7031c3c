// Reads arbitrary texts as TCP address texts ("host:port" or "host port",
// as a configuration or a caller names a server): the address, its numeric
// text, the special host names and the port. The numeric text must be the
// address read, every text field must stay terminated inside its size, and
// the plain and the full reading must agree.
//
// A host that only a name lookup could read is passed over: a fuzz run must
// not send queries to the name servers of the machine it runs on. What is
// read is every numeric form of an IPv4 address, "*" and "localhost", with
// whatever blanks, separators and port texts around them.
#include <arpa/inet.h>
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "kt_socket.h"

namespace fuzz_tcp_address {

using kt::fuzz::Check;
using kt::fuzz::CheckTerminated;

// The part of the text that the reader takes at most.
constexpr size_t kTextRoom = 63;

enum class HostKind { kNumeric, kSpecial, kLookup };

// What reading the host of the text needs: the host is the text after
// leading blanks and tabs, cut to the reader's room, up to the first ':'
// or, without one, the first blank.
HostKind KindOfHost(const std::string &text) {
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    std::string host = text.substr(start, kTextRoom);
    size_t split = host.find(':');
    if (split == std::string::npos) split = host.find(' ');
    host = host.substr(0, split);
    if (host == "*" || strcasecmp(host.c_str(), "localhost") == 0) return HostKind::kSpecial;
    in_addr address{};
    return inet_aton(host.c_str(), &address) != 0 ? HostKind::kNumeric : HostKind::kLookup;
}

std::string Dotted(const KTIPAddress &address) {
    char text[KT_TCP_NUMERIC_SIZE];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address.abyOctet[0], address.abyOctet[1], address.abyOctet[2],
                  address.abyOctet[3]);
    return text;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A terminated copy, as the reader sees a text.
    const std::string text = std::string(reinterpret_cast<const char *>(data), size).c_str();
    const HostKind kind = KindOfHost(text);
    if (kind == HostKind::kLookup) return 0;

    KTIPAddress address{};
    char name[KT_TCP_HOST_NAME_SIZE];
    char numeric[KT_TCP_NUMERIC_SIZE];
    std::memset(name, 'x', sizeof name);
    std::memset(numeric, 'x', sizeof numeric);
    uint32_t port = 0;
    // Host names only for the special hosts, which need no reverse lookup.
    char *nameBuffer = kind == HostKind::kSpecial ? name : nullptr;
    Check(KTTCPBuildAddressEx(text.c_str(), &address, nameBuffer, numeric, &port) == KT_OK);
    CheckTerminated(numeric);
    Check(Dotted(address) == numeric);
    if (nameBuffer != nullptr) {
        Check(std::strcmp(name, "*") == 0 || std::strcmp(name, "localhost") == 0);
    }

    KTIPAddress plain{};
    uint32_t plainPort = 0;
    Check(KTTCPBuildAddress(text.c_str(), &plain, &plainPort) == KT_OK);
    Check(std::memcmp(&plain, &address, sizeof plain) == 0 && plainPort == port);

    // The address as the numeric text of a connection.
    char again[KT_TCP_NUMERIC_SIZE];
    Check(KTTCPGetAddress(&address, again, nullptr) == KT_OK);
    Check(std::strcmp(again, numeric) == 0);
    return 0;
}

}  // namespace fuzz_tcp_address
