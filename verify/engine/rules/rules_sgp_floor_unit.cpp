// Singapore: a floor-unit number at the start of a street's unmatched text
// ("12-34", "12/34" or "12 34", then white space) leaves the unmatched
// text and goes to the front of the match's premise number as "#12-34".
#include <string>

#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_vrh_lld.h"
#include "verify/engine/engine_country_reply_hooks.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/scoring/engine_match_info.h"

namespace kt::engine {

namespace {

// The match's country information bit that marks a moved floor-unit number.
constexpr uint64_t kSgpFloorUnitInfo = 0x2;

bool SgpFloorUnitDigit(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_DIGIT) != 0; }
bool SgpFloorUnitSpace(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_SPACE) != 0; }
bool SgpFloorUnitSeparator(char c) { return c == '-' || c == '/' || SgpFloorUnitSpace(c); }

// The floor-unit text ("#floor-unit") and the length of the text it takes
// from the start of text, its white space included; 0 when the text does
// not begin with a floor-unit number.
size_t SgpFloorUnitParse(std::string_view text, kt::String *floorUnit) {
    size_t at = 0;
    while (at < text.size() && SgpFloorUnitDigit(text[at])) ++at;
    const size_t floorEnd = at;
    if (floorEnd == 0 || at >= text.size() || !SgpFloorUnitSeparator(text[at])) return 0;
    const size_t unitStart = ++at;
    while (at < text.size() && SgpFloorUnitDigit(text[at])) ++at;
    if (at == unitStart || at >= text.size() || !SgpFloorUnitSpace(text[at])) return 0;
    floorUnit->assign(1, '#');
    floorUnit->append(text, 0, floorEnd);
    floorUnit->push_back('-');
    floorUnit->append(text, unitStart, at - unitStart);
    return at + 1;
}

}  // namespace

// The premise number is written before the text is cut, so that a failure
// leaves the unmatched text whole.
StatusCode SgpFloorUnitProcess(EngineInstance *instance, MatchRecord *match, kt::WireString &text) {
    if (instance == nullptr || match == nullptr || match->lld == nullptr) return KT_OK;
    kt::String floorUnit;
    const size_t taken = SgpFloorUnitParse(text, &floorUnit);
    if (taken == 0) return KT_OK;

    LLD *lld = match->lld;
    uint32_t objectIndex = 0, levelIndex = 0, tagIndex = 0;
    StatusCode status = SeekOLT(lld, 0, KT_OBJ_PREMISE, 0, 0, &objectIndex, &levelIndex, &tagIndex);
    if (status != KT_OK) {
        _ErrorSignal(status, "Couldn't insert server parsed SGP floor-unit number", 0);
        return status;
    }
    const char *old = lld->pptObj[objectIndex]->pptLevel[levelIndex]->ptTag[tagIndex].sTagData;
    const bool hadText = old != nullptr && old[0] != '\0';
    const kt::String premise = hadText ? floorUnit + " " + old : floorUnit;
    status = AddItemToData(lld, 0, KT_OBJ_PREMISE, 0, 0, premise.c_str());
    if (status != KT_OK) {
        return _ErrorSignal(KT_ERR_NO_MEMORY,
                            hadText ? "Couldn't add SGP floor-unit input" : "Couldn't store SGP floor-unit input", 1);
    }
    text.erase(0, taken);
    SetExtInfo(instance, &match->countryInfo, kSgpFloorUnitInfo, 0);
    return KT_OK;
}

}  // namespace kt::engine
