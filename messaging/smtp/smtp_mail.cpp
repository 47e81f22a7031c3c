// Sending one mail: the envelope (MAIL FROM and a RCPT TO per counting
// recipient of To, Cc and Bcc), then DATA with the headers and the body.
#include <string>

#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "messaging/smtp/smtp_internal.h"

namespace kt::smtp {
namespace {

// Limits of the headers text and of the Subject line, line ends included.
constexpr size_t kHeadersLimit = 4095;
constexpr size_t kSubjectLimit = 255;

bool Empty(const char *text) { return text == nullptr || text[0] == '\0'; }

// Gives RCPT TO for each counting entry of the list and collects their
// texts for a header (when one is wanted). Sets accepted to false at the
// first reply that is not accepted; gives a transport failure.
StatusCode Recipients(SMTPSession &session, const char *list, kt::String *header, bool &accepted) {
    if (Empty(list)) return KT_OK;
    for (const Recipient &recipient : ParseRecipients(list)) {
        if (!Counts(recipient)) continue;
        const Reply reply = Command(session, "RCPT TO:<" + recipient.address + ">\r\n");
        if (reply.status != KT_OK) return reply.status;
        if (reply.kind != ReplyClass::kAccepted) {
            accepted = false;
            return KT_OK;
        }
        if (header != nullptr) {
            if (!header->empty()) header->append(", ");
            header->append(recipient.entry);
        }
    }
    return KT_OK;
}

// Ends a mail transaction that a refusal left open, so that the server
// takes the session's next MAIL FROM as a new mail: RSET. Its transport
// failure, else 0 whatever the server answers.
StatusCode Reset(SMTPSession &session) { return Command(session, "RSET\r\n").status; }

StatusCode Mail(SMTPSession &session, SMTPMail &mail, const char *body) {
    if (mail.tDate.dwDay == 0) {
        KTDateTodayEx(&mail.tDate);
        KTTimeNowEx(&mail.tTime);
    }
    if (Empty(mail.psTo)) return KT_OK;

    kt::String headers;
    AppendHeader(headers, kHeadersLimit, "Date: ", DateLine(mail.tDate, mail.tTime));

    kt::String from;
    if (!Empty(mail.psFrom)) {
        AppendHeader(headers, kHeadersLimit, "From: ", mail.psFrom);
        const kt::Vector<Recipient> entries = ParseRecipients(mail.psFrom);
        if (!entries.empty()) from = entries.front().address;
    }
    Reply reply = Command(session, "MAIL FROM:<" + from + ">\r\n");
    if (reply.status != KT_OK || reply.kind != ReplyClass::kAccepted) return reply.status;

    bool accepted = true;
    kt::String to;
    kt::String cc;
    StatusCode status = Recipients(session, mail.psTo, &to, accepted);
    if (status == KT_OK && accepted) status = Recipients(session, mail.psCc, &cc, accepted);
    if (status == KT_OK && accepted) status = Recipients(session, mail.psBcc, nullptr, accepted);
    if (status != KT_OK) return status;
    if (!accepted) return Reset(session);
    if (!to.empty()) AppendHeader(headers, kHeadersLimit, "To: ", to);
    if (!cc.empty()) AppendHeader(headers, kHeadersLimit, "Cc: ", cc);

    reply = Command(session, "DATA\r\n");
    if (reply.status != KT_OK) return reply.status;
    if (reply.kind != ReplyClass::kAccepted) return Reset(session);

    // Headers, the Subject line, the empty line that ends the headers, the
    // body and the line with the lone dot.
    kt::String message = std::move(headers);
    if (!Empty(mail.psSubject)) AppendHeader(message, message.size() + kSubjectLimit, "Subject: ", mail.psSubject);
    message.append("\r\n");
    AppendBody(message, body != nullptr ? body : "");
    message.append(".\r\n");
    status = SendText(session, message);
    if (status != KT_OK) return status;
    return ReadReply(session, false).status;
}

}  // namespace
}  // namespace kt::smtp

using namespace kt::smtp;

extern "C" KT_API StatusCode SMTPClient_MailText(SMTPSession *ptSession, SMTPMail *ptMail, const char *psBody) {
    if (ptSession == nullptr || ptMail == nullptr) return _ErrorSignal(KT_ERR_SOCKET_INVALID, "SMTPClient_MailText", 1);
    // A line break would end a command or header early and let the text
    // add commands or headers of its own.
    for (const char *text : {ptMail->psFrom, ptMail->psTo, ptMail->psCc, ptMail->psBcc, ptMail->psSubject}) {
        if (HasLineBreak(text)) return _ErrorSignal(KT_ERR_SOCKET_INVALID, "CR or LF in a mail header", 1);
    }
    return kt::NoExceptionStatus([&] { return Mail(*ptSession, *ptMail, psBody); }, "SMTPClient_MailText");
}
