// The certified USA part of a returned match: the fields that follow its
// data, and the state and county names and letter case of its texts.
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "kernel/memory/kt_allocator.h"
#include "kt_cdf_us.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/results/vrc_reply_rebuild_steps.h"

namespace kt::vrc {

namespace {

// Reads the certified USA fields of a match from the reply, and turns the coded place texts of its
// data into readable, cased names. ReadUsaCertifiedFields consumes the fields strictly in wire
// order through the shared ByteReader, so a skipped or added read shifts everything after it.
// TranslateUsaTexts walks each object, level and tag of the data, replaces the state and county
// texts through TranslateState and TranslateCounty, and then sets the letter case of the listed
// elements. Both stop at the first failure and keep what was done up to then.
constexpr size_t kUsaNameSize = 1024;           // a state or county name, up to 1023 characters
constexpr char kSubItemSeparator = '\x11';
constexpr uint32_t kCountyLimit = 1000;
constexpr const char kUsaCaseLanguage[] = "044";

// An element whose texts take the US letter case.
struct CasedElement {
    // Compared with the numbers stored in the object, level and tag, not with their array
    // positions.
    uint32_t object, level, tag;
};
constexpr std::array<CasedElement, 6> kCasedElements{{
    {KT_OBJ_ORGANISATION, 0, 0}, {KT_OBJ_STREET, 0, 0}, {KT_OBJ_PLACE, 0, 1},
    {KT_OBJ_PLACE, 1, 0}, {KT_OBJ_PLACE, 2, 0}, {KT_OBJ_PLACE, 3, 0}}};
// Cased too under CompatibilityFormatting.
constexpr std::array<CasedElement, 3> kCasedPremiseElements{{
    {KT_OBJ_PREMISE, 0, 0}, {KT_OBJ_PREMISE, 0, 1}, {KT_OBJ_PREMISE, 1, 0}}};

// Replaces the tag's text by a copy of text. False when memory runs out
// (the text is left as it was).
bool ReplaceTagText(LLDTag &tag, std::string_view text) {
    // The copy is made before the old text is freed, so a failed allocation loses nothing and text
    // may even point into the old one. The tag owns the new block.
    auto *copy = static_cast<char *>(_AllocFixed(0, text.size() + 1));
    if (copy == nullptr) return false;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    KTFreeFixed(tag.sTagData);
    tag.sTagData = copy;
    return true;
}

// The text is replaced only after the lookup succeeds; on failure the tag keeps its code.
StatusCode TranslateState(CountryData *country, LLDTag &tag) {
    std::array<char, kUsaNameSize> name{};
    const StatusCode status = KTCDF_GetUSStateName(country, tag.sTagData, name.data(), name.size());
    if (status != KT_OK) return status;
    if (!ReplaceTagText(tag, name.data()))
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to translate US state name", 1);
    return KT_OK;
}

// "number<17>state": the county's name when the number is below 1000 and
// the country data knows it; the text stays otherwise.
StatusCode TranslateCounty(CountryData *country, LLDTag &tag) {
    const std::string_view text = tag.sTagData;
    const size_t separator = text.find(kSubItemSeparator);
    // One to three characters must stand before the separator; otherwise the text is left alone
    // and this is no error.
    if (separator == std::string_view::npos || separator == 0 || separator > 3) return KT_OK;
    uint32_t number = 0;
    for (char c : text.substr(0, separator)) {
        // "061<17>NY" gives number 61 and state "NY"; "0A1<17>NY" stays as it is.
        if (c < '0' || c > '9') return KT_OK;
        number = number * 10 + static_cast<uint32_t>(c - '0');
    }
    if (number >= kCountyLimit) return KT_OK;
    const kt::String state(text.substr(separator + 1));
    std::array<char, kUsaNameSize> name{};
    const StatusCode status = KTCDF_GetUSCountyName(country, state.c_str(), number, name.data(), name.size());
    // An empty name with a good status means the county is unknown: the text stays and the result
    // is 0.
    if (status != KT_OK || name[0] == '\0') return status;
    return ReplaceTagText(tag, name.data()) ? KT_OK : _ErrorSignal(KT_ERR_NO_MEMORY, nullptr, 1);
}

template <size_t N>
bool Listed(const std::array<CasedElement, N> &list, uint32_t object, uint32_t level, uint32_t tag) {
    for (const CasedElement &e : list)
        if (e.object == object && e.level == level && e.tag == tag) return true;
    return false;
}

}  // namespace

StatusCode TranslateUsaTexts(VRCInstance &instance, LLD &data) {
    CountryData *country = instance.ptCountryData;
    // Without country data there is nothing to translate with; the codes stay and the match is
    // still usable.
    if (country == nullptr) return KT_OK;
    const bool premisesToo = instance.tSettings.bCompatibilityFormatting != 0;
    for (uint32_t o = 0; o < data.wObjCount; ++o) {
        LLDObject *object = data.pptObj[o];
        if (object == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->ptTag == nullptr) continue;
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                LLDTag &tag = level->ptTag[t];
                if (tag.sTagData == nullptr) continue;
                // Levels and tags may be sparse or out of order, so their own numbers identify the
                // element, not l and t.
                const uint32_t code = object->wObjectCode, number = level->wLevelNum, item = tag.wTagNum;
                StatusCode status = KT_OK;
                // Names are translated before the case is set, because the state and county
                // elements are also in the cased list and it is the name that must be cased.
                if (code == KT_OBJ_PLACE && number == 0 && item == 1) status = TranslateState(country, tag);
                if (status == KT_OK && code == KT_OBJ_PLACE && number == 1 && item == 0)
                    status = TranslateCounty(country, tag);
                // The case is set in place, on the text the tag holds after any replacement above.
                if (status == KT_OK &&
                    (Listed(kCasedElements, code, number, item) ||
                     (premisesToo && Listed(kCasedPremiseElements, code, number, item))))
                    status = KTCDF_USCaseSet(country, kUsaCaseLanguage, tag.sTagData, tag.sTagData, code, number, item);
                if (status != KT_OK) return status;
            }
        }
    }
    return KT_OK;
}

StatusCode ReadUsaCertifiedFields(ByteReader &reader, VRCMatch &match) {
    VrcUsaCertified &usa = match.tUsa;
    const uint16_t letter = reader.GetU16();
    // A letter of 0 on the wire is stored as kVrcTypeNoSearch, so the match does not keep 0 as its
    // type.
    match.dwTypeLetter = letter != 0 ? letter : kVrcTypeNoSearch;
    match.dwAddressAction = reader.GetU16();
    CopyReplyText(usa.sMatchCode, sizeof usa.sMatchCode, reader.GetCString(), sizeof usa.sMatchCode - 1);
    CopyReplyText(usa.sBarcodeDigits, sizeof usa.sBarcodeDigits, reader.GetCString(), sizeof usa.sBarcodeDigits - 1);
    const uint16_t positions = reader.GetU16();
    // Checks the claimed count before the loop: 11 bytes left hold 2 positions, so a count of 3 is
    // malformed.
    if (!reader.Ok() || reader.Remaining() / 4 < positions) return ReplyMalformed("VRC: Certified fields cut short");
    uint32_t stored = 0;
    for (uint16_t i = 0; i < positions; ++i) {
        const uint32_t position = reader.GetU32();
        // Positions beyond the field's room are still read, to keep the reader aligned for the
        // texts that follow. One place is kept for the closing 0.
        if (stored < kVrcDataPositions - 1) match.aqwDataPositions[stored++] = position;
    }
    match.aqwDataPositions[stored] = 0;
    // Each code keeps one character and its terminator; the rest of a longer text is dropped.
    for (char(&code)[2] : usa.asCodes) CopyReplyText(code, sizeof code, reader.GetCString(), 1);
    usa.qwValue = reader.GetU16();
    CopyReplyText(usa.sText5, sizeof usa.sText5, reader.GetCString(), sizeof usa.sText5 - 1);
    CopyReplyText(usa.sText41, sizeof usa.sText41, reader.GetCString(), sizeof usa.sText41 - 1);
    CopyReplyText(usa.sText4, sizeof usa.sText4, reader.GetCString(), sizeof usa.sText4 - 1);
    usa.dwFlag = reader.GetU16() != 0 ? 1 : 0;
    // The reads since the position count are checked only here, so on failure the match may hold
    // partly read fields.
    return reader.Ok() ? KT_OK : ReplyMalformed("VRC: Certified fields cut short");
}

}  // namespace kt::vrc
