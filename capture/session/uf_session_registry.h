// The process's open capture sessions: Open enters each session it makes,
// Close takes it out again, so that a Close of a session that is closed
// already (or was never opened) is told apart from a live one without
// reading the freed record.
#pragma once

#include "capture/uf_instance.h"
#include "kt_base.h"

namespace kt::capture {

// Enters a session Open has just made; -1001 when the registry cannot
// grow (the session must then be undone).
StatusCode RegisterOpenSession(const UFInstance *session);
// Takes the session out; true when it was open (registered), false for a
// null, closed or unknown pointer, which is left untouched.
bool ForgetOpenSession(const UFInstance *session);
// True while the session is open (registered); false for a null, closed or
// unknown pointer, which must not be read.
bool IsOpenSession(const UFInstance *session);

}  // namespace kt::capture
