// The SMTP dialogue: sending commands and texts, reading whole replies and
// telling what they mean. Every command and reply goes to the application
// log (component SMTP, level 2).
#include <poll.h>

#include <cctype>

#include "kernel/memory/kt_allocator.h"
#include "kt_applog.h"
#include "kt_general.h"
#include "messaging/smtp/smtp_internal.h"
#include "messaging/socket/socket_internal.h"

namespace kt::smtp {
namespace {

constexpr uint64_t kLogLevel = 2;
// One receive takes at most this many bytes.
constexpr size_t kReceiveSize = 4095;
// A reply longer than this is refused: the server is not speaking SMTP.
constexpr size_t kMaxReply = 65536;

bool Logging() { return KTAppLogTest(KT_APPLOG_SMTP, kLogLevel) != 0; }

// True for a line "ddd-...": a line of a reply that more lines follow.
bool ContinuationLine(std::string_view line) {
    return line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2])) &&
           line[3] == '-';
}

}  // namespace

size_t CompleteReplyLength(std::string_view received) {
    size_t start = 0;
    for (;;) {
        const size_t end = received.find('\n', start);
        if (end == std::string_view::npos) return 0;
        if (!ContinuationLine(received.substr(start, end - start))) return end + 1;
        start = end + 1;
    }
}

ReplyClass Classify(std::string_view reply, bool dataReply) {
    if (reply.empty()) return ReplyClass::kUnexpected;
    switch (reply[0]) {
    case '2': return dataReply ? ReplyClass::kUnexpected : ReplyClass::kAccepted;
    case '3': return dataReply ? ReplyClass::kAccepted : ReplyClass::kUnexpected;
    case '4': return ReplyClass::kRefused;
    case '5': return reply.substr(0, 3) == "500" ? ReplyClass::kNotRecognised : ReplyClass::kRefused;
    default: return ReplyClass::kUnexpected;
    }
}

StatusCode SendText(SMTPSession &session, std::string_view text) {
    StatusCode status = KTTCPWait(session.iSocket, session.dwTimeout, 0, &KTTCPWaitTimeout, nullptr);
    if (status == KT_OK) status = KTTCPSend(session.iSocket, text.data(), text.size(), nullptr);
    return status;
}

Reply ReadReply(SMTPSession &session, bool dataReply) {
    Reply reply;
    kt::String received;
    char buffer[kReceiveSize];
    // Each turn adds at least one byte or ends the reply; the reply is
    // limited, every wait by the session's time-out.
    size_t complete = 0;
    while ((complete = CompleteReplyLength(received)) == 0) {
        if (received.size() >= kMaxReply) {
            reply.status = _ErrorSignal(KT_ERR_SOCKET_FULL, "SMTP reply too long", 1);
            return reply;
        }
        // Waits for the reply to read: a socket that takes data is always
        // ready for "readable or writable", which would not wait at all.
        reply.status = kt::sock::WaitForEvents(session.iSocket, POLLIN, session.dwTimeout, 0, &KTTCPWaitTimeout,
                                               nullptr);
        uint64_t count = 0;
        if (reply.status == KT_OK) reply.status = KTTCPReceiveAvail(session.iSocket, buffer, sizeof buffer, &count);
        if (reply.status != KT_OK) return reply;
        received.append(buffer, count);
    }
    // Bytes after the final line belong to no command of ours: dropped.
    received.resize(complete);
    if (Logging()) _AppLogMsg(kMsgResponse, "SMTP Response", received.c_str());
    reply.kind = Classify(received, dataReply);
    reply.text = std::move(received);
    return reply;
}

Reply Command(SMTPSession &session, std::string_view command) {
    if (Logging()) _AppLogMsg(kMsgCommand, "SMTP Command", kt::String(command).c_str());
    Reply reply;
    reply.status = SendText(session, command);
    if (reply.status != KT_OK) return reply;
    return ReadReply(session, command.substr(0, 4) == "DATA");
}

}  // namespace kt::smtp
