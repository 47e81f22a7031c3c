// The search reply's calls into the country rules: the French parts of a
// ReturnAddress and Singapore's processing of unmatched street text.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/memory/kt_allocator.h"
#include "kt_base.h"
#include "verify/engine/reply/engine_search_reply.h"

namespace kt::engine {

struct EngineInstance;
struct MatchRecord;

// The unmatched-input part of a French ReturnAddress: the u16 count and
// its UnusedElement records.
StatusCode FRXReturnUnmatchedElements(EngineInstance *instance, MatchRecord *match, ReplySink &out);
// The u16 town-checked flag of a French ReturnAddress.
StatusCode FRXReturnTownCheckedFlag(EngineInstance *instance, MatchRecord *match, ReplySink &out);
// The u16 certified value of a match of a certified French search: the
// result of the match's SpecialPostcode rule (0 or 1).
StatusCode FRXReturnCertifiedValue(EngineInstance *instance, MatchRecord *match, ReplySink &out);
// Singapore's processing of a street text about to be written as
// unmatched input (trimmed): a leading floor-unit number ("12-34", "12/34"
// or "12 34" followed by white space) leaves the text and goes before the
// match's premise number as "#12-34", and bit 0x2 of the match's country
// information is set. Any other text stays as it is (status 0). -1001 when
// the premise cannot be stored; the text is then unchanged.
StatusCode SgpFloorUnitProcess(EngineInstance *instance, MatchRecord *match, kt::WireString &text);

}  // namespace kt::engine
