// The reference equivalence look-up: the look-up as it was before its walk
// translated each character once and copied the matched entry into the
// result once. The look-up test runs it and GetEquivalence on two stores
// built alike and expects the same results, cursors and store changes.
#pragma once

#include "verify/engine/equiv/engine_equiv.h"

namespace kt::engine::lookup_reference {

// As GetEquivalence (same arguments, status, result and cursor).
StatusCode ReferenceGetEquivalence(EngineInstance *instance, EngineToken *token, const char **cursor,
                                   EquivResult *result, uint32_t mode, uint32_t unused, uint32_t flags);

}  // namespace kt::engine::lookup_reference
