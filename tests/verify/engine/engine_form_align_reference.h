// The reference form alignment: the alignment as it was before each data
// form's occurrences were listed once per alignment (every occurrence
// search walks the class entries afresh). The alignment test runs it and
// AlignForms on the same requests and expects the same paths, spans,
// flags and steps. It keeps its own work memory and never reads the
// alignment's scratch.
#pragma once

#include "verify/engine/equiv/engine_form_align.h"

namespace kt::engine::reference {

// As AlignForms (same request, state, status and results).
StatusCode ReferenceAlignForms(AlignRequest &request, AlignState *state);
// As BetterAlignment.
void ReferenceBetterAlignment(const AlignState &a, const AlignState &b, AlignState *out);

}  // namespace kt::engine::reference
