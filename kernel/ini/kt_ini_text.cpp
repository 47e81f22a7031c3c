// The text model of the ini engine: the buffer with its sentinel, loading a
// text, the splice through which every change passes, and the small text
// helpers that lookups and edits share.
#include <cstring>

#include "kernel/ini/kt_ini_internal.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

extern "C" {
KT_API IniEnv gtIniEnv;
// Written after the text as its sentinel, so a search for a line that opens with '[' finds a match
// at the text's end at the latest, even when no further section follows.
const char gsIniSectionStart[] = "\n[";
}

namespace kt::ini {

// Gives the index of the '\n' itself, not of the next line, and the buffer's size when no line end
// follows: in "ab\ncd", pos 0 gives 2 and pos 3 gives 5.
size_t LineEnd(std::string_view buffer, size_t pos) {
    if (pos >= buffer.size()) return buffer.size();
    const void *eol = std::memchr(buffer.data() + pos, '\n', buffer.size() - pos);
    return eol == nullptr ? buffer.size() : static_cast<size_t>(static_cast<const char *>(eol) - buffer.data());
}

bool EqualFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Without the casts, a byte above 0x7F would index the table with a negative number where
        // char is signed.
        if (gachAnsiUpperCase[static_cast<unsigned char>(a[i])] != gachAnsiUpperCase[static_cast<unsigned char>(b[i])]) {
            return false;
        }
    }
    return true;
}

// A null name equals nothing, not even another null.
bool SameName(const char *a, const char *b) {
    return a != nullptr && b != nullptr && EqualFold(std::string_view(a), std::string_view(b));
}

std::string_view TrimTrailingBlanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Cuts first and trims second, so a cut just behind a blank leaves no blank at the end: "ab cd"
// with size 4 becomes "ab " and then "ab". A null buffer or a zero size writes nothing.
void CopyOut(std::string_view text, char *buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    text = TrimTrailingBlanks(text.substr(0, size - 1));
    std::memmove(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
}

void ResetEnv(IniEnv *env) {
    std::memset(env, 0, sizeof *env);
    env->iOpenCount = 1;
}

// Leaves iOpenCount at 0, where ResetEnv sets 1. An environment without text passes through with
// nothing to free.
void CloseEnv(IniEnv *env) {
    if (env->psText != nullptr) FreeBlockX(env->psText, env->qwAllocSize, 0);
    std::memset(env, 0, sizeof *env);
}

void DropSection(IniEnv *env) {
    env->psSection = nullptr;
    env->psHeaderEnd = nullptr;
    env->psBodyStart = nullptr;
    env->psBodyEnd = nullptr;
    env->sSectionName[0] = '\0';
}

void DropLookupState(IniEnv *env) {
    DropSection(env);
    env->psCursor = nullptr;
    env->psEnumCursor = nullptr;
}

// Takes over block, which needs room for length bytes plus the sentinel and its terminator. Each
// '\r' is squeezed out in place, which works because kept never overtakes i: "a\r\nb" becomes
// "a\nb" with the sentinel at index 3. A psText held before is overwritten, not freed.
void AdoptText(IniEnv *env, char *block, size_t allocSize, size_t length) {
    size_t kept = 0;
    for (size_t i = 0; i < length; ++i) {
        if (block[i] != '\r') block[kept++] = block[i];
    }
    std::memcpy(block + kept, gsIniSectionStart, kSentinelLength + 1);
    env->psText = block;
    env->qwAllocSize = allocSize;
    env->qwTextLength = kept;
    DropLookupState(env);
    // Must follow DropLookupState, which clears the cursor.
    env->psCursor = block;
}

StatusCode LoadText(IniEnv *env, std::string_view bytes) {
    const size_t allocSize = bytes.size() + kBufferExtra;
    char *block = static_cast<char *>(AllocBlockX(allocSize, 0));
    if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "ini text", 1);
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    AdoptText(env, block, allocSize, bytes.size());
    return KT_OK;
}

// Overwrites env without freeing its text, so env must own none. Only the text proper is copied,
// as LoadText adds a new sentinel; when that fails, env stays reset and empty.
StatusCode DuplicateEnv(IniEnv *env, const IniEnv *source) {
    ResetEnv(env);
    if (source->psText != nullptr) {
        const StatusCode status = LoadText(env, {source->psText, static_cast<size_t>(source->qwTextLength)});
        if (status != KT_OK) return status;
    }
    env->dwMode = source->dwMode;
    std::memcpy(env->sKeyPrefix, source->sKeyPrefix, sizeof env->sKeyPrefix);
    env->sKeyPrefix[sizeof env->sKeyPrefix - 1] = '\0';
    return KT_OK;
}

// The removed range must lie inside the text, and insert must not point into it, because the block
// may move and its bytes shift. With length 10, offset 4, 3 bytes removed and 5 inserted, the tail
// moves from 7 to 9 and the length becomes 12.
StatusCode Splice(IniEnv *env, size_t offset, size_t removeLength, std::string_view insert) {
    const size_t oldUsed = static_cast<size_t>(env->qwTextLength) + kBufferExtra;
    const size_t newUsed = oldUsed - removeLength + insert.size();
    char *text = env->psText;
    if (newUsed > env->qwAllocSize) {
        char *grown = static_cast<char *>(ReAllocBlockX(text, env->qwAllocSize, newUsed, 0));
        // Returned before any field of env changes, and not signalled here, unlike in LoadText.
        if (grown == nullptr) return KT_ERR_NO_MEMORY;
        text = grown;
        env->psText = text;
        env->qwAllocSize = newUsed;
    }
    // The tail includes the sentinel, since oldUsed counts kBufferExtra. Growing comes before this
    // move and shrinking after it, so the block holds both layouts.
    std::memmove(text + offset + insert.size(), text + offset + removeLength, oldUsed - offset - removeLength);
    if (!insert.empty()) std::memcpy(text + offset, insert.data(), insert.size());
    env->qwTextLength = newUsed - kBufferExtra;
    if (newUsed < env->qwAllocSize) {
        char *shrunk = static_cast<char *>(ReAllocBlockX(text, env->qwAllocSize, newUsed, 0));
        if (shrunk != nullptr) {
            env->psText = shrunk;
            env->qwAllocSize = newUsed;
        } else {
            // Ends the process; should it return, the larger block stays valid.
            HandleFatalError("FATAL ERROR");
        }
    }
    // The lookup pointers refer to the old block or to shifted text, so callers must look up again
    // after a splice.
    DropLookupState(env);
    return KT_OK;
}

}  // namespace kt::ini
