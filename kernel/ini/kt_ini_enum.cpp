// Enumeration of an ini text: its section names in text order and the keys
// of the current section. Both share the environment's enumeration cursor,
// which always rests at a line start.
#include <algorithm>
#include <cstring>

#include "kernel/ini/kt_ini_internal.h"
#include "kt_string.h"

using kt::ini::LineEnd;

namespace {

void CopyName(std::string_view name, char *buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    const size_t length = std::min(name.size(), size - 1);
    if (length != 0) std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
}

int EndOfEnumeration(HINI env, char *buffer, size_t size) {
    if (env != nullptr) env->psEnumCursor = nullptr;
    CopyName({}, buffer, size);
    return 0;
}

bool LetterOrDigit(char c) {
    const unsigned char folded = gachAsciiCodePage[static_cast<unsigned char>(c)];
    return (gabyAsciiAttr[folded] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}

}  // namespace

// A section line is a '[' at a line start with a ']' later on the same line,
// the rule by which lookups find sections, so that every name given here
// can be found again.
extern "C" KT_API int KTIniGetSectionEx(HINI hIni, int bRestart, char *psBuffer, size_t nSize) {
    if (hIni == nullptr || hIni->psText == nullptr) return EndOfEnumeration(hIni, psBuffer, nSize);
    kt::ini::DropSection(hIni);
    const std::string_view buffer = kt::ini::Buffer(hIni);
    size_t pos = bRestart ? 0 : kt::ini::OffsetOf(hIni, hIni->psEnumCursor);
    for (; pos < buffer.size(); pos = LineEnd(buffer, pos) + 1) {
        if (buffer[pos] != '[') continue;
        const size_t eol = LineEnd(buffer, pos);
        if (eol == buffer.size()) break;  // the sentinel's '['
        const void *close = std::memchr(buffer.data() + pos + 1, ']', eol - pos - 1);
        if (close == nullptr) continue;
        const size_t closeAt = static_cast<size_t>(static_cast<const char *>(close) - buffer.data());
        CopyName(buffer.substr(pos + 1, closeAt - pos - 1), psBuffer, nSize);
        hIni->psEnumCursor = hIni->psText + eol + 1;
        return 1;
    }
    return EndOfEnumeration(hIni, psBuffer, nSize);
}

extern "C" KT_API int KTIniGetKeyEx(HINI hIni, int bRestart, char *psBuffer, size_t nSize) {
    if (hIni == nullptr || hIni->psSection == nullptr) return EndOfEnumeration(hIni, psBuffer, nSize);
    const std::string_view buffer = kt::ini::Buffer(hIni);
    const size_t bodyStart = kt::ini::OffsetOf(hIni, hIni->psBodyStart);
    const size_t bodyEnd = kt::ini::OffsetOf(hIni, hIni->psBodyEnd);
    size_t pos = bRestart ? bodyStart : kt::ini::OffsetOf(hIni, hIni->psEnumCursor);
    if (pos == std::string_view::npos || pos < bodyStart) return EndOfEnumeration(hIni, psBuffer, nSize);
    for (; pos < bodyEnd; pos = LineEnd(buffer, pos) + 1) {
        const size_t eol = LineEnd(buffer, pos);
        const void *equals = std::memchr(buffer.data() + pos, '=', eol - pos);
        if (equals == nullptr || !LetterOrDigit(buffer[pos])) continue;
        const size_t equalsAt = static_cast<size_t>(static_cast<const char *>(equals) - buffer.data());
        CopyName(buffer.substr(pos, equalsAt - pos), psBuffer, nSize);
        size_t next = eol + 1;
        while (next < bodyEnd && buffer[next] == '\n') ++next;
        hIni->psEnumCursor = hIni->psText + next;
        return 1;
    }
    return EndOfEnumeration(hIni, psBuffer, nSize);
}
