// The texts of a mail: the date line, header lines kept within their
// limit, and the body as SMTP carries it (CR LF line ends, dot-stuffing).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/memory/kt_allocator.h"
#include "messaging/smtp/smtp_internal.h"

namespace kt::smtp {
namespace {

constexpr const char *kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

bool HasLineBreak(const char *text) { return text != nullptr && std::strpbrk(text, "\r\n") != nullptr; }

// The zone starts as "-0000" and is overwritten only when KTTimeZoneInfo succeeds, so a failed
// query still gives a whole line.
kt::String DateLine(const CalendarDate &date, const ClockTime &time) {
    char zone[48] = "-0000";
    TimeZoneRecord record{};
    if (KTTimeZoneInfo(&record, 0) == KT_OK) {
        const long offset = static_cast<long>(record.iOffset);
        const long minutes = std::labs(offset);
        // The sign is written apart from the size because / and % on a negative offset would put a
        // minus into both parts: -210 gives '-', 210 / 60 = 3 and 210 % 60 = 30, so "-0330".
        std::snprintf(zone, sizeof zone, "%c%02ld%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    }
    const char *month = date.dwMonth >= 1 && date.dwMonth <= 12 ? kMonths[date.dwMonth - 1] : "???";
    char line[96];
    std::snprintf(line, sizeof line, "%u %3s %4u %02u:%02u:%02u %s", date.dwDay, month, date.dwYear,
                  time.dwHours, time.dwMinutes, time.dwSeconds, zone);
    return line;
}

void AppendHeader(kt::String &headers, size_t limit, std::string_view name, std::string_view value) {
    const size_t fixed = name.size() + 2;
    // Returning here leaves the headers untouched and keeps the unsigned subtraction below from
    // wrapping. With 255 bytes left, "Subject: " takes 9 and the line end 2, so at most 244 bytes
    // of the value are kept.
    if (headers.size() + fixed > limit) return;
    const size_t room = limit - headers.size() - fixed;
    headers.append(name);
    headers.append(value.substr(0, room));
    headers.append("\r\n");
}

void AppendBody(kt::String &out, std::string_view body) {
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        const size_t next = end == std::string_view::npos ? body.size() : end + 1;
        if (end == std::string_view::npos) end = body.size();
        std::string_view line = body.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A line holding only "." ends the mail for the server, so a leading dot is doubled; the
        // receiver takes the extra one off again.
        if (!line.empty() && line.front() == '.') out.push_back('.');
        out.append(line);
        out.append("\r\n");
        start = next;
    }
}

}  // namespace kt::smtp
