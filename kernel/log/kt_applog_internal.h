// State of the application log, shared between its files.
//
// Locks, in the only order in which they nest: ghThreadLock, then the
// app-log lock, then the levels lock. Both app-log locks exist from load and
// are never deleted, so that levels and hooks set before the start, or by a
// host thread after the stop, never meet a lock that is not there.
#ifndef KT_APPLOG_INTERNAL_H
#define KT_APPLOG_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "kt_applog.h"
#include "kt_date.h"
#include "kt_thread.h"

namespace kt::applog {

// Everything below the levels is guarded by the app-log lock.
struct State {
    RecursiveLock lock;                              // ghAppLog: hooks, buffers, audit file
    RecursiveLock levelsLock;                        // the level table
    uint64_t levels[KT_APPLOG_COMPONENTS];           // under levelsLock
    bool started;
    KTAppLogHookFn hook;
    KTAppPrintHookFn printHook;
    char message[KT_APPLOG_MESSAGE_SIZE];
    char block[KT_APPLOG_BLOCK_SIZE];
    char auditTemplate[KT_APPLOG_NAME_SIZE];
    char auditName[KT_APPLOG_NAME_SIZE];             // the current full name
    int auditFile;                                   // -1 when none is open
    bool evaluate;                                   // evaluate the name before the next audit write
};

extern State g_state;

// Builds a text in a fixed buffer of size bytes: text beyond the limit
// (at most size - 1 characters) is cut; a line end may still use the room
// between the limit and the terminator.
class TextBuffer {
public:
    TextBuffer(char *buffer, size_t size) : TextBuffer(buffer, size, size - 1) {}
    TextBuffer(char *buffer, size_t size, size_t limit)
        : buffer_(buffer), size_(size), limit_(limit < size ? limit : size - 1) {
        buffer_[0] = '\0';
    }
    void Append(const char *text) {
        if (text == nullptr) return;
        while (*text != '\0' && length_ < limit_) buffer_[length_++] = *text++;
        buffer_[length_] = '\0';
    }
    void Append(char c) {
        if (length_ < limit_) buffer_[length_++] = c;
        buffer_[length_] = '\0';
    }
    // Appends "\n" when the text does not end with one and there is room
    // before the terminator.
    void EndLine() {
        if ((length_ == 0 || buffer_[length_ - 1] != '\n') && length_ + 1 < size_) {
            buffer_[length_++] = '\n';
            buffer_[length_] = '\0';
        }
    }
    bool Full() const { return length_ >= limit_; }
    size_t Room() const { return length_ < limit_ ? limit_ - length_ : 0; }
    void Clear() {
        length_ = 0;
        buffer_[0] = '\0';
    }
    size_t length() const { return length_; }
    char last() const { return length_ == 0 ? '\0' : buffer_[length_ - 1]; }
    const char *c_str() const { return buffer_; }

private:
    char *buffer_;
    size_t size_;
    size_t limit_;
    size_t length_ = 0;
};

// Where "today" comes from when the audit file name is expanded; tests
// replace it to simulate a change of date. Read under the app-log lock.
using TodayFn = StatusCode (*)(CalendarDate *ptDate);
extern TodayFn g_today;

// The destination bits of a message, the prefix (KT_APPLOG_PREFIX_SIZE
// characters) cleared and filled by the hook. Caller holds the app-log lock.
uint32_t Route(uint32_t id, char *prefix);
// Writes a text to the destinations. Caller holds the app-log lock.
void Deliver(uint32_t destinations, const char *text);

// Writes a text to the audit file, evaluating its name first when asked to;
// nothing while the app log is not started. Caller holds the app-log lock.
void AuditWrite(const char *text);
// Evaluates the audit file name from its template and opens, closes or
// switches the audit file; gives the status of an open, else 0. Caller
// holds the app-log lock.
StatusCode EvaluateAuditName();
// Closes the audit file. Caller holds the app-log lock.
void AuditClose();

// For tests: forgets levels, hooks, template and name, closes the audit
// file, sets the evaluate flag and restores the real "today", as at load
// (the started flag and the locks are left alone).
void ResetForTests();

}  // namespace kt::applog

#endif
