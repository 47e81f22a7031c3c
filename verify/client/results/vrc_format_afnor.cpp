// The French steps of the formatting of a returned match: 32-character
// commune names, and the AFNOR pass (the data formatted through the data
// set's AFNOR layout, the AFNOR enhancement, and the AFNOR lines copied
// into the data for the final layout).
#include <cstring>
#include <string>
#include <string_view>

#include "kernel/memory/kt_allocator.h"
#include "kt_cdf_scoring.h"
#include "kt_cdf_settings.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_vrh_lld.h"
#include "verify/client/country/vrc_country_frx_enhance.h"
#include "verify/client/results/vrc_format_steps.h"
#include "verify/client/vrc_seams.h"

namespace kt::vrc {

namespace {

// Prepares address data for French output. One step swaps a long commune name in the data for its
// listed short form. The other formats a match through the AFNOR layout, records the outcome in
// the match's info words, may enhance the lines, then stores each line back into the data and
// drops the formatted address, so that a later layout can print from the data. Both change what
// they are given in place.
constexpr size_t kLongCommuneWord = 26;
constexpr uint32_t kCommuneLevel = 1;
constexpr uint32_t kAfnorPremiseLevel = 2;
constexpr uint64_t kFrxChangedBits = kFrxInfoChanged | kFrxInfoChangedOutput;
constexpr size_t kSuffixTextSize = 256;

bool AfnorIsWordSeparator(char c) { return c == '\x05' || c == '\x0b'; }

// Letters and digits are classed after this mapping, whereas AfnorIsSpace looks up the raw byte.
unsigned char AfnorFolded(char c) { return gachAsciiCodePage[static_cast<unsigned char>(c)]; }
bool AfnorIsLetter(char c) { return (gabyAsciiAttr[AfnorFolded(c)] & KT_ATTR_LETTER) != 0; }
bool AfnorIsDigit(char c) { return (gabyAsciiAttr[AfnorFolded(c)] & KT_ATTR_DIGIT) != 0; }
bool AfnorIsSpace(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_SPACE) != 0; }

// The first tag numbered 0 or 1 with a text in level 1 of the place object.
LLDTag *CommuneTag(LLD *data) {
    if (data == nullptr) return nullptr;
    for (uint32_t o = 0; o < data->wObjCount; ++o) {
        LLDObject *object = data->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_PLACE) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->wLevelNum != kCommuneLevel) continue;
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                LLDTag &tag = level->ptTag[t];
                if ((tag.wTagNum == 0 || tag.wTagNum == 1) && tag.sTagData != nullptr && tag.sTagData[0] != '\0')
                    return &tag;
            }
        }
    }
    return nullptr;
}

std::string_view AfnorTrimmed(std::string_view text) {
    while (!text.empty() && AfnorIsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && AfnorIsSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool AfnorSameIgnoringCase(std::string_view a, std::string_view b) {
    // Equal lengths are required first, which also keeps the index into b within range.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (gachAnsiUpperCase[static_cast<unsigned char>(a[i])] != gachAnsiUpperCase[static_cast<unsigned char>(b[i])])
            return false;
    return true;
}

// Whether rest equals the part after the comma of one of the country's
// premise suffixes (entries without a comma do not count).
bool IsPremiseSuffixWord(CountryData *country, std::string_view rest) {
    uint64_t count = 0;
    if (KTCDF_PremiseSuffixCount(country, &count) != KT_OK) return false;
    char entry[kSuffixTextSize];
    for (uint64_t i = 0; i < count; ++i) {
        // An entry that cannot be read is passed over and the search goes on.
        if (KTCDF_GetPremiseSuffix(country, i, entry, sizeof entry) != KT_OK) continue;
        const char *comma = std::strchr(entry, ',');
        // For an entry such as "B,BIS" only "BIS" is compared, ignoring case.
        if (comma != nullptr && AfnorSameIgnoringCase(rest, comma + 1)) return true;
    }
    return false;
}

// The view points into the address and lasts only as long as its line. A missing address, a line
// out of range and a null text all give an empty view.
std::string_view AfnorLineText(const FormattedAddress *address, uint32_t line) {
    if (address == nullptr || line >= address->dwLineCount || address->ptLines[line].psText == nullptr) return {};
    return address->ptLines[line].psText;
}

// Tells a line that is there but empty from one that does not exist, which AfnorLineText alone
// cannot do.
bool AfnorLineExistsEmpty(const FormattedAddress *address, uint32_t line) {
    return address != nullptr && line < address->dwLineCount && AfnorLineText(address, line).empty();
}

}  // namespace

// Accepts, after trimming, a lone letter, digits alone, digits with one letter, or digits with a
// premise suffix of the country: "B", "12" and "12 B" pass, while "B12", "12 3" and an empty text
// fail.
bool IsPremiseLikeText(CountryData *country, std::string_view text) {
    text = AfnorTrimmed(text);
    if (text.size() == 1 && AfnorIsLetter(text[0])) return true;
    size_t digits = 0;
    while (digits < text.size() && AfnorIsDigit(text[digits])) ++digits;
    if (digits == 0) return false;
    if (digits == text.size()) return true;
    size_t at = digits;
    while (at < text.size() && AfnorIsSpace(text[at])) ++at;
    if (at == text.size() || !AfnorIsLetter(text[at])) return false;
    // A single letter after the digits passes without a look at the country's suffix list.
    if (at + 1 == text.size()) return true;
    return IsPremiseSuffixWord(country, text.substr(at));
}

// Only the text before the first separator byte is looked up; no commune tag, a short word or no
// listed name leaves the data as it is, with KT_OK.
StatusCode UseShortCommuneName(VRCInstance &instance, LLD *data) {
    LLDTag *tag = CommuneTag(data);
    if (tag == nullptr) return KT_OK;
    const std::string_view text = tag->sTagData;
    size_t word = 0;
    while (word < text.size() && !AfnorIsWordSeparator(text[word])) ++word;
    if (word <= kLongCommuneWord) return KT_OK;
    const uint32_t count = KTCDF_GetAfnor32CommuneCount(instance.ptCountryData);
    for (uint32_t i = 0; i < count; ++i) {
        const char *full = nullptr;
        const char *shortForm = nullptr;
        KTCDF_GetAfnor32Commune(instance.ptCountryData, i, &full, &shortForm);
        // The lengths must match too, because the comparison covers only word characters and would
        // accept a longer listed name that merely begins with them.
        if (full == nullptr || shortForm == nullptr || std::strlen(full) != word ||
            _StrNICmp(full, text.data(), word) != 0)
            continue;
        // The short form may be longer than the word: a new block holds it.
        kt::String replaced(shortForm);
        // Everything from the separator on is carried over behind the short form.
        replaced.append(text.substr(word));
        auto *block = static_cast<char *>(KTStoreFixed(replaced.c_str(), replaced.size() + 1));
        if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Shortening commune name", 1);
        // Freed only once the new block exists, so a failed allocation leaves the tag with its old
        // text. The view text points into the old block and must not be read after this.
        KTFreeFixed(tag->sTagData);
        tag->sTagData = block;
        return KT_OK;
    }
    return KT_OK;
}

// Sets *compliant to false or leaves it alone, so the caller must initialise it. On an error
// return the match may still hold its formatted address.
StatusCode RunAfnorPass(VRCInstance &instance, VRCMatch &match, FormatSpec *afnor, bool *compliant) {
    uint64_t &country = match.aqwInfo[kInfoCountry];
    match.ptFormatted = KTFAddr_Delete(match.ptFormatted);
    StatusCode status = KTFAddr_CreateAddressV3(afnor, &match.ptFormatted, match.ptData, nullptr, nullptr, 0);
    if (status == KT_OK) {
        country |= kFrxInfoAfnorCompliant;
    } else if (KTErrLvl(status) == 1) {
        country &= ~kFrxInfoAfnorCompliant;
        if (status == KT_WARN_FMT_LINE_OVERFLOW) match.aqwInfo[kInfoGeneric] |= kInfoWarnUnprinted;
        if (status == KT_WARN_FMT_ELEMENT_DROPPED) match.aqwInfo[kInfoGeneric] |= kInfoWarnDropped;
        status = KT_OK;
    } else {
        return status;
    }
    // Taken before the enhancement, which may put text into these lines; the test for a filled
    // premise needs their earlier state. Indexes count from 0, so these are the second and third
    // lines.
    const bool line1Empty = AfnorLineExistsEmpty(match.ptFormatted, 1);
    const bool line2Empty = AfnorLineExistsEmpty(match.ptFormatted, 2);
    // The enhancement needs unused input, the setting that retains input, and a search outside
    // picklist mode.
    if (match.dwUnusedCount != 0 && instance.tSettings.dwCleaningAction == KT_VRC_CLEAN_RETAIN_INPUT &&
        instance.tSearch.bPicklistMode == 0) {
        status = FRX_EnhanceAddress(&instance, &match, afnor);
        if (status != KT_OK) return status;
        // The bit is read again after the enhancement; without an enhancement, *compliant stays
        // untouched even if the layout gave a warning.
        if ((country & kFrxInfoAfnorCompliant) == 0) *compliant = false;
    }
    CountryData *cd = instance.ptCountryData;
    const bool filled = (line2Empty && IsPremiseLikeText(cd, AfnorLineText(match.ptFormatted, 2))) ||
                        (line1Empty && IsPremiseLikeText(cd, AfnorLineText(match.ptFormatted, 1)));
    if (filled) {
        // A premise that appeared in a formerly empty line is reported as filled in place of
        // changed, so both changed bits go.
        country &= ~kFrxChangedBits;
        country |= kFrxInfoPremiseFilled;
    }
    const uint32_t lines = match.ptFormatted != nullptr ? match.ptFormatted->dwLineCount : 0;
    for (uint32_t i = 0; i < lines; ++i) {
        // Empty lines are stored as well, each under its own index, so the line numbering survives
        // in the data.
        const kt::String text(AfnorLineText(match.ptFormatted, i));
        status = AddItemToData(match.ptData, 0, KT_OBJ_PREMISE, kAfnorPremiseLevel, i, text.c_str());
        if (status != KT_OK) return status;
    }
    // The lines now live in the data, so the formatted address can go; the pointer is replaced by
    // the deleter's result.
    match.ptFormatted = KTFAddr_Delete(match.ptFormatted);
    return KT_OK;
}

}  // namespace kt::vrc
