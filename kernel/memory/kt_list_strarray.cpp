// Adding the lines of a multi-line text to a list, one entry per line.
#include <algorithm>

#include "kernel/memory/kt_list_internal.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace {

// Characters kept of one line (the field buffer holds them and a terminator).
constexpr uint64_t kFieldBuffer = 200;

// Frees the field buffer when it had to be taken from the allocator.
struct FieldBuffer {
    char local[kFieldBuffer] = {};
    char *data = local;
    ~FieldBuffer() {
        if (data != local) KTFreeFixed(data);
    }
};

}  // namespace

// Adds each LF-separated field of the text (a CR stays in its field; a text
// ending in LF adds an empty last entry; a field is cut to 199 characters).
// Stops at the first failing add and gives its status. The field is passed
// to _ListAdd as the entry: a list of records receives it zero-padded to the
// entry size; lists of sized blocks or kept blocks cannot take text (-1042).
extern "C" KT_API StatusCode _ListAddStrArray(HLIST hList, const char *psText) {
    if (hList == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "_ListAddStrArray", 1);
    if (hList->iStorageKind == kListSized || hList->iStorageKind == kListKeptBlock) {
        return _ErrorSignal(KT_ERR_LIST_NO_OPERATION, "_ListAddStrArray", 1);
    }
    if (psText == nullptr) return KT_OK;

    // A record is copied whole from the buffer, so it must span the record.
    uint64_t size = kFieldBuffer;
    if (hList->dwEntrySize != KT_LIST_STRINGS) size = std::max<uint64_t>(size, hList->dwEntrySize);
    FieldBuffer field;
    if (size > kFieldBuffer) {
        field.data = static_cast<char *>(_AllocFixed(KT_ALLOC_ZERO, size));
        if (field.data == nullptr) {
            field.data = field.local;
            return _ErrorSignal(KT_ERR_NO_MEMORY, "_ListAddStrArray", 1);
        }
    }
    const char *next = psText;
    do {
        std::fill(field.data, field.data + size, '\0');
        next = KTStrCpyDelim(field.data, next, kFieldBuffer, '\n');
        StatusCode status = _ListAdd(hList, field.data, nullptr);
        if (status != KT_OK) return status;
    } while (next != nullptr);
    return KT_OK;
}
