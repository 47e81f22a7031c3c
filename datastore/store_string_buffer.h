// A growable text buffer in which the store assembles tag texts. A buffer
// whose end is none holds a null string, as opposed to an empty one. The
// text is always terminated when the string is not null.
#pragma once

#include <cstdint>

#include "kt_base.h"

namespace kt::store {

struct StringBuffer {
    char *psText = nullptr;  // _AllocFixed block of qwCapacity bytes
    char *psEnd = nullptr;   // the terminator; none = null string
    uint64_t qwCapacity = 0;
};

// Allocates capacity bytes; the string is null. -1001 "Init StringBuffer"
// (capacity 0) when memory runs out.
StatusCode StringBuffer_Init(StringBuffer *buffer, uint64_t capacity);
void StringBuffer_DeInit(StringBuffer *buffer);
inline void StringBuffer_SetNull(StringBuffer *buffer) { buffer->psEnd = nullptr; }
void StringBuffer_SetEmpty(StringBuffer *buffer);
inline bool StringBuffer_IsNull(const StringBuffer *buffer) { return buffer->psEnd == nullptr; }
// The text, or none when null.
inline char *StringBuffer_GetStr(const StringBuffer *buffer) {
    return buffer->psEnd == nullptr ? nullptr : buffer->psText;
}
inline char *StringBuffer_GetEnd(const StringBuffer *buffer) { return buffer->psEnd; }
// *out = a new KTStoreFixed copy of the text, none when null; -1001
// "Cloning StringBuffer".
StatusCode StringBuffer_Clone(const StringBuffer *buffer, char **out);
// Grows to at least size bytes (doubling); gives text and capacity.
StatusCode StringBuffer_Reserve(StringBuffer *buffer, uint64_t size, char **text, uint64_t *capacity);
// A null string becomes empty; room for n more bytes and the terminator.
// The buffer's room is checked inline; growing is StringBuffer_GrowForConCat.
StatusCode StringBuffer_GrowForConCat(StringBuffer *buffer, uint64_t n);
inline StatusCode StringBuffer_ReserveForConCat(StringBuffer *buffer, uint64_t n) {
    const uint64_t used = buffer->psEnd == nullptr ? 0 : static_cast<uint64_t>(buffer->psEnd - buffer->psText);
    if (buffer->psText == nullptr || n >= buffer->qwCapacity - used) return StringBuffer_GrowForConCat(buffer, n);
    if (buffer->psEnd == nullptr) {
        buffer->psText[0] = '\0';
        buffer->psEnd = buffer->psText;
    }
    return KT_OK;
}
// Moves the end past the text written (terminated) at the old end.
void StringBuffer_UpdateAfterConCat(StringBuffer *buffer);
// The same for a text of known length: length bytes without a terminator
// among them, then the terminator, written at the end within the room that
// StringBuffer_ReserveForConCat gave.
inline void StringBuffer_AdvanceEnd(StringBuffer *buffer, uint64_t length) { buffer->psEnd += length; }
StatusCode StringBuffer_AppendChar(StringBuffer *buffer, char c);
StatusCode StringBuffer_AppendStr(StringBuffer *buffer, const char *text);

}  // namespace kt::store
