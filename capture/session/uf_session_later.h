// The session operations and framework steps that later parts of the
// framework build (pick lists from the engine, formatting, navigation,
// layouts, monikers, the dump). Until each is built its stand-in in
// uf_session_later.cpp records the call and answers 0, so that the session
// entry runs whole; each later part replaces its stand-in by the real
// function of the same name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/format/uf_format.h"  // Item, Format, ItemText (the session navigates through ItemText)
#include "capture/format/uf_layout.h"  // InitialiseLayouts (SetCountry)
#include "capture/format/ufdump.h"     // DumpSession (navigation)
#include "capture/uf_instance.h"
#include "kt_base.h"
#include "kt_capture.h"

namespace kt::capture {

// The framework's own navigation (UFStepIn, UFStepOut, ...):
// capture/navigation/uf_nav.h.

// Tests read which stand-ins ran, in order (cleared by the tests).
std::vector<std::string> &LaterCalls();

}  // namespace kt::capture
