// FRX: the input a match did not use, written into the lines of its
// AFNOR-formatted address (FRX_EnhanceAddress).
#pragma once

#include "kt_base.h"
#include "kt_format.h"
#include "verify/client/results/vrc_match.h"

struct VRCInstance;

namespace kt::vrc {

// Places the match's unused components into the lines of its formatted
// address (the AFNOR result, ptAfnorLayout the data set's AFNOR layout):
// first those the engine classed by AFNOR line, then the rest into empty
// lines at or just below the line they belong to (plain, with special
// abbreviations where the layout has them, then forced). Placed components
// lose flag 0x1000 and gain 0x4000; the match's address action becomes 2
// when something was placed; generic bit 0x800 (something left over) or
// 0x100 (a written line was cut) clear country bit 0x1000000 (AFNOR
// compliance). 0, or -1001 or a failure of the special abbreviations,
// signalled again with "Enhancing FRX specific address".
StatusCode FRX_EnhanceAddress(VRCInstance *ptInstance, VRCMatch *ptMatch, FormatSpec *ptAfnorLayout);

}  // namespace kt::vrc
