// Reads dates out of arbitrary texts by arbitrary patterns, as a pattern
// from the configuration (ShortDate, LongDate, BuildDate) meets a date text
// from a file or a peer, and formats the dates found by the same pattern
// into buffers of every small size. Parsing must stop inside the text and
// give 0 or the bad-date status; a date it accepts must be valid; a
// formatted text must stay inside its buffer.
//
// The first byte holds the flags: bit 0 strict parsing, bits 1-7 the pivot
// year (0-127). The pattern follows up to the first line feed, the text is
// the rest.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "kt_date.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace fuzz_date_format {

using kt::fuzz::Check;

bool ValidDate(const CalendarDate &date) {
    return date.dwMonth >= 1 && date.dwMonth <= 12 && date.dwDay >= 1 && date.dwDay <= 31 && date.dwYear >= 1900;
}

// Parses the text by the pattern and checks what comes back.
void Parse(const std::string &text, const char *pattern, uint32_t flags, uint32_t pivot) {
    CalendarDate date{};
    uint32_t weekday = 99;
    const char *next = nullptr;
    const StatusCode status = KTDateFormatParseStrEx(text.c_str(), pattern, flags, &date, &weekday, pivot, &next);
    Check(status == KT_OK || status == KT_ERR_BAD_DATE);
    Check(next >= text.c_str() && next <= text.c_str() + text.size());
    Check(weekday <= 6);
    if (status == KT_OK) Check(ValidDate(date));
}

// Formats the date by the pattern into heap buffers of 1 to 80 bytes, so
// that a write past the end meets the address checker.
void Format(const char *pattern, const CalendarDate &date) {
    for (size_t size = 1; size <= 80; size += size < 16 ? 1 : 16) {
        std::vector<char> buffer(size);
        CalendarDate copy = date;
        KTDateFormatStrEx(buffer.data(), size, pattern, &copy);
        Check(std::memchr(buffer.data(), '\0', size) != nullptr);
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Month and weekday names come from the language file.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint32_t flags = (data[0] & 1) != 0 ? KT_DATE_PARSE_STRICT : 0;
    const uint32_t pivot = data[0] >> 1;
    const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const size_t split = rest.find('\n');
    // Terminated copies, as the readers see texts.
    const std::string pattern = rest.substr(0, split).c_str();
    const std::string text = split == std::string::npos ? std::string() : rest.substr(split + 1).c_str();

    Parse(text, pattern.c_str(), flags, pivot);
    Parse(text, pattern.c_str(), flags ^ KT_DATE_PARSE_STRICT, pivot);
    // The configured formats read the same text.
    for (int type : {KT_DATE_FORMAT_SHORT, KT_DATE_FORMAT_LONG, KT_DATE_FORMAT_BUILD}) {
        CalendarDate date{};
        const char *next = nullptr;
        const StatusCode status = KTDateFormatParse(text.c_str(), type, &date, nullptr, pivot, &next);
        Check(status == KT_OK || status == KT_ERR_BAD_DATE);
        Check(next >= text.c_str() && next <= text.c_str() + text.size());
    }

    // Formatting by the pattern: the date read, and dates at the edges.
    CalendarDate date{};
    KTDateFormatParseStrEx(text.c_str(), pattern.c_str(), flags, &date, nullptr, pivot, nullptr);
    Format(pattern.c_str(), date);
    Format(pattern.c_str(), CalendarDate{31, 12, 4294967295u});
    Format(pattern.c_str(), CalendarDate{0, 0, 0});
    return 0;
}

}  // namespace fuzz_date_format
