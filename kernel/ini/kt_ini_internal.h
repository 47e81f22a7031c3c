// Kernel-private parts of the ini engine shared between its files: the text
// model (buffer, sentinel, lines), section and key lookup, and the splice
// through which every change of a text passes.
//
// Buffer layout of an environment with text: qwTextLength characters of
// text, then "\n[" (the sentinel) and a NUL, in a block of qwAllocSize bytes
// (at least qwTextLength + 3) from the heap layer. The text may hold any
// bytes, NUL included; every scan is bounded by the buffer, and the
// sentinel guarantees that every line ends with '\n' and every section body
// ends at a '[' that begins a line.
#ifndef KT_INI_INTERNAL_H
#define KT_INI_INTERNAL_H

#include <cstddef>
#include <string>
#include <string_view>

#include "kt_ini.h"

namespace kt::ini {

constexpr size_t kSentinelLength = 2;           // "\n["
constexpr size_t kBufferExtra = kSentinelLength + 1;
constexpr size_t kKeyMax = KT_INI_PREFIX_SIZE - 1;
constexpr size_t kSectionMax = KT_INI_SECTION_SIZE - 1;
constexpr const char *kDefaultSection = "KTDefault";

// The text and its sentinel (empty when the environment holds no text).
inline std::string_view Buffer(const IniEnv *env) {
    if (env->psText == nullptr) return {};
    return {env->psText, static_cast<size_t>(env->qwTextLength) + kSentinelLength};
}

// Offset of the '\n' that ends the line holding pos, or buffer.size() when
// there is none (only from the sentinel's '[').
size_t LineEnd(std::string_view buffer, size_t pos);

// Equal ignoring case (gachAnsiUpperCase), over the whole of both.
bool EqualFold(std::string_view a, std::string_view b);
// Equal ignoring case, both terminated texts.
bool SameName(const char *a, const char *b);

// Without its trailing blanks.
std::string_view TrimTrailingBlanks(std::string_view text);
// Copies text, cut to size - 1 characters, then without trailing blanks,
// terminated. Nothing for size 0.
void CopyOut(std::string_view text, char *buffer, size_t size);

// ---- Lifetime of the text -------------------------------------------------

// Open count 1, mode 0, no text, no lookup state; frees nothing.
void ResetEnv(IniEnv *env);
// Frees the text (when any) and zeroes the record.
void CloseEnv(IniEnv *env);
// Forgets the current section (and its body pointers).
void DropSection(IniEnv *env);
// Forgets every pointer into the text: the current section, the cursor and
// the enumeration cursor.
void DropLookupState(IniEnv *env);

// Takes ownership of block (allocSize bytes from AllocBlockX, holding
// length raw bytes of text, allocSize >= length + kBufferExtra), removes
// every carriage return, appends the sentinel and makes it the
// environment's text; the lookup state starts afresh.
void AdoptText(IniEnv *env, char *block, size_t allocSize, size_t length);
// Loads a copy of bytes as the text (carriage returns removed).
// 0 or KT_ERR_NO_MEMORY (signalled).
StatusCode LoadText(IniEnv *env, std::string_view bytes);
// Makes env (reset first, nothing freed) an environment of its own holding
// a copy of source's text (none when source holds none), its mode and its
// key prefix. Only those are read of source, never its lookup state, so
// that several threads may copy one environment at once while nobody
// changes it. 0 or KT_ERR_NO_MEMORY (signalled), env then holding no text.
StatusCode DuplicateEnv(IniEnv *env, const IniEnv *source);

// Replaces removeLength characters at offset of the buffer by insert,
// keeping the sentinel; offset + removeLength must stay within the text
// and the sentinel's '\n' (never take the final '['). Growing without
// memory gives KT_ERR_NO_MEMORY (not signalled) and changes nothing; a
// failure to shrink is fatal. Drops the lookup state.
StatusCode Splice(IniEnv *env, size_t offset, size_t removeLength, std::string_view insert);

// ---- Lookup ----------------------------------------------------------------

// Makes the named section current (NULL: keep the current one, else the
// first); true when there is one.
bool FindSection(IniEnv *env, const char *name);
// The key line of key in the current section: its value (to the line end)
// and the cursor set to the next line. False when missing.
bool FindKey(IniEnv *env, std::string_view key, std::string_view *value);
// The key prefix followed by key, cut to 39 characters.
std::string FullKey(const IniEnv *env, const char *key);
// The lookup behind every KTIniGet* function (prefix, plain key, section
// "KTDefault"). A failed lookup clears the cursor.
bool Lookup(IniEnv *env, const char *section, const char *key, std::string_view *value);
// The continuation line at the cursor (after the '+', up to a CR or the
// line end), moving the cursor to the following line; false when the
// cursor is not at a continuation line.
bool NextLine(IniEnv *env, std::string_view *line);

// Offset of a pointer into the buffer; npos when it points outside it.
inline size_t OffsetOf(const IniEnv *env, const char *p) {
    std::string_view buffer = Buffer(env);
    if (p == nullptr || buffer.empty() || p < buffer.data() || p > buffer.data() + buffer.size()) {
        return std::string_view::npos;
    }
    return static_cast<size_t>(p - buffer.data());
}

}  // namespace kt::ini

#endif
