// The ZIP+4 split of the drill-down glue's search: for the USA database a
// nine-digit code (or five digits, '-' and the rest) searches on its first
// five digits, and the tail selects the +4 ranges below them.
#include <cstring>

#include "drilldown/sig_glue.h"
#include "kt_string.h"

namespace kt::sig {
namespace {

constexpr size_t kZipDigits = 5;
constexpr size_t kZipShortest = 6;
constexpr size_t kZipLongest = 10;
constexpr size_t kZipTailChars = 4;

bool ZipIsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters from the seventh on: digits, 'N' from the seventh, 'D' from the eighth.
bool ZipTailCharFits(char c, size_t index) {
    if (ZipIsDigit(c)) return true;
    if (c == 'N') return index >= 6;
    if (c == 'D') return index >= 7;
    return false;
}

bool ZipQualifies(const char *text, size_t length) {
    if (length < kZipShortest || length > kZipLongest) return false;
    for (size_t i = 0; i < kZipDigits; ++i) {
        if (!ZipIsDigit(text[i])) return false;
    }
    if (!ZipIsDigit(text[kZipDigits]) && text[kZipDigits] != '-') return false;
    for (size_t i = kZipDigits + 1; i < length; ++i) {
        if (!ZipTailCharFits(text[i], i)) return false;
    }
    return true;
}

}  // namespace

bool SplitZipPlusFour(const char *database, char *text, char tail[5]) {
    if (database == nullptr || text == nullptr || _StrICmp(database, "USA") != 0) return false;
    const size_t length = std::strlen(text);
    if (!ZipQualifies(text, length)) return false;
    const char *from = text + kZipDigits;
    if (*from == '-') ++from;
    KTStrCpyMax(tail, from, kZipTailChars + 1);
    text[kZipDigits] = '\0';
    return true;
}

}  // namespace kt::sig
