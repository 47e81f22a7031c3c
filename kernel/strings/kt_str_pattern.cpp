// Case-insensitive wildcard matching of section names and similar keys.
//
// This is deliberately not fnmatch: a '*' takes the leftmost occurrence of
// the literal run behind it and never backtracks to a later one.
#include "kernel/strings/kt_str_internal.h"

using kt::str::Upper;

extern "C" KT_API int KTMatchPattern(const char *psPattern, const char *psText) {
    const char *p = psPattern;
    const char *t = psText;
    while (*p != '\0') {
        if (*p == '?') {
            if (*t == '\0') return 0;
            ++p;
            ++t;
            continue;
        }
        if (*p != '*') {
            // Only the terminator folds to 0, so an ended text never matches.
            if (Upper(*p) != Upper(*t)) return 0;
            ++p;
            ++t;
            continue;
        }
        ++p;
        if (*p == '\0') return 1;
        size_t run = 0;  // the literal characters up to the next '*', '?' or the end
        while (p[run] != '\0' && p[run] != '*' && p[run] != '?') ++run;
        for (;; ++t) {
            size_t k = 0;
            while (k < run && t[k] != '\0' && Upper(t[k]) == Upper(p[k])) ++k;
            if (k == run) break;
            if (t[k] == '\0') return 0;
        }
        p += run;
        t += run;
    }
    return (*t == '\0') ? 1 : 0;
}
