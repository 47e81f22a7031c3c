// Error histories: the ring of entries behind an ErrorHandle.
//
// Recording must stay cheap because failures are signalled on hot paths: an
// entry keeps the raw facts (code, level, detail, time, thread) and the
// displayed message is formatted only when somebody reads it.
//
// Locking: ghErrorLogLock guards the list of handles, the open count and the
// install counts. Every handle carries its own lock, which guards its ring
// and section depth; it is taken after ghErrorLogLock or alone, never the
// other way round. Thread histories get a lock too, because a snapshot reads
// every handle and a first read formats an entry in place.
#ifndef KT_ERROR_INTERNAL_H
#define KT_ERROR_INTERNAL_H

#include <pthread.h>
#include <stdint.h>
#include <time.h>

#include "kt_general.h"
#include "kernel/threads/kt_thread_state.h"

#define KT_ERRMSG_MAX 400  // characters of a message, without its terminator

#define KT_ERRENTRY_ORIGIN        0x1u  // the failure arose here (level 1)
#define KT_ERRENTRY_SECTION_BEGIN 0x2u
#define KT_ERRENTRY_SECTION_END   0x4u
#define KT_ERRENTRY_PLACEHOLDER   0x8u  // replaced by the next entry at the same depth

#define KT_MAIN_HISTORY_ENTRIES   128u
#define KT_THREAD_HISTORY_ENTRIES 16u

// Bit 4 of the snapshot flags: order the copies by sequence number.
#define KT_SNAPSHOT_ORDERED 0x4u

typedef struct ErrorEntry {
    int32_t  iCode;                      // 0 for a section marker
    uint32_t dwFlags;                    // KT_ERRENTRY_*
    uint64_t qwSequence;                 // process-wide, increasing
    struct timespec tWhen;               // wall-clock time of recording
    unsigned long   dwThread;            // recording thread's id ("#%lu")
    int32_t  iDepth;                     // handle's section depth when recorded
    uint16_t bOrigin;                    // signalled at level 1 (kept when a snapshot clears the flags)
    uint16_t bFormatted;                 // sText holds the message, else the detail
    char     sText[KT_ERRMSG_MAX + 1];   // detail as signalled, then the message
} ErrorEntry;

struct ErrorHandle {
    uint32_t      dwFlags;        // KT_ERRHANDLE_*; 0 marks an ended handle
    int32_t       iInstallCount;  // under ghErrorLogLock
    int32_t       iDepth;         // current nesting of error sections
    uint32_t      dwCapacity;
    uint32_t      dwNext;
    uint32_t      dwOldest;       // KT_ERRRING_EMPTY while empty
    ErrorEntry   *ptEntries;
    RecursiveLock tLock;          // guards the ring and the depth
    pthread_t     tOwner;         // under ghErrorLogLock
    int32_t       bHasOwner;
    ErrorHandle  *ptNextHandle;   // process-wide list after the main handle
};

// No valid index of any ring (a snapshot ring may exceed 0x8000 entries).
#define KT_ERRRING_EMPTY 0xFFFFFFFFu

KT_BEGIN_DECLS
KT_API extern ErrorHandle gtMainErrorHandle;
// Makes ptHandle (or none) the default history of the given thread state,
// giving the previous one in *pptOld when asked.
KT_API void ErrorHandleInstallDefault(KernelTls *ptTls, ErrorHandle *ptHandle, ErrorHandle **pptOld);
KT_END_DECLS

namespace kt {

// Formats the displayed form of a failure into out (KT_ERRMSG_MAX + 1
// bytes): the optional thread text, ">" (origin) or ">>", a blank, the
// code's text and " (detail)" when the detail is not empty, cut to
// KT_ERRMSG_MAX characters. Gives the length written.
size_t FormatErrorMessage(char *out, const char *threadText, bool origin, int code, const char *detail);

// Formats the entry's message in place (once) and gives it. The caller holds
// the handle's lock.
const char *EntryMessage(ErrorEntry *entry);

// Records an entry in handle (nothing for NULL or an ended handle): flags
// are KT_ERRENTRY_*; with skipSame nothing is recorded when the latest entry
// has the same code.
void RecordEntry(ErrorHandle *handle, int code, const char *detail, uint32_t flags, bool skipSame);

// Holds a handle's own lock for a scope; holds nothing (and converts to
// false) for NULL or a handle whose lock is gone (an ended main history).
class HandleLock {
public:
    explicit HandleLock(ErrorHandle *handle)
        : handle_(handle != nullptr && handle->tLock.dwCreated != 0 ? handle : nullptr) {
        if (handle_ != nullptr) _LockGrab(&handle_->tLock);
    }
    ~HandleLock() {
        if (handle_ != nullptr) _LockRelease(&handle_->tLock);
    }
    HandleLock(const HandleLock &) = delete;
    HandleLock &operator=(const HandleLock &) = delete;
    explicit operator bool() const { return handle_ != nullptr; }

private:
    ErrorHandle *handle_;
};

// The handle that the calling thread's queries read: installed, else
// default, else the main handle.
ErrorHandle *QueryHandle();

// Walks the entries of handle that the query flags select, newest first,
// under the handle's lock; visit gives false to stop. Visitors must not
// take ghErrorLogLock or another handle's lock.
using EntryVisitor = bool (*)(void *user, ErrorEntry &entry);
void WalkSelected(ErrorHandle *handle, uint32_t queryFlags, EntryVisitor visit, void *user);

}  // namespace kt

#endif
