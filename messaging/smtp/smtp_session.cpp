// SMTP sessions: SMTPClient_Start connects to the server, reads its
// greeting and greets it with EHLO (HELO when EHLO is not recognised);
// SMTPClient_Stop says QUIT and frees the session.
#include <cstdio>
#include <string>

#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "messaging/smtp/smtp_internal.h"

namespace kt::smtp {
namespace {

// The name by which the client greets: the local host's name, else the
// socket's local name, else "localhost".
void GreetingName(const SMTPSession &session, bool found, char (&host)[KT_TCP_HOST_NAME_SIZE]) {
    if (found && host[0] != '\0') return;
    if (KTTCPGetLocalAddress(session.iSocket, nullptr, host, nullptr, nullptr) != KT_OK || host[0] == '\0') {
        std::snprintf(host, sizeof host, "localhost");
    }
}

// The dialogue of the start once the session has its address.
StatusCode Open(SMTPSession &session, bool hostFound, char (&host)[KT_TCP_HOST_NAME_SIZE]) {
    StatusCode status = KTTCPOpenSocket(KT_TCP_OPEN_CONNECT, &session.tAddress, session.dwPort, &session.iSocket);
    if (status != KT_OK) return status;
    GreetingName(session, hostFound, host);

    Reply reply = ReadReply(session, false);
    if (reply.status != KT_OK) return reply.status;
    if (reply.kind == ReplyClass::kAccepted) {
        reply = Command(session, kt::String("EHLO ") + host + "\r\n");
        if (reply.status != KT_OK) return reply.status;
        if (reply.kind == ReplyClass::kNotRecognised) {
            reply = Command(session, kt::String("HELO ") + host + "\r\n");
            if (reply.status != KT_OK) return reply.status;
            if (reply.kind == ReplyClass::kAccepted) session.qwFlags |= KT_SMTP_FLAG_HELO;
        }
    }
    if (reply.kind != ReplyClass::kAccepted) {
        return _ErrorSignal(KT_ERR_SMTP_NOT_ACCEPTED, reply.text.substr(0, reply.text.find('\r')).c_str(), 1);
    }
    return KT_OK;
}

}  // namespace
}  // namespace kt::smtp

using namespace kt::smtp;

extern "C" KT_API StatusCode SMTPClient_Start(SMTPSession **pptSession, const char *psServer) {
    if (pptSession == nullptr) return _ErrorSignal(KT_ERR_SOCKET_INVALID, "SMTPClient_Start", 1);
    auto *session = static_cast<SMTPSession *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(SMTPSession)));
    *pptSession = session;
    if (session == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, nullptr, 1);
    session->iSocket = KT_SOCKET_NONE;
    session->qwFlags = 0;
    session->dwTimeout = KT_SMTP_DEFAULT_TIMEOUT;

    char host[KT_TCP_HOST_NAME_SIZE] = "";
    const bool hostFound = KTTCPGetHostName(host, sizeof host) == KT_OK;
    if (psServer != nullptr && psServer[0] != '\0') {
        const StatusCode status = KTTCPBuildAddress(psServer, &session->tAddress, &session->dwPort);
        if (status != KT_OK) return status;
        if (session->dwPort == 0) session->dwPort = KT_SMTP_DEFAULT_PORT;
    } else {
        session->tAddress = gtLocalHostAddress;
        session->dwPort = KT_SMTP_DEFAULT_PORT;
    }
    return kt::NoExceptionStatus([&] { return Open(*session, hostFound, host); }, "SMTPClient_Start");
}

extern "C" KT_API void SMTPClient_Stop(SMTPSession **pptSession) {
    if (pptSession == nullptr || *pptSession == nullptr) return;
    SMTPSession *session = *pptSession;
    if (session->iSocket != KT_SOCKET_NONE) {
        // A command that fails, even by an exception, still closes the session.
        kt::NoExceptionStatus([session] { Command(*session, "QUIT\r\n"); });
    }
    KTTCPCloseSocket(0, &session->iSocket);
    KTFreeFixed(session);
    *pptSession = nullptr;
}
