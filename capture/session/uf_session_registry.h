// The process's open capture sessions. Open enters each session it makes
// and Close takes it out again, so that an operation on a session that is
// closed already (or was never opened) is told apart from a live one
// without reading the freed record.
//
// A host holds a session handle, not the session's address: VODIZED Open
// hands out a number that no later session is given again, so a handle
// kept past Close never reaches the session that happens to be allocated
// at the same address next. Handles are odd numbers; a session's address
// is even. The framework's own code (and its tests) may still open a
// session through UFOpen and use its address directly: such a session is
// known by its address until a handle is issued for it.
//
// The records a host is handed (Address, Example) are likewise not the
// session's own fields: each handle comes with a block of host records the
// registry owns and never returns to the heap. A record kept past Close
// therefore stays readable memory, and the registry tells whose it is
// without reading it. A closed session's block is emptied and handed to a
// later session only once many other blocks were closed after it.
#pragma once

#include "capture/uf_instance.h"
#include "kt_base.h"
#include "kt_capture_records.h"

namespace kt::capture {

// Enters a session UFOpen has just made, known by its address; -1001 when
// the registry cannot grow (the session must then be undone).
StatusCode RegisterOpenSession(UFInstance *session);
// Issues the host's handle of a registered session: from then on the
// session is reached through the handle only. None when the registry
// cannot grow (the session stays known by its address).
void *IssueSessionHandle(UFInstance *session);
// Takes the session out; the session, or none for a null, closed or
// unknown handle, which is left untouched.
UFInstance *ForgetOpenSession(const void *handle);
// The open session of a handle (or of a registered address); none for a
// null, closed or unknown one, which must not be read.
UFInstance *OpenSessionOf(const void *handle);
// The session an exported function that takes a session was given: a
// host's handle is looked up (none when it is closed or unknown); anything
// else is the session's own address, as the framework passes it, and is
// returned as it is.
UFInstance *SessionOfHostPointer(UFInstance *given);

// The host's copy of one of the session's own records (&tAddress or
// &tExampleAddress): the session's record is copied into it and it is
// returned. A session without a handle has no copies: own is returned.
AddressRecord *HostRecordOf(UFInstance *session, const AddressRecord *own);
// What a record a host gives back stands for, read without touching it.
enum class HostRecordOwner {
    kNotAHostRecord,  // not a host copy: a record of the framework's or the host's own
    kThisSession,     // the session's copy: *own is the session's record it copies
    kAnotherSession,  // a copy of another open session
    kClosedSession,   // a copy of a session that is closed
};
HostRecordOwner OwnerOfHostRecord(UFInstance *session, const AddressRecord *given, AddressRecord **own);

}  // namespace kt::capture
