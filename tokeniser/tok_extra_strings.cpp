// Extra strings of an instance (texts that country pre-processing sets
// aside), and the white-space squeezing of a text.
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "tokeniser/tok_internal.h"

// The capacity counts slots that own a text buffer, the count those in use. A slot below the
// capacity is reused without allocating; otherwise the array grows by one.
StatusCode TOKAddExtraString(TokeniserInstance *ptInstance, const char *psText) {
    TokeniserInstance &inst = *ptInstance;
    if (inst.dwExtraCount >= inst.dwExtraCapacity) {
        auto **grown = static_cast<char **>(
            _ReAllocFixed(inst.ppsExtra, KT_ALLOC_ZERO, (static_cast<uint64_t>(inst.dwExtraCapacity) + 1) * sizeof(char *)));
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to realloc extra string array.", 1);
        // Stored before the text is allocated, since the old array may have moved. If that
        // allocation fails, the capacity still leaves out the new slot, so freeing the instance
        // does not visit it.
        inst.ppsExtra = grown;
        grown[inst.dwExtraCapacity] = nullptr;
        auto *text = static_cast<char *>(_AllocFixed(KT_ALLOC_ZERO, KT_TOK_TEXT_SIZE));
        if (text == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to alloc extra string.", 1);
        grown[inst.dwExtraCapacity++] = text;
    }
    KTStrCpyMax(inst.ppsExtra[inst.dwExtraCount], psText != nullptr ? psText : "", KT_TOK_TEXT_SIZE);
    ++inst.dwExtraCount;
    return KT_OK;
}

// Keeps the first character of each white run as it is, so a tab followed by spaces stays a tab.
// Leading and trailing runs shrink to one character rather than vanish. The output is never longer
// than the source, so a destination of the source's size with its terminator is enough.
void TOKStripDuplicateSpaces(const char *psSource, char *psDestination) {
    bool inWhite = false;
    for (; *psSource != '\0'; ++psSource) {
        const bool white = (gabyAsciiAttr[static_cast<unsigned char>(*psSource)] & KT_ATTR_SPACE) != 0;
        if (!white || !inWhite) *psDestination++ = *psSource;
        inWhite = white;
    }
    *psDestination = '\0';
}
