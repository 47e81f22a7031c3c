// Code pages: the table of known code pages, conversion between them, their
// descriptions in configuration text, and the host's OEM code page that the
// kernel chooses at start-up.
#include <cstdio>
#include <string>
#include <string_view>

#include "kernel/ini/kt_settings.h"
#include "kernel/strings/kt_str_internal.h"
#include "kt_status_kernel.h"

using kt::str::Byte;
using kt::str::IsWhite;

extern "C" {
KT_API CodePageId gdwOemCodePageId = KT_CP_ANSI_1252;
KT_API uint32_t gbStripDiacritics = 0;
}

namespace {

struct CodePageRow {
    uint64_t dwId;
    const unsigned char *toAnsi;    // NULL: the bytes are ANSI already
    const unsigned char *fromAnsi;
};

constexpr uint64_t kEndRowId = 0xFFFF;

const CodePageRow kCodePageTable[] = {
    {KT_CP_DOS_850, gachDosToAnsi, gachAnsiToDos},
    {KT_CP_EBCDIC_37, gachEbcdicToAscii, gachAsciiToEbcdic},
    {KT_CP_ANSI_1252, nullptr, nullptr},
    {kEndRowId, nullptr, nullptr},
};

// The row of the id with bit 23 cleared, or the end row.
const CodePageRow &FindCodePage(CodePageId dwId) {
    const uint64_t id = dwId & ~KT_CP_STRIP_DIACRITICS;
    const CodePageRow *row = kCodePageTable;
    while (row->dwId != kEndRowId && row->dwId != id) ++row;
    return *row;
}

bool IsKnown(CodePageId dwId) { return FindCodePage(dwId).dwId != kEndRowId; }

uint32_t KindOf(CodePageId dwId) { return (dwId & KT_CP_KIND_MASK) >> KT_CP_KIND_SHIFT; }

// The id made of number's low 16 bits with the kind and bit 23 of current,
// when that is a known code page; else current.
CodePageId WithNumber(CodePageId current, int64_t number) {
    if (number == 0) return current;
    CodePageId candidate = (current & ~KT_CP_NUMBER_MASK) | (static_cast<uint32_t>(number) & KT_CP_NUMBER_MASK);
    return IsKnown(candidate) ? candidate : current;
}

// When text begins with word (any case), the position behind it; else NULL.
const char *SkipWord(const char *psText, std::string_view word) {
    for (size_t i = 0; i < word.size(); ++i) {
        if (kt::str::Upper(psText[i]) != kt::str::Upper(word[i])) return nullptr;
    }
    return psText + word.size();
}

const char *SkipWhite(const char *p) {
    while (IsWhite(*p)) ++p;
    return p;
}

struct KindInfo {
    std::string_view prefix;
    CodePageId dwDefault;
};

// Description prefixes with the code page each chooses.
constexpr KindInfo kPrefixes[] = {
    {"Ansi", KT_CP_ANSI_1252},
    {"Ascii", KT_CP_ASCII},
    {"Dos", KT_CP_DOS_850},
    {"Ebcdic", KT_CP_EBCDIC_37},
};

}  // namespace

extern "C" KT_API char *_StrConvertCodePage(char *psDst, size_t n, CodePageId dwTarget, const char *psSrc,
                                            CodePageId dwSource) {
    if ((dwTarget & ~KT_CP_STRIP_DIACRITICS) == (dwSource & ~KT_CP_STRIP_DIACRITICS)) {
        return KTStrCpyMax(psDst, psSrc, n);
    }
    if (n == 0) return psDst;
    const unsigned char *toAnsi = FindCodePage(dwSource).toAnsi;
    const unsigned char *fromAnsi = FindCodePage(dwTarget).fromAnsi;
    size_t i = 0;
    for (; i + 1 < n && psSrc[i] != '\0'; ++i) {
        unsigned char c = Byte(psSrc[i]);
        if (toAnsi != nullptr) c = toAnsi[c];
        if (fromAnsi != nullptr) c = fromAnsi[c];
        psDst[i] = static_cast<char>(c);
    }
    psDst[i] = '\0';
    return psDst + i;
}

extern "C" KT_API CodePageId KTCodePageNumber(const char *psText) {
    CodePageId id = KT_CP_ANSI_1252;
    if (psText == nullptr) return id;
    const char *p = psText;
    for (const KindInfo &kind : kPrefixes) {
        if (const char *behind = SkipWord(p, kind.prefix)) {
            id = kind.dwDefault;
            p = behind;
            break;
        }
    }
    p = SkipWhite(p);
    if (const char *behind = SkipWord(p, "NoDiacritics")) {
        id |= KT_CP_STRIP_DIACRITICS;
        p = SkipWhite(behind);
    }
    return WithNumber(id, KTStrVal(p, nullptr));
}

extern "C" KT_API StatusCode KTCodePageName(CodePageId dwId, char *psDst, size_t n) {
    const char *name;
    unsigned defaultNumber;
    switch (KindOf(dwId)) {
        case KT_CP_KIND_ANSI: name = "Ansi"; defaultNumber = 1252; break;
        case KT_CP_KIND_DOS: name = "DOS"; defaultNumber = 850; break;
        case KT_CP_KIND_EBCDIC: name = "EBCDIC"; defaultNumber = 37; break;
        default:
            KTStrCpyMax(psDst, "", n);
            return KT_ERR_CODE_PAGE_KIND;
    }
    // "EBCDIC NoDiacritics  65535": 6 + 13 + 7 characters at most.
    char text[32];
    const unsigned number = dwId & KT_CP_NUMBER_MASK;
    char *end = KTStrCpyMax(text, name, sizeof text);
    if (dwId & KT_CP_STRIP_DIACRITICS) end = KTStrCatMaxAnsi(text, " NoDiacritics", sizeof text);
    if (number != defaultNumber) {
        std::snprintf(end, sizeof text - static_cast<size_t>(end - text), " %6u", number);
    }
    KTStrCpyMax(psDst, text, n);
    return KT_OK;
}

extern "C" KT_API void CodePageStartup(void) {
    CodePageId id = KT_CP_ANSI_1252;
    std::string value;
    if (kt::SettingText("OemCharacterSet", value)) {
        char description[32];  // the setting is read into 32 bytes
        KTStrCpyMax(description, value.c_str(), sizeof description);
        id = KTCodePageNumber(description);
    }
    id = WithNumber(id, kt::SettingNumber("OemCodePage", 0));
    gdwOemCodePageId = id;
    gbStripDiacritics = (id & KT_CP_STRIP_DIACRITICS) ? 1 : 0;
}
