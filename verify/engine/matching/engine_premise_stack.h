// The premise stack of one street candidate: the input text that the
// candidate's map left unused (and places before the street where the
// country's item order asks for it), cut into entries that the scan below
// the candidate matches against premises, organisations and PO boxes.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

// Appends to instance->scan.premises the entries made from the address
// tokens and the map of instance->steps.entries[stepIndex], then sets the
// stack's hasDigit flag from all its entries. The caller empties the stack
// before (the stack keeps its room). Within each run of entries with the same
// after-street value, textual entries come before those holding digits.
// Returns 0 (also for a step index past the step matches), or -1001 with
// "VOV: Extending premise stack" when the stack cannot grow; the entries
// added before the failure stay.
StatusCode BuildPremiseStack(EngineInstance *instance, uint64_t stepIndex);

}  // namespace kt::engine
