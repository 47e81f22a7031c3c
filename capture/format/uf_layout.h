// The layout operations of a capture session: the layouts read from the
// layout configuration, the VODIZED codes Layouts (40), Layout (41),
// SetLayout (42), LayoutName (43), Examples (44), Example (45), NameLayout
// (46) and Customer (52). Each handler leaves its status in the request and
// answers it.
#pragma once

#include <cstdint>

#include "capture/uf_instance.h"
#include "kt_base.h"
#include "kt_capture.h"

namespace kt::capture {

// Rebuilds the entries from 1 on from the sections of the layout
// configuration (hLayoutIni, else the server configuration), each read with
// the key prefix; the entry of section "KTDefault" becomes current under the
// framework's text 3. A section whose specification cannot be made is left
// out. Fails only when the array cannot grow (-1001) or a customer text
// cannot be kept.
StatusCode InitialiseLayouts(UFInstance *session, const char *keyPrefix);

StatusCode CountLayouts(UFInstance *session, UFLayoutsRequest *request);
StatusCode UFLGetLayout(UFInstance *session, UFLayoutRequest *request);
StatusCode UFLSetLayout(UFInstance *session, UFSetLayoutRequest *request);
StatusCode LayoutName(UFInstance *session, UFLayoutNameRequest *request);
StatusCode CountExamples(UFInstance *session, UFExamplesRequest *request);
StatusCode GetExampleAddress(UFInstance *session, UFExampleRequest *request);
StatusCode SetLayoutName(UFInstance *session, UFNameLayoutRequest *request);

// Keeps a copy of the customer information text (NULL: empty); -1001
// "allocating customer number" when it cannot be allocated, the old text
// then kept.
StatusCode SetCustomerInfo(UFInstance *session, const char *text);
// VODIZED Customer (52).
StatusCode UFSetCustomer(UFInstance *session, UFCustomerRequest *request);

// Tells a verification engine (4 or 5) the current layout's specification
// by its SetLayout; 0 for other engines.
StatusCode TellEngineLayout(UFInstance *session);

}  // namespace kt::capture
