// The "care of" scan of Australian secondary information: finds a care-of
// prefix (CareOfPrefixes) at the start of a text, for the search
// pre-processing and the post-processing of returned matches alike.
#pragma once

#include <cstddef>

#include "kt_base.h"
#include "kt_vrh_secinfo.h"

struct VRCInstance;

namespace kt::vrc {

// Looks psText up in the instance's CareOfPrefixes. *pnAfter becomes the
// position after a found prefix, else 0. With bStore and FormatCareOf on,
// a found prefix is stored in *ptLine (when given) as an item of type 7
// that covers it and carries the list entry index. 0, or the failing list
// read (reported at level 0).
StatusCode ScanCareOfPrefix(VRCInstance &instance, const char *psText, bool bStore, SecInfoLine *ptLine,
                            size_t *pnAfter);

}  // namespace kt::vrc
