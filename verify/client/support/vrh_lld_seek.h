// Finding an element of an LLD to store a text in it, creating what is
// missing: the form the library's own callers use, which also gives the tag
// that was found (for a range node, the node's own tag).
#pragma once

#include <cstdint>

#include "kt_lld.h"

namespace kt::vrh {

struct ElementPlace {
    uint32_t objectIndex = 0;
    uint32_t levelIndex = 0;
    uint32_t tagIndex = 0;
    LLDTag *tag = nullptr;  // the element's tag: a level's or a range node's
};

// As SeekOLTEx (kt_vrh_lld.h); on success place holds the indexes and the
// tag. 0 or KT_ERR_NO_MEMORY, signalled with the step's text.
StatusCode SeekElement(LLD *lld, bool range, uint32_t object, uint32_t level, uint32_t tag, uint64_t pos,
                       ElementPlace *place);

}  // namespace kt::vrh
