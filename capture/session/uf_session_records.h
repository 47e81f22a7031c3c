// The operations that hand a host a record (Address, Example) or take one
// back (Format, Element), as VODIZED runs them. The host is handed the
// registry's copy of the session's record (uf_session_registry.h), never
// the session's own field, and a record given back is looked up before it
// is read: the session's own copy stands for the session's record; a copy
// of another session, open or closed, answers -4315 and is not read.
// Anything else (a record the host made itself) is read as given.
#pragma once

#include "capture/uf_instance.h"
#include "kt_capture.h"

namespace kt::capture {

StatusCode HostAddress(UFInstance *session, UFAddressRequest *request);
StatusCode HostExample(UFInstance *session, UFExampleRequest *request);
StatusCode HostFormat(UFInstance *session, UFRequest *header);
StatusCode HostElement(UFInstance *session, UFElementRequest *request);

}  // namespace kt::capture
