// Reading values out of an ini environment: texts, numbers, booleans,
// continuation lines, lists and templates with "#key#" references.
#include <algorithm>
#include <cstring>
#include <string>

#include "kernel/ini/kt_ini_internal.h"
#include "kt_list.h"
#include "kt_string.h"

using kt::ini::Lookup;

namespace {

// The value of key as a terminated text, or false.
bool LookupText(HINI env, const char *section, const char *key, std::string *text) {
    std::string_view value;
    if (env == nullptr || !Lookup(env, section, key, &value)) return false;
    // The value is a view into the ini text that ends at its line's '\n', not at a NUL, so the
    // number and boolean parsers below need this terminated copy.
    text->assign(value);
    return true;
}

// Splits one line at the delimiter and adds each item that is not empty.
StatusCode AddItems(std::string_view line, HLIST list, char delimiter) {
    const std::string text(line);
    const char *next = text.c_str();
    char item[200];
    do {
        next = KTStrCpyDelim(item, next, sizeof item, delimiter);
        if (delimiter != ' ') KTStrTrim(item, item);
        // In a do-while, continue goes to the loop test, so an empty last item still ends the
        // loop. With ',' the line "a,,b" adds a and b.
        if (item[0] == '\0') continue;
        StatusCode status = _ListAdd(list, item, nullptr);
        if (status != KT_OK) return status;
    } while (next != nullptr);
    return KT_OK;
}

}  // namespace

extern "C" KT_API int KTIniGetStrEx(HINI hIni, const char *psSection, const char *psKey, const char *psDefault,
                                    char *psBuffer, size_t nSize) {
    std::string_view value;
    // A hit also leaves the cursor on the line after the key, where KTIniGetNextEx starts to read
    // continuation lines.
    if (hIni != nullptr && Lookup(hIni, psSection, psKey, &value)) {
        kt::ini::CopyOut(value, psBuffer, nSize);
        return 1;
    }
    // The default is bounded like every other copy into the caller's buffer.
    if (psBuffer != nullptr && nSize != 0 && psDefault != psBuffer) {
        const std::string_view fallback = psDefault != nullptr ? psDefault : "";
        const size_t length = std::min(fallback.size(), nSize - 1);
        // memmove, because the default may overlap the buffer. With nSize 5, "default" becomes
        // "defa"; unlike a found value it keeps its trailing blanks.
        std::memmove(psBuffer, fallback.data(), length);
        psBuffer[length] = '\0';
    }
    return 0;
}

extern "C" KT_API long KTIniGetLongEx(HINI hIni, const char *psSection, const char *psKey, long lDefault) {
    std::string text;
    // Only a failed lookup gives lDefault; a key with an empty or non-numeric value yields what
    // KTStrVal makes of it.
    if (!LookupText(hIni, psSection, psKey, &text)) return lDefault;
    return static_cast<long>(KTStrVal(text.c_str(), nullptr));
}

extern "C" KT_API int64_t KTIniGetIntMaxEx(HINI hIni, const char *psSection, const char *psKey, int64_t iDefault) {
    std::string text;
    if (!LookupText(hIni, psSection, psKey, &text)) return iDefault;
    return KTStrIntMax(text.c_str(), KT_STRINT_SKIP_BLANKS, nullptr);
}

extern "C" KT_API int KTIniGetBoolEx(HINI hIni, const char *psSection, const char *psKey, int bDefault) {
    std::string text;
    if (!LookupText(hIni, psSection, psKey, &text)) return bDefault;
    return KTStrBool(text.c_str());
}

extern "C" KT_API int KTIniGetNextEx(HINI hIni, char *psBuffer, size_t nSize) {
    std::string_view line;
    // NextLine moves the cursor before the copy, so the rest of a line cut to nSize is not given
    // by the next call. A failed lookup has cleared the cursor, which ends the walk here with
    // psBuffer untouched.
    if (hIni == nullptr || !kt::ini::NextLine(hIni, &line)) return 0;
    kt::ini::CopyOut(line, psBuffer, nSize);
    return 1;
}

extern "C" KT_API StatusCode KTIniAddListEx(HINI hIni, const char *psSection, const char *psKey, HLIST hList,
                                            char chDelimiter) {
    std::string_view value;
    // A missing key is no error and leaves the list as it was. With ',' the lines "k=a,b" and "+c"
    // add a, b and c; when an add fails, the items before it stay in the list.
    if (hIni == nullptr || !Lookup(hIni, psSection, psKey, &value)) return KT_OK;
    StatusCode status = AddItems(value, hList, chDelimiter);
    std::string_view line;
    while (status == KT_OK && kt::ini::NextLine(hIni, &line)) status = AddItems(line, hList, chDelimiter);
    return status;
}

// psOutput must not overlap psTemplate, which is still being read while output is written. The
// lookups move the current section and the cursor, so a continuation walk cannot go on across this
// call.
extern "C" KT_API void KTIniStrReplaceEx(HINI hIni, const char *psSection, const char *psTemplate, char *psOutput,
                                         size_t nSize) {
    if (psOutput == nullptr || nSize == 0) return;
    size_t out = 0;
    const char *p = psTemplate != nullptr ? psTemplate : "";
    while (*p != '\0' && out + 1 < nSize) {
        if (*p != '#') {
            psOutput[out++] = *p++;
            continue;
        }
        const char *close = std::strchr(p + 1, '#');
        if (close == nullptr) {  // an unclosed '#' is dropped
            ++p;
            continue;
        }
        // For "#dir#" close is 4 past p, so keyLength is 3; "##" gives 0 and stands for one '#'.
        const size_t keyLength = static_cast<size_t>(close - p - 1);
        if (keyLength == 0) {
            psOutput[out++] = '#';
        } else if (keyLength <= kt::ini::kKeyMax) {
            // Lookup would cut a longer name to kKeyMax characters and could find another key, so
            // such a reference expands to nothing, as a missing key does.
            const std::string key(p + 1, keyLength);
            std::string_view value;
            if (hIni != nullptr && Lookup(hIni, psSection, key.c_str(), &value)) {
                // The loop test keeps out at or below nSize - 2, so the subtraction cannot wrap:
                // with nSize 8 and out 5, 2 characters still fit.
                value = kt::ini::TrimTrailingBlanks(value).substr(0, nSize - 1 - out);
                std::memcpy(psOutput + out, value.data(), value.size());
                out += value.size();
            }
        }
        // Scanning goes on behind the reference, so a '#' inside an inserted value is not
        // expanded.
        p = close + 1;
    }
    psOutput[out] = '\0';
}
