// The growable text buffer in which tag texts are assembled. The capacity
// doubles when more room is needed; a failed growth leaves the buffer as it
// was.
#include "datastore/store_string_buffer.h"

#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::store {
namespace {

uint64_t UsedBytes(const StringBuffer *buffer) {
    return buffer->psEnd == nullptr ? 0 : static_cast<uint64_t>(buffer->psEnd - buffer->psText);
}

// Makes the capacity at least size bytes, doubling from the current one;
// the end keeps its offset (or stays none).
StatusCode Grow(StringBuffer *buffer, uint64_t size) {
    if (size <= buffer->qwCapacity && buffer->psText != nullptr) return KT_OK;
    uint64_t capacity = buffer->qwCapacity == 0 ? 1 : buffer->qwCapacity;
    while (capacity < size) capacity = capacity > UINT64_MAX / 2 ? size : capacity * 2;
    const uint64_t used = UsedBytes(buffer);
    void *block = _ReAllocFixed(buffer->psText, 0, capacity);
    if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "ReAlloc StringBuffer", 1);
    buffer->psText = static_cast<char *>(block);
    if (buffer->psEnd != nullptr) buffer->psEnd = buffer->psText + used;
    buffer->qwCapacity = capacity;
    return KT_OK;
}

}  // namespace

StatusCode StringBuffer_Init(StringBuffer *buffer, uint64_t capacity) {
    buffer->psEnd = nullptr;
    buffer->psText = static_cast<char *>(_AllocFixed(0, capacity));
    if (buffer->psText == nullptr) {
        buffer->qwCapacity = 0;
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Init StringBuffer", 1);
    }
    buffer->qwCapacity = capacity;
    return KT_OK;
}

void StringBuffer_DeInit(StringBuffer *buffer) {
    KTFreeFixed(buffer->psText);
    buffer->psText = nullptr;
    buffer->psEnd = nullptr;
    buffer->qwCapacity = 0;
}

// A buffer without a single byte of room cannot hold the empty string and
// stays null.
void StringBuffer_SetEmpty(StringBuffer *buffer) {
    if (buffer->psText == nullptr || buffer->qwCapacity == 0) return;
    buffer->psText[0] = '\0';
    buffer->psEnd = buffer->psText;
}

StatusCode StringBuffer_Clone(const StringBuffer *buffer, char **out) {
    *out = nullptr;
    if (buffer->psEnd == nullptr) return KT_OK;
    void *copy = KTStoreFixed(buffer->psText, UsedBytes(buffer) + 1);
    if (copy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Cloning StringBuffer", 1);
    *out = static_cast<char *>(copy);
    return KT_OK;
}

StatusCode StringBuffer_Reserve(StringBuffer *buffer, uint64_t size, char **text, uint64_t *capacity) {
    const StatusCode status = Grow(buffer, size);
    if (text != nullptr) *text = buffer->psText;
    if (capacity != nullptr) *capacity = buffer->qwCapacity;
    return status;
}

StatusCode StringBuffer_GrowForConCat(StringBuffer *buffer, uint64_t n) {
    const uint64_t used = UsedBytes(buffer);
    if (n > UINT64_MAX - used - 1) return _ErrorSignal(KT_ERR_NO_MEMORY, "ReAlloc StringBuffer", 1);
    const StatusCode status = Grow(buffer, used + n + 1);
    if (status != KT_OK) return status;
    if (buffer->psEnd == nullptr) StringBuffer_SetEmpty(buffer);
    return KT_OK;
}

// The text written at the end is looked for within the capacity only; text
// that was left unterminated is cut at the last byte.
void StringBuffer_UpdateAfterConCat(StringBuffer *buffer) {
    if (buffer->psEnd == nullptr || buffer->qwCapacity == 0) return;
    const uint64_t room = buffer->qwCapacity - UsedBytes(buffer);
    if (room == 0) return;
    buffer->psEnd += strnlen(buffer->psEnd, room - 1);
    *buffer->psEnd = '\0';
}

StatusCode StringBuffer_AppendChar(StringBuffer *buffer, char c) {
    const StatusCode status = StringBuffer_ReserveForConCat(buffer, 1);
    if (status != KT_OK) return status;
    *buffer->psEnd++ = c;
    *buffer->psEnd = '\0';
    return KT_OK;
}

StatusCode StringBuffer_AppendStr(StringBuffer *buffer, const char *text) {
    const uint64_t length = text == nullptr ? 0 : std::strlen(text);
    const StatusCode status = StringBuffer_ReserveForConCat(buffer, length);
    if (status != KT_OK) return status;
    if (length != 0) std::memcpy(buffer->psEnd, text, length);
    buffer->psEnd += length;
    *buffer->psEnd = '\0';
    return KT_OK;
}

}  // namespace kt::store
