// The ini environments Open is given (settings, layout, engine
// configuration), held by the session as copies of its own. Every lookup
// moves an environment's lookup state (its current section and cursors;
// the layout list's set-up and the engines also set its key prefix and
// mode for a while), so sessions of several threads given one host
// environment would move it under each other: a layout list torn in its
// set-up, a key read with another session's prefix. Open copies each
// environment once; the host's own is only read while Open copies it.
#pragma once

#include "capture/uf_instance.h"
#include "kt_base.h"
#include "kt_capture.h"

namespace kt::capture {

// Copies the request's three environments into the session (a handle given
// twice gets one copy, so that what the session sets through one is seen
// through the other, as with the host's single environment); NULL stays
// NULL. -1001 when memory runs out, the copies made so far then held by
// the session for FreeOpenEnvironments.
StatusCode CopyOpenEnvironments(UFInstance *session, const UFOpenRequest *request);
// Closes and frees the copies; the session's environments become NULL.
void FreeOpenEnvironments(UFInstance *session);

}  // namespace kt::capture
