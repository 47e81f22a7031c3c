// Changing an ini text: setting, adding and deleting keys, inserting
// continuation lines, deleting and appending sections. Every change goes
// through kt::ini::Splice, which keeps the sentinel behind the text.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/ini/kt_ini_internal.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

using kt::ini::Buffer;
using kt::ini::LineEnd;
using kt::ini::OffsetOf;

namespace {

StatusCode NoText(const char *function) { return _ErrorSignal(KT_ERR_FILE_NOT_FOUND, function, 1); }

// Splices and, on success, leaves the cursor at cursorOffset.
StatusCode Change(HINI env, size_t offset, size_t removeLength, std::string_view insert, size_t cursorOffset,
                  const char *function) {
    StatusCode status = kt::ini::Splice(env, offset, removeLength, insert);
    if (status != KT_OK) return _ErrorSignal(status, function, 1);
    env->psCursor = env->psText + cursorOffset;
    return KT_OK;
}

// A line break when the text does not end with one (an empty text needs
// none: its start is a line start).
std::string_view LineBreakBefore(const IniEnv *env) {
    const uint64_t length = env->qwTextLength;
    return length != 0 && env->psText[length - 1] != '\n' ? "\n" : "";
}

// The offset after the current section's last line that is not empty (the
// body start when every line is empty).
size_t AfterLastLine(const IniEnv *env) {
    const std::string_view buffer = Buffer(env);
    const size_t bodyStart = OffsetOf(env, env->psBodyStart);
    size_t pos = OffsetOf(env, env->psBodyEnd);
    // buffer[pos - 1] is the '\n' that ends the line before pos.
    while (pos > bodyStart) {
        const bool empty = pos - 1 == bodyStart || buffer[pos - 2] == '\n';
        if (!empty) break;
        --pos;
    }
    return pos;
}

}  // namespace

extern "C" KT_API StatusCode KTIniSetStrEx(HINI hIni, const char *psSection, const char *psKey,
                                           const char *psValue) {
    if (hIni == nullptr || hIni->psText == nullptr) return NoText("KTIniSetStrEx");
    hIni->psCursor = nullptr;
    const std::string key = kt::ini::FullKey(hIni, psKey);
    const std::string_view value = psValue != nullptr ? psValue : "";

    if (kt::ini::FindSection(hIni, psSection)) {
        std::string_view old;
        if (kt::ini::FindKey(hIni, key, &old)) {
            const std::string_view buffer = Buffer(hIni);
            const size_t valueStart = static_cast<size_t>(old.data() - buffer.data());
            size_t end = valueStart + old.size();  // the '\n' of the key line
            while (end + 1 < buffer.size() && buffer[end + 1] == '+') end = LineEnd(buffer, end + 1);
            if (psValue != nullptr) {
                return Change(hIni, valueStart, end - valueStart, value, valueStart + value.size(), "KTIniSetStrEx");
            }
            // The key line and its continuation lines go; nothing is left to
            // write after, so the cursor stays cleared.
            const size_t lineStart = valueStart - 1 - key.size();
            StatusCode status = kt::ini::Splice(hIni, lineStart, end + 1 - lineStart, {});
            return status == KT_OK ? KT_OK : _ErrorSignal(status, "KTIniSetStrEx", 1);
        }
        if (psValue == nullptr) return KT_OK;
        const size_t at = AfterLastLine(hIni);
        const std::string line = key + "=" + std::string(value) + "\n";
        return Change(hIni, at, 0, line, at + line.size() - 1, "KTIniSetStrEx");
    }
    if (psValue == nullptr) return KT_OK;
    const std::string name = psSection != nullptr ? psSection : kt::ini::kDefaultSection;
    const std::string head = std::string(LineBreakBefore(hIni)) + "[" + name + "]\n" + key + "=" + std::string(value);
    const size_t at = static_cast<size_t>(hIni->qwTextLength);
    return Change(hIni, at, 0, head + "\n\n", at + head.size(), "KTIniSetStrEx");
}

extern "C" KT_API StatusCode KTIniSetLongEx(HINI hIni, const char *psSection, const char *psKey, long lValue) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", lValue);
    return KTIniSetStrEx(hIni, psSection, psKey, text);
}

extern "C" KT_API StatusCode KTIniSetIntMaxEx(HINI hIni, const char *psSection, const char *psKey, int64_t iValue) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, iValue);
    return KTIniSetStrEx(hIni, psSection, psKey, text);
}

extern "C" KT_API StatusCode KTIniSetBoolEx(HINI hIni, const char *psSection, const char *psKey, int bValue) {
    return KTIniSetStrEx(hIni, psSection, psKey, bValue ? "Yes" : "No");
}

// The cursor is either the end of a line written (its '\n': the new line
// goes after it) or, after a lookup or KTIniGetNextEx, the start of the line
// after the one read (the new line goes before it). Any other position, the
// sentinel's '[' taken as a line start, is refused.
extern "C" KT_API StatusCode KTIniSetNextEx(HINI hIni, const char *psText) {
    if (hIni == nullptr || hIni->psText == nullptr) return NoText("KTIniSetNextEx");
    const std::string_view buffer = Buffer(hIni);
    const size_t at = OffsetOf(hIni, hIni->psCursor);
    const std::string_view text = psText != nullptr ? psText : "";
    if (at != std::string_view::npos && at > 0 && buffer[at - 1] == '\n') {
        std::string line;  // built by appends: "+" + string trips a false g++ 12 -Wrestrict
        line.reserve(text.size() + 2);
        line.append("+").append(text).append("\n");
        return Change(hIni, at, 0, line, at + line.size() - 1, "KTIniSetNextEx");
    }
    if (at != std::string_view::npos && at <= hIni->qwTextLength && buffer[at] == '\n') {
        std::string line;
        line.reserve(text.size() + 2);
        line.append("\n+").append(text);
        return Change(hIni, at, 0, line, at + line.size(), "KTIniSetNextEx");
    }
    return _ErrorSignal(KT_ERR_NO_MEMORY, "KTIniSetNextEx: no line written", 1);
}

extern "C" KT_API uint64_t KTIniDeleteSectionEx(HINI hIni, const char *psSection) {
    if (hIni == nullptr || !kt::ini::FindSection(hIni, psSection)) return 0;
    const size_t header = OffsetOf(hIni, hIni->psSection) - 1;
    size_t end = OffsetOf(hIni, hIni->psBodyEnd);
    // The only section of the text: keep the sentinel whole.
    if (header == 0 && end > hIni->qwTextLength) end = static_cast<size_t>(hIni->qwTextLength);
    kt::ini::Splice(hIni, header, end - header, {});
    return hIni->qwTextLength;
}

extern "C" KT_API StatusCode KTIniAddSectionEx(HINI hIni, const char *psSection, const char *psBody) {
    if (hIni == nullptr || hIni->psText == nullptr) return NoText("KTIniAddSectionEx");
    if (psBody == nullptr) return KT_OK;
    std::string block = std::string(LineBreakBefore(hIni)) + "[" +
                        (psSection != nullptr ? psSection : kt::ini::kDefaultSection) + "]\n";
    for (const char *p = psBody; *p != '\0'; ++p) {
        if (*p != '\r') block += *p;
    }
    const size_t at = static_cast<size_t>(hIni->qwTextLength);
    StatusCode status = kt::ini::Splice(hIni, at, 0, block);
    return status == KT_OK ? KT_OK : _ErrorSignal(status, "KTIniAddSectionEx", 1);
}
