// Lookup in an ini text: finding a section by its header pattern, a key in
// the current section, the lookup with key prefix and "KTDefault" fallback
// behind every KTIniGet* function, and the walk over continuation lines.
// The text is searched in place; the current section is remembered so that
// a run of lookups in one section scans the text for it only once.
#include <cstring>

#include "kernel/ini/kt_ini_internal.h"
#include "kt_string.h"

namespace kt::ini {
namespace {

// Copies at most max characters of text into field (max + 1 bytes).
void CopyField(char *field, size_t max, std::string_view text) {
    text = text.substr(0, max);
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
}

bool HeaderMatches(const IniEnv *env, const char *header, const char *name) {
    if (name == nullptr) return true;
    if ((env->dwMode & KT_INI_EXACT_SECTIONS) != 0) return SameName(header, name);
    return KTMatchPattern(header, name) != 0;
}

// Offset of the '[' that begins the first line at or after pos starting
// with '[' (the sentinel's at the latest). pos must be a line start.
size_t NextSectionLine(std::string_view buffer, size_t pos) {
    while (pos < buffer.size() && buffer[pos] != '[') pos = LineEnd(buffer, pos) + 1;
    return pos < buffer.size() ? pos : buffer.size() - 1;
}

}  // namespace

bool FindSection(IniEnv *env, const char *name) {
    if (env->psText == nullptr) {
        DropSection(env);
        return false;
    }
    if (env->psSection != nullptr && (name == nullptr || SameName(name, env->sSectionName))) return true;
    DropSection(env);

    const std::string_view buffer = Buffer(env);
    for (size_t pos = 0; pos < buffer.size(); pos = LineEnd(buffer, pos) + 1) {
        if (buffer[pos] != '[') continue;
        const size_t eol = LineEnd(buffer, pos);
        if (eol == buffer.size()) break;  // the sentinel's '['
        const void *close = std::memchr(buffer.data() + pos + 1, ']', eol - pos - 1);
        if (close == nullptr) continue;
        const size_t closeAt = static_cast<size_t>(static_cast<const char *>(close) - buffer.data());
        char header[KT_INI_SECTION_SIZE];
        CopyField(header, kSectionMax, buffer.substr(pos + 1, closeAt - pos - 1));
        if (!HeaderMatches(env, header, name)) continue;

        const size_t bodyStart = eol + 1;
        env->psSection = env->psText + pos + 1;
        env->psHeaderEnd = env->psText + closeAt;
        env->psBodyStart = env->psText + bodyStart;
        env->psBodyEnd = env->psText + NextSectionLine(buffer, bodyStart);
        env->psCursor = env->psBodyStart;
        if (name != nullptr) {
            CopyField(env->sSectionName, kSectionMax, name);
        } else {
            std::memcpy(env->sSectionName, header, sizeof header);
        }
        return true;
    }
    return false;
}

bool FindKey(IniEnv *env, std::string_view key, std::string_view *value) {
    if (env->psSection == nullptr) return false;
    const std::string_view buffer = Buffer(env);
    const size_t bodyEnd = OffsetOf(env, env->psBodyEnd);
    for (size_t pos = OffsetOf(env, env->psBodyStart); pos < bodyEnd; pos = LineEnd(buffer, pos) + 1) {
        const size_t eol = LineEnd(buffer, pos);
        const void *equals = std::memchr(buffer.data() + pos, '=', eol - pos);
        if (equals == nullptr) continue;
        const size_t equalsAt = static_cast<size_t>(static_cast<const char *>(equals) - buffer.data());
        if (!EqualFold(buffer.substr(pos, equalsAt - pos), key)) continue;
        *value = buffer.substr(equalsAt + 1, eol - equalsAt - 1);
        env->psCursor = env->psText + eol + 1;
        return true;
    }
    return false;
}

std::string FullKey(const IniEnv *env, const char *key) {
    std::string full = env->sKeyPrefix;
    if (key != nullptr) full += key;
    if (full.size() > kKeyMax) full.resize(kKeyMax);
    return full;
}

bool Lookup(IniEnv *env, const char *section, const char *key, std::string_view *value) {
    if (env->psText == nullptr || key == nullptr) {
        env->psCursor = nullptr;
        return false;
    }
    const std::string full = FullKey(env, key);
    std::string plain = key;
    if (plain.size() > kKeyMax) plain.resize(kKeyMax);
    const bool tryPlain = env->sKeyPrefix[0] != '\0' && (env->dwMode & KT_INI_PLAIN_KEY) != 0;

    auto tryIn = [&](const char *name) {
        if (!FindSection(env, name)) return false;
        return FindKey(env, full, value) || (tryPlain && FindKey(env, plain, value));
    };
    if (tryIn(section)) return true;
    if (section != nullptr && (env->dwMode & KT_INI_NO_DEFAULT) == 0 && !SameName(section, kDefaultSection) &&
        tryIn(kDefaultSection)) {
        return true;
    }
    env->psCursor = nullptr;
    return false;
}

bool NextLine(IniEnv *env, std::string_view *line) {
    const std::string_view buffer = Buffer(env);
    const size_t pos = OffsetOf(env, env->psCursor);
    if (pos == std::string_view::npos || pos >= env->qwTextLength || buffer[pos] != '+') return false;
    const size_t eol = LineEnd(buffer, pos);
    std::string_view text = buffer.substr(pos + 1, eol - pos - 1);
    const size_t cr = text.find('\r');
    if (cr != std::string_view::npos) text = text.substr(0, cr);
    *line = text;
    env->psCursor = env->psText + eol + 1;
    return true;
}

}  // namespace kt::ini
