// The bounded in-place edit that the element text steps share.
#include <algorithm>
#include <cstring>

#include "countrydata/formatting/fmt_text_steps.h"

namespace kt::cdf {

size_t ReplaceSpan(char *text, size_t limit, size_t pos, size_t length, std::string_view with) {
    const size_t total = std::strlen(text);
    const size_t tail = total - pos - length;
    // What stays after the replaced span, and how much of it still fits.
    const size_t inserted = std::min(with.size(), limit - std::min(limit, pos));
    const size_t kept = std::min(tail, limit - std::min(limit, pos + inserted));
    std::memmove(text + pos + inserted, text + pos + length, kept);
    std::memcpy(text + pos, with.data(), inserted);
    text[pos + inserted + kept] = '\0';
    return pos + inserted;
}

}  // namespace kt::cdf
