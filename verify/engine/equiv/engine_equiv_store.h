// Storing one form of the equivalence store, private to the build.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "verify/engine/equiv/engine_equiv_node.h"

namespace kt::engine {

// Stores the form under *equivClass with the flags and rule number.
// lineNode (or null) is the slot of the line's number node: the first form
// with a number after it makes the node, later ones share it. In normal
// mode a form already stored with another class answers -8705 with that
// class in *equivClass (unless the flags allow an extra class and there
// is room); overwrite mode replaces what the form had. A form of only
// ignored characters stores nothing.
StatusCode StoreForm(EngineInstance *instance, EquivNode **lineNode, const char *form, uint64_t *equivClass,
                     bool overwrite, uint64_t flags, uint64_t ruleNumber);

}  // namespace kt::engine
