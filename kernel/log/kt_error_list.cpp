// Reading an error history back as a list of texts, oldest first.
#include "kernel/log/kt_error_internal.h"
#include "kt_general.h"
#include "kt_list.h"
#include "kt_status_kernel.h"

namespace {

// Carried through WalkSelected's untyped user pointer; a null list means the walk only feeds the
// callback.
struct ListWalk {
    KTErrorLogFn callback;
    void *user;
    HLIST list;
    StatusCode status;
};

// The message without its leading '>' marks and the blank after them.
const char *WithoutMarks(const char *message) {
    while (*message == '>') ++message;
    // Only one blank goes, so ">> Error 5" becomes "Error 5".
    if (*message == ' ') ++message;
    return message;
}

bool VisitEntry(void *user, ErrorEntry &entry) {
    auto *walk = static_cast<ListWalk *>(user);
    const char *text = kt::EntryMessage(&entry);
    if (walk->callback != nullptr) {
        // Runs under the handle's lock, so the callback must not take ghErrorLogLock or another
        // handle's lock. Its result replaces the text, and null keeps the entry out of the list.
        text = walk->callback(walk->user, entry.iCode, WithoutMarks(text), entry.bOrigin ? 1 : 0, entry.iDepth);
    }
    if (walk->list == nullptr || text == nullptr) return true;
    // The walk runs newest first, so inserting at the front turns visits 3, 2, 1 into the list 1,
    // 2, 3.
    walk->status = _ListInsert(walk->list, 0, text);
    return walk->status == KT_OK;
}

}  // namespace

extern "C" KT_API StatusCode KTErrorLogListEx(ErrorHandle *ptHandle, uint32_t dwFlags, KTErrorLogFn pfnCallback,
                                              void *pvUser, HLIST *phList) {
    ListWalk walk{pfnCallback, pvUser, nullptr, KT_OK};
    if (phList != nullptr) {
        *phList = nullptr;
        walk.list = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
        if (walk.list == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Error history list", 1);
    }
    ErrorHandle *handle = ptHandle != nullptr ? ptHandle : kt::QueryHandle();
    if (handle != nullptr) kt::WalkSelected(handle, dwFlags, VisitEntry, &walk);
    // Only a failed insert sets this status, so the list exists here; *phList is still null.
    if (walk.status != KT_OK) {
        KTListDelete(walk.list);
        return _ErrorSignal(walk.status, nullptr, 0);
    }
    if (phList != nullptr) *phList = walk.list;
    return KT_OK;
}

extern "C" KT_API StatusCode KTErrorLogList(uint32_t dwFlags, HLIST *phList) {
    // With no callback, the listed texts keep their '>' marks.
    return KTErrorLogListEx(nullptr, dwFlags, nullptr, nullptr, phList);
}
