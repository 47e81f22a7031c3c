// Pieces of the SMTP client shared by its files: the dialogue with the
// server (commands, replies and their classes), recipient lists, and the
// texts of a mail (date line, headers, body).
#ifndef KT_MESSAGING_SMTP_INTERNAL_H
#define KT_MESSAGING_SMTP_INTERNAL_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_smtp.h"

namespace kt::smtp {

// Application-log message ids.
constexpr uint32_t kMsgResponse = 3650;
constexpr uint32_t kMsgCommand = 3651;

// What a reply means.
enum class ReplyClass {
    kAccepted,       // '2', or '3' as the reply to DATA
    kRefused,        // '4', or '5' but "500"
    kNotRecognised,  // "500": the command was not recognised
    kUnexpected,     // anything else, or no reply (transport failure)
};

struct Reply {
    StatusCode status = KT_OK;  // a transport failure, else 0
    ReplyClass kind = ReplyClass::kUnexpected;
    kt::String text;
};

// ---- Dialogue (smtp_dialogue.cpp) -------------------------------------------

// The length of the first whole reply in the bytes received so far: up to
// and with the line end of its final line (a line that does not begin with
// three digits and '-'), or 0 while the final line has not come.
size_t CompleteReplyLength(std::string_view received);
// The class of a reply; dataReply when the reply to DATA is awaited.
ReplyClass Classify(std::string_view reply, bool dataReply);

// Waits until the socket takes data and sends the whole text.
StatusCode SendText(SMTPSession &session, std::string_view text);
// Reads one whole reply, however the reads deliver its lines, and logs it.
Reply ReadReply(SMTPSession &session, bool dataReply);
// Logs and sends a command and reads its reply; the reply to DATA is
// awaited when the command begins with "DATA".
Reply Command(SMTPSession &session, std::string_view command);

// ---- Recipient lists (smtp_recipients.cpp) ---------------------------------

struct Recipient {
    kt::String entry;    // the entry's whole text, without surrounding blanks
    kt::String address;  // the address in angle brackets, or the whole entry
};

// The entries of a list of entries separated by commas; double quotes
// protect commas and angle brackets, a backslash makes the next character
// ordinary. Empty entries are dropped.
kt::Vector<Recipient> ParseRecipients(std::string_view list);
// True when the entry counts: its address holds an '@'.
bool Counts(const Recipient &recipient);

// ---- Mail texts (smtp_message.cpp) ----------------------------------------

// True when the text holds a CR or LF (NULL holds none).
bool HasLineBreak(const char *text);
// The value of the Date header, "day Mon year hh:mm:ss zone", the zone
// "+hhmm" (minutes east of UTC) or "-0000" when it is not known.
kt::String DateLine(const CalendarDate &date, const ClockTime &time);
// Appends "name" "value" "\r\n" to the headers when the line fits their
// limit, the value cut so that the line still ends with "\r\n".
void AppendHeader(kt::String &headers, size_t limit, std::string_view name, std::string_view value);
// Appends the body line by line (lines ended by LF or CR LF; the end of the
// text ends the last line), each line whole and ended by "\r\n", a line
// beginning with '.' getting another '.' in front.
void AppendBody(kt::String &out, std::string_view body);

}  // namespace kt::smtp

#endif
