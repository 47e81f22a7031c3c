// Who may do what through the housekeeping glue. Requests that change the
// server or its files come from in-process connections, or from TCP peers
// whose address is on the administration peers that the server's glue read
// where it started (loopback only by default). File names and data
// references from remote peers stay inside the configured directories;
// in-process callers are trusted.
#include <arpa/inet.h>

#include <string>

#include "housekeeping/glue/house_glue.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_status_house.h"
#include "kt_string.h"

namespace kt::house::glue {

namespace {

constexpr std::string_view kInProcessPrefix = "KTLOCAL:";
constexpr size_t kDescriptionSize = 512;

bool ParseIPv4(std::string_view text, in_addr *address) {
    const kt::String copy(text);
    return inet_pton(AF_INET, copy.c_str(), address) == 1;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The peer's IPv4 text: the address after the transport prefix, up to its
// ':' (the port follows).
std::string_view PeerAddress(std::string_view description) {
    const size_t prefixEnd = description.find(':');
    if (prefixEnd == std::string_view::npos) return {};
    std::string_view address = description.substr(prefixEnd + 1);
    return address.substr(0, address.find(':'));
}

bool HasParentComponent(std::string_view path) {
    while (true) {
        const size_t slash = path.find('/');
        if (path.substr(0, slash) == "..") return true;
        if (slash == std::string_view::npos) return false;
        path.remove_prefix(slash + 1);
    }
}

}  // namespace

StatusCode DescribeConnection(CommsConnection *connection, kt::String *text) {
    char buffer[kDescriptionSize] = "";
    CommsRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = 4;
    request.dwFunction = KT_COMMS_DESCRIBE_HANDLE;
    request.aSlot[0] = reinterpret_cast<uintptr_t>(connection);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(buffer);
    request.aSlot[2] = sizeof buffer;
    const StatusCode status = KTComms(&request);
    buffer[sizeof buffer - 1] = '\0';
    *text = status == KT_OK ? buffer : "";
    return status;
}

bool IsInProcessDescription(std::string_view description) {
    if (description.size() < kInProcessPrefix.size()) return false;
    for (size_t i = 0; i < kInProcessPrefix.size(); ++i) {
        const auto a = static_cast<unsigned char>(description[i]);
        const auto b = static_cast<unsigned char>(kInProcessPrefix[i]);
        if (gachAnsiUpperCase[a] != gachAnsiUpperCase[b]) return false;
    }
    return true;
}

AdminPeerList::AdminPeerList(std::string_view peers) {
    while (true) {
        const size_t comma = peers.find(',');
        in_addr listed{};
        if (ParseIPv4(TrimBlanks(peers.substr(0, comma)), &listed)) addresses_.push_back(listed.s_addr);
        if (comma == std::string_view::npos) return;
        peers.remove_prefix(comma + 1);
    }
}

bool AdminPeerList::Lists(std::string_view peer) const {
    in_addr wanted{};
    if (!ParseIPv4(peer, &wanted)) return false;
    for (const uint32_t listed : addresses_) {
        if (listed == wanted.s_addr) return true;
    }
    return false;
}

bool AdminPeerListed(std::string_view peers, std::string_view peer) { return AdminPeerList(peers).Lists(peer); }

StatusCode CheckAdministratorDescription(const AdminPeerList &peers, std::string_view description) {
    if (IsInProcessDescription(description)) return KT_OK;
    return peers.Lists(PeerAddress(description)) ? KT_OK : KT_ERR_HOUSE_REFUSED;
}

StatusCode CheckAdministrator(CommsConnection *connection) {
    // The host program that runs the server asks for itself.
    if (connection == nullptr) return KT_OK;
    kt::String description;
    if (DescribeConnection(connection, &description) != KT_OK) return KT_ERR_HOUSE_REFUSED;
    if (IsInProcessDescription(description)) return KT_OK;
    const GlueServerSettings *settings = GlueServerSettingsOf(connection);
    if (settings == nullptr) return KT_ERR_HOUSE_REFUSED;
    return CheckAdministratorDescription(settings->adminPeers, description);
}

StatusCode CheckPeerFileName(std::string_view name) {
    // The file layer skips blanks and tabs before a name: so does the check.
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    if (!name.empty() && (name.front() == '/' || name.front() == '!' || name.front() == '$')) {
        return KT_ERR_HOUSE_REFUSED;
    }
    return HasParentComponent(name) ? KT_ERR_HOUSE_REFUSED : KT_OK;
}

StatusCode CheckPeerDataReference(std::string_view description, std::string_view reference) {
    return IsInProcessDescription(description) ? KT_OK : CheckDataReference(reference);
}

StatusCode CheckPeerFile(std::string_view description, std::string_view name) {
    return IsInProcessDescription(description) ? KT_OK : CheckPeerFileName(name);
}

StatusCode CheckRemoteDataReference(CommsConnection *connection, std::string_view reference) {
    kt::String description;
    // A connection that cannot be described is taken as remote.
    DescribeConnection(connection, &description);
    return CheckPeerDataReference(description, reference);
}

StatusCode CheckRemoteFile(CommsConnection *connection, std::string_view name) {
    kt::String description;
    DescribeConnection(connection, &description);
    return CheckPeerFile(description, name);
}

}  // namespace kt::house::glue
