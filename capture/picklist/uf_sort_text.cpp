// The text comparison of two element texts (CompareTags): texts end at NUL
// and the marks 5 and 11, marks 17 and '-' read as blanks, numbers compare
// by value and before words, runs of words by collation; postcodes compare
// as whole texts. Whole texts are compared in the session's scratch
// buffers, which only grow.
#include <cstdint>
#include <cstring>

#include "capture/session/uf_session_registry.h"
#include "capture/picklist/uf_sort.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::capture {
namespace {

// The two scratch buffers and their common size, the session's or a call's own.
struct SortTextScratch {
    char **text1;
    char **text2;
    uint64_t *size;
};

size_t SortTextLength(const char *text) {
    size_t n = 0;
    while (!SortTextEnds(text[n])) ++n;
    return n;
}

// Grows both buffers to hold need bytes: the first growth takes need, later
// ones double the size until it is reached. False on allocation failure
// (the old buffers stay).
bool SortTextGrow(SortTextScratch &s, uint64_t need) {
    if (*s.size >= need && *s.text1 != nullptr && *s.text2 != nullptr) return true;
    uint64_t size = *s.size;
    if (size == 0 || *s.text1 == nullptr || *s.text2 == nullptr) {
        size = need;
    } else {
        while (size < need) size *= 2;
    }
    char *a = static_cast<char *>(_ReAllocFixed(*s.text1, 0, size));
    if (a == nullptr) return false;
    *s.text1 = a;
    char *b = static_cast<char *>(_ReAllocFixed(*s.text2, 0, size));
    if (b == nullptr) return false;  // text1 grown already: harmless, size stays
    *s.text2 = b;
    *s.size = size;
    return true;
}

// Copies the element text with marks 17 and '-' as blanks.
void SortTextCopy(char *out, const char *text, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        out[i] = (c == kSortMark17 || c == '-') ? ' ' : c;
    }
    out[n] = '\0';
}

int SortTextCollate(const Locale *locale, const char *a, const char *b) {
    if (locale == nullptr) return KTStrICmpAnsi(a, b);
    return KTLocaleStringCompare(locale, 0, a, b, KT_STR_WHOLE);
}

bool SortTextIsDigit(char c) { return c >= '0' && c <= '9'; }

bool SortTextIsLetterOrDigit(char c) {
    unsigned char folded = gachAsciiCodePage[static_cast<unsigned char>(c)];
    return (gabyAsciiAttr[folded] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}

const char *SortTextSkipBlanks(const char *p) {
    while (*p == ' ') ++p;
    return p;
}

// The digit run of the number at p (after blanks and leading zeros): *p
// moves past the whole number, *digits receives the run's first digit and
// *length its length (0 for the value 0). Every call consumes a digit.
void SortTextNumber(char *&p, const char **digits, size_t *length) {
    p = const_cast<char *>(SortTextSkipBlanks(p));
    while (*p == '0') ++p;
    *digits = p;
    while (SortTextIsDigit(*p)) ++p;
    *length = static_cast<size_t>(p - *digits);
}

// Two numbers by value, any length: the longer run of significant digits
// is the larger, equal lengths compare digit by digit.
int SortTextCompareNumbers(char *&p1, char *&p2) {
    const char *d1 = nullptr;
    const char *d2 = nullptr;
    size_t n1 = 0, n2 = 0;
    SortTextNumber(p1, &d1, &n1);
    SortTextNumber(p2, &d2, &n2);
    if (n1 != n2) return n1 < n2 ? -1 : 1;
    for (size_t i = 0; i < n1; ++i)
        if (d1[i] != d2[i]) return d1[i] < d2[i] ? -1 : 1;
    return 0;
}

// Keeps the letters and digits of the run of non-digits at *p (leading
// blanks skipped) in place, terminated; *saved/*savedAt restore the byte the
// terminator replaced. Gives the run; *p moves past it.
char *SortTextRun(char *&p, char *saved, char **savedAt) {
    p = const_cast<char *>(SortTextSkipBlanks(p));
    char *start = p;
    char *out = p;
    while (*p != '\0' && !SortTextIsDigit(*p)) {
        if (SortTextIsLetterOrDigit(*p)) *out++ = *p;
        ++p;
    }
    *saved = *out;
    *savedAt = out;
    *out = '\0';
    return start;
}

// The number-aware comparison of two terminated, writable texts.
int SortTextCompareWords(const Locale *locale, char *p1, char *p2) {
    while (*p1 != '\0' || *p2 != '\0') {
        if (*p1 == '\0') return -1;
        if (*p2 == '\0') return 1;
        bool num1 = SortTextIsDigit(*SortTextSkipBlanks(p1));
        bool num2 = SortTextIsDigit(*SortTextSkipBlanks(p2));
        if (num1 != num2) return num1 ? -1 : 1;
        if (num1) {
            int byValue = SortTextCompareNumbers(p1, p2);
            if (byValue != 0) return byValue;
        }
        char saved1 = 0, saved2 = 0;
        char *at1 = nullptr, *at2 = nullptr;
        char *run1 = SortTextRun(p1, &saved1, &at1);
        char *run2 = SortTextRun(p2, &saved2, &at2);
        int result = SortTextCollate(locale, run1, run2);
        *at1 = saved1;
        *at2 = saved2;
        if (result != 0) return result;
    }
    return 0;
}

int SortTextCompareCopies(const Locale *locale, char *p1, char *p2, uint32_t mode) {
    if (mode == KT_UF_COMPARE_POSTCODE) return SortTextCollate(locale, p1, p2);
    return SortTextCompareWords(locale, p1, p2);
}

int SortTextCompare(SortTextScratch &s, const Locale *locale, const char *text1, const char *text2, uint32_t mode,
                    size_t start1, size_t start2) {
    if (text1 == nullptr) text1 = "";
    if (text2 == nullptr) text2 = "";
    size_t n1 = SortTextLength(text1);
    size_t n2 = SortTextLength(text2);
    if (!SortTextGrow(s, (n1 > n2 ? n1 : n2) + 1)) {
        _ErrorSignal(KT_ERR_NO_MEMORY, "CompareTags", 1);
        return 0;
    }
    char *b1 = *s.text1;
    char *b2 = *s.text2;
    SortTextCopy(b1, text1, n1);
    SortTextCopy(b2, text2, n2);
    if (start1 > n1) start1 = n1;
    if (start2 > n2) start2 = n2;
    // The word comparison rewrites runs in place behind the starts only, so
    // the skipped beginnings stay intact for the second round.
    int result = SortTextCompareCopies(locale, b1 + start1, b2 + start2, mode);
    if (result != 0 || start1 == 0 || start2 == 0) return result;
    b1[start1] = '\0';
    b2[start2] = '\0';
    return SortTextCompareCopies(locale, b1, b2, mode);
}

}  // namespace

int CompareTagTexts(UFInstance *session, const Locale *locale, const char *text1, const char *text2, uint32_t mode,
                    size_t start1, size_t start2) {
    if (session != nullptr) {
        SortTextScratch s{&session->psCompareText1, &session->psCompareText2, &session->dwCompareTextSize};
        return SortTextCompare(s, locale, text1, text2, mode, start1, start2);
    }
    char *own1 = nullptr;
    char *own2 = nullptr;
    uint64_t size = 0;
    SortTextScratch s{&own1, &own2, &size};
    int result = SortTextCompare(s, locale, text1, text2, mode, start1, start2);
    KTFreeFixed(own1);
    KTFreeFixed(own2);
    return result;
}

}  // namespace kt::capture

extern "C" int CompareTags(UFInstance *ptSession, const Locale *hLocale, const char *psText1, const char *psText2,
                           uint32_t dwMode) {
    // A host may pass the handle Open gave it; a closed one compares with
    // the call's own scratch, as no session does.
    return kt::capture::CompareTagTexts(kt::capture::SessionOfHostPointer(ptSession), hLocale, psText1, psText2,
                                        dwMode, 0, 0);
}
