// Country post-processing of returned matches: Australian secondary
// information, premise suffix letters, bordering localities and unused
// numbers; Singapore premise retention; the French confidence.
#include "kernel/memory/kt_allocator.h"
#include "verify/client/country/vrc_country_post.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kt_countrydata.h"
#include "kt_engine_countries.h"
#include "kt_engine_log.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_list.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_verify_client.h"
#include "kt_vrh.h"
#include "verify/client/country/vrc_country_careof.h"
#include "verify/client/results/vrc_format_steps.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/results/vrc_reply_rebuild.h"
#include "verify/client/settings/vrc_resources.h"
#include "verify/client/search/vrc_search_preprocess.h"
#include "verify/client/support/vrh_text_chars.h"

namespace kt::vrc {
namespace {

using kt::vrh::VrhIsDigit;
using kt::vrh::VrhIsLetterOrDigit;

// AUS country bits.
constexpr uint64_t kPostAusAncillaryR = 0x2000000;
constexpr uint64_t kPostAusAncillaryP = 0x4000000;
constexpr uint64_t kPostAusSecInfoUnused = 0x1000000;
// AUS generic bit: a number is left in the unused input; the country bits
// that soften its cap.
constexpr uint64_t kPostAusUnusedNumber = 0x800000;
constexpr uint64_t kPostAusUnusedNumberSoft = 0x10 | 0x20;
// SGP and SGF country bits.
constexpr uint64_t kPostSgpSubPremiseIn = 0x1;
constexpr uint64_t kPostSgfRetainedIn = 0x2;
// Generic bit that lets a match of any type letter take retained premises.
constexpr uint64_t kPostSgpAnyTypeLetter = 0x2;
// FRX country bit of a certified match downgraded for want of data.
constexpr uint64_t kPostFrxInfoDowngraded = 0x40000000;
// FRX generic bits of layout warnings that downgrade a certified match.
constexpr uint64_t kPostFrxDowngradeWarnings = kInfoWarnUnprinted | kInfoWarnDropped;

constexpr uint32_t kPostCapLow = 5;
constexpr uint32_t kPostCapHigh = 9;
constexpr size_t kPostAncillarySize = 20;
constexpr size_t kPostElementTextSize = 96;
constexpr uint8_t kPostNoCareOf = 255;
constexpr char kPostSubItemSeparator = KT_VRH_SEP_SUBITEM;

constexpr uint32_t kPostUnusedFlagsCareOfOnly = 0x1022;
constexpr uint32_t kPostUnusedFlagsRestLeft = kUnusedPartSpent | kUnusedPart;

// Group kinds taken into the data and the element each goes to: a number
// without designator P42, a flat group P41, a level group P31 (object P,
// levels and tags counted from 0).
constexpr uint32_t kPostKindCount = 3;
constexpr OLT kPostNumberElement{KT_OBJ_PREMISE, 3, 1};
constexpr OLT kPostFlatElement{KT_OBJ_PREMISE, 3, 0};
constexpr OLT kPostLevelElement{KT_OBJ_PREMISE, 2, 0};

const char *kPostAllocItems = "VRC: Storing secondary info items";
const char *kPostAllocGroups = "VRC: Storing secondary info groups";
const char *kPostSuffixText = "VRC: Couldn't add premise alpha suffix to data";
const char *kPostSecInfoText = "VRC: Couldn't add secondary info to data";

// The tag an SeekOLT answer names.
LLDTag &PostTagAt(LLD &data, uint32_t object, uint32_t level, uint32_t tag) {
    return data.pptObj[object]->pptLevel[level]->ptTag[tag];
}

// Finds or creates the element; *tag receives its tag. 0 or -1001.
StatusCode PostSeekTag(LLD &data, const OLT &element, LLDTag **tag) {
    uint32_t o = 0, l = 0, t = 0;
    const StatusCode status = SeekOLT(&data, 0, element.wObjectCode, element.wLevel, element.wTag, &o, &l, &t);
    if (status != KT_OK) return status;
    *tag = &PostTagAt(data, o, l, t);
    return KT_OK;
}

// Entry qwIndex of a text list ("" when it cannot be read).
kt::String PostListText(HLIST list, uint64_t index) {
    if (list == nullptr) return {};
    const char *entry = static_cast<const char *>(KTListLock(list, index));
    if (entry == nullptr) return {};
    kt::String text(entry);
    KTListUnLock(list, index);
    return text;
}

char PostUpper(uint8_t letter) {
    char text[2] = {static_cast<char>(letter), '\0'};
    KTStrUpper(text, text);
    return text[0];
}

// Where the premise number ends in the text as a number of its own: not
// preceded by a digit (premise 2 is not the end of "12") and followed by
// neither a letter nor a digit (premise 12 is not the start of "123" nor
// already suffixed in "12A"); std::string::npos when it stands nowhere so.
size_t PostFindPremiseNumber(const kt::String &text, uint32_t premise) {
    char number[16];
    std::snprintf(number, sizeof number, "%u", premise);
    const size_t length = std::strlen(number);
    for (size_t at = text.find(number); at != std::string::npos; at = text.find(number, at + 1)) {
        const size_t end = at + length;
        if (at != 0 && VrhIsDigit(text[at - 1])) continue;
        if (end < text.size() && VrhIsLetterOrDigit(text[end])) continue;
        return end;
    }
    return std::string::npos;
}

// The premise suffix letters go behind their premise numbers in the data,
// last entry first; an entry placed leaves the list. *used tells whether
// any was placed. 0 or -1001.
StatusCode PostPlacePremiseSuffixes(VRCMatch &match, bool *used) {
    uint32_t &count = match.dwPremiseSuffixCount;
    if (count > kVrcPremiseSuffixes) count = kVrcPremiseSuffixes;
    for (uint32_t i = count; i-- > 0;) {
        const PremSuffix entry = match.atPremiseSuffixes[i];
        LLDTag *tag = nullptr;
        StatusCode status = PostSeekTag(*match.ptData, OLT{KT_OBJ_PREMISE, entry.wLevel, entry.wTag}, &tag);
        if (status != KT_OK) return _ErrorSignal(status, kPostSuffixText, 1);
        if (tag->sTagData == nullptr || tag->sTagData[0] == '\0') continue;
        kt::String text(tag->sTagData);
        const size_t end = PostFindPremiseNumber(text, entry.dwPremise);
        if (end == std::string::npos) continue;
        text.insert(end, 1, PostUpper(entry.byLetter));
        status = AddItemToData(match.ptData, 0, KT_OBJ_PREMISE, entry.wLevel, entry.wTag, text.c_str());
        if (status != KT_OK) return _ErrorSignal(status, kPostSuffixText, 1);
        std::memmove(&match.atPremiseSuffixes[i], &match.atPremiseSuffixes[i + 1],
                     sizeof(PremSuffix) * (count - i - 1));
        --count;
        *used = true;
    }
    return KT_OK;
}

bool PostHasPremiseElement(const Token &token) {
    for (uint32_t i = 0; i < token.dwEngineCount && i < KT_TOK_MAX_ELEMENTS; ++i)
        if (token.atEngineElements[i].wObjectCode == KT_OBJ_PREMISE) return true;
    for (uint32_t i = 0; i < token.dwFixedCount && i < KT_TOK_MAX_ELEMENTS; ++i)
        if (token.atFixedElements[i].wObjectCode == KT_OBJ_PREMISE) return true;
    return false;
}

// One pass over the groups of the unused input's secondary information.
class PostSecInfoGroupPass {
public:
    PostSecInfoGroupPass(VRCInstance &instance, VRCMatch &match) : instance_(instance), match_(match) {}

    // Classifies the unused components that may hold secondary information
    // and groups them. 0, -1001 or the first failing status.
    StatusCode Classify() {
        const uint32_t count = match_.dwUnusedCount;
        lines_ = static_cast<SecInfoLine *>(_AllocFixed(0, uint64_t{count} * sizeof(SecInfoLine)));
        if (lines_ == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, kPostAllocItems, 1);
        std::memset(lines_, 0, uint64_t{count} * sizeof(SecInfoLine));
        groups_ = static_cast<SecInfoGroup *>(
            _AllocFixed(0, uint64_t{count} * KT_SECINFO_LINE_ITEMS * sizeof(SecInfoGroup)));
        if (groups_ == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, kPostAllocGroups, 1);
        const VrcSearchState &search = instance_.tSearch;
        const SecInfoResources &res = *instance_.tSettings.ptSecInfoResources;
        const VerifySettings &settings = instance_.tSettings;
        for (uint32_t i = 0; i < count; ++i) {
            const UnusedComponent &component = match_.ptUnusedComponents[i];
            if ((component.dwFlags & kUnusedTaken) != 0) continue;
            if (search.ptTokens == nullptr || component.dwComponent >= search.dwTokenCount) continue;
            const Token &token = search.ptTokens[component.dwComponent];
            if (token.dwSetAside2 != 0 || !PostHasPremiseElement(token)) continue;
            size_t after = 0;
            StatusCode status =
                ScanCareOfPrefix(instance_, component.sText, res.bFormatSecondaryInfo != 0, &lines_[i], &after);
            if (status != KT_OK) return status;
            status = ClassifyItems(res.tLists.hFullList, res.tLists.hCompleteList, settings.sRangeItems, "",
                                   settings.sInputElementSeperators, &lines_[i], component.sText,
                                   static_cast<uint32_t>(after));
            if (status != KT_OK) return status;
        }
        GroupUnusedItems(groups_, &groupCount_, lines_, count);
        return KT_OK;
    }

    // From the last group to the first, takes at most one group of each
    // kind into the data. *used tells whether a group was taken (or, with
    // the secondary information left unformatted, met).
    StatusCode Run(bool *used) {
        const SecInfoResources &res = *instance_.tSettings.ptSecInfoResources;
        const uint32_t last = match_.dwUnusedCount - 1;
        for (uint32_t g = groupCount_; g-- > 0;) {
            if (done_[0] && done_[1] && done_[2]) break;
            const SecInfoGroup &group = groups_[g];
            if (group.byLine >= match_.dwUnusedCount) continue;
            UnusedComponent &component = match_.ptUnusedComponents[group.byLine];
            if (res.bFormatSecondaryInfo == 0 &&
                (res.bSecondaryInfoOff != 0 || group.byKind != KT_SECINFO_GROUP_NUMBER || group.byLine != last ||
                 (component.dwFlags & kUnusedPartSpent) != 0)) {
                if (group.byKind < kPostKindCount) {
                    *used = true;
                    break;
                }
                continue;
            }
            bool added = false;
            StatusCode status = KT_OK;
            // A unit (a flat group or a lone number) that the data does not
            // hold is not written into the address as if found: it stays
            // unused input, whole, and the answer is the building.
            if (group.byKind == KT_SECINFO_GROUP_NUMBER || group.byKind == KT_SECINFO_GROUP_FLAT) {
                unitLeft_ = true;
                continue;
            }
            if (group.byKind == KT_SECINFO_GROUP_LEVEL && !done_[KT_SECINFO_GROUP_LEVEL]) {
                status = AddGroup(group, kPostLevelElement, &added);
            }
            if (status != KT_OK) return status;
            if (!added) continue;
            *used = true;
            status = TakeGroupText(group, component);
            if (status != KT_OK) return status;
        }
        return KT_OK;
    }

    // Whether the pass met a unit of the input that it left unused.
    bool UnitLeft() const { return unitLeft_; }

    ~PostSecInfoGroupPass() {
        KTFreeFixed(lines_);
        KTFreeFixed(groups_);
    }
    PostSecInfoGroupPass(const PostSecInfoGroupPass &) = delete;
    PostSecInfoGroupPass &operator=(const PostSecInfoGroupPass &) = delete;

private:
    // Writes the group's text into the element unless the data holds the
    // element with an empty text; either way the kind is done.
    StatusCode AddGroup(const SecInfoGroup &group, const OLT &element, bool *added) {
        LLDTag *tag = nullptr;
        StatusCode status = PostSeekTag(*match_.ptData, element, &tag);
        if (status != KT_OK) return _ErrorSignal(status, kPostSecInfoText, 1);
        done_[group.byKind] = true;
        if (tag->sTagData != nullptr && tag->sTagData[0] == '\0') return KT_OK;
        const ResourceLists *lists = instance_.tSettings.ptResourceLists;
        kt::String text;
        if (group.byCareOf != kPostNoCareOf && lists != nullptr) text = PostListText(lists->hCareOfPrefixes, group.byCareOf);
        if (group.byKind == KT_SECINFO_GROUP_FLAT || group.byKind == KT_SECINFO_GROUP_LEVEL) {
            const kt::String descriptor =
                PostListText(instance_.tSettings.ptSecInfoResources->tLists.hFullList, group.byDefinition);
            if (!text.empty()) text += ' ';
            if (descriptor.size() > 2) text += descriptor.substr(2);
        }
        if ((group.qwNumber != 0 || group.byLetter != 0) && !text.empty()) text += kPostSubItemSeparator;
        if (group.qwNumber != 0) text += std::to_string(group.qwNumber);
        if (group.byLetter != 0) text += PostUpper(group.byLetter);
        if (text.size() >= kPostElementTextSize) text.resize(kPostElementTextSize - 1);
        status = AddItemToData(match_.ptData, 0, element.wObjectCode, element.wLevel, element.wTag, text.c_str());
        if (status != KT_OK) return _ErrorSignal(status, kPostSecInfoText, 1);
        *added = true;
        return KT_OK;
    }

    // Removes the group's text from its component and marks what is left.
    StatusCode TakeGroupText(const SecInfoGroup &group, UnusedComponent &component) {
        kt::String text(component.sText);
        const size_t start = std::min<size_t>(group.byStart, text.size());
        const size_t end = std::min<size_t>(std::max<size_t>(group.byEnd, start), text.size());
        text.erase(start, end - start);
        KTStrCpyMax(component.sText, text.c_str(), sizeof component.sText);
        KTStrTrim(component.sText, component.sText);
        if (component.sText[0] == '\0') {
            component.dwFlags = (component.dwFlags & ~kUnusedStill) | kUnusedTaken;
            return KT_OK;
        }
        const ResourceLists *lists = instance_.tSettings.ptResourceLists;
        int found = 0;
        size_t prefixEnd = 0;
        if (lists != nullptr) {
            const StatusCode status = ScanResourceList(lists->hCareOfPrefixes, lists->qwCareOfPrefixesCount,
                                                       component.sText, &found, nullptr, &prefixEnd);
            if (status != KT_OK) return status;
        }
        if (found != 0 && prefixEnd == std::strlen(component.sText)) {
            component.dwFlags = kPostUnusedFlagsCareOfOnly;
        } else {
            component.dwFlags = (component.dwFlags & ~kUnusedStill) | kPostUnusedFlagsRestLeft;
        }
        return KT_OK;
    }

    VRCInstance &instance_;
    VRCMatch &match_;
    SecInfoLine *lines_ = nullptr;
    SecInfoGroup *groups_ = nullptr;
    uint32_t groupCount_ = 0;
    bool done_[kPostKindCount] = {};
    bool unitLeft_ = false;
};

// The input names a unit the answer does not hold: the answer is a part of
// the address (the building), below confidence 9, with the secondary
// information marked unused.
void PostMarkUnitUnused(VRCInstance &instance, VRCMatch &match) {
    if (match.dwTypeLetter == 'R') match.dwTypeLetter = 'P';
    match.qwMatchFlags |= kVrcMatchPartial;
    SetClientExtInfo(instance.tSearch.aiCloseSupp, &match.aqwInfo[kInfoCountry], kPostAusSecInfoUnused, kPostCapLow,
                     &match.dwConfidence);
}

// Puts the input's secondary information and premise suffixes the engine
// left unused into the data; when nothing could be used, marks the
// secondary information unused.
StatusCode PostProcessSecInfo(VRCInstance &instance, VRCMatch &match, bool ancillaryR) {
    bool used = false;
    StatusCode status = KT_OK;
    if (match.dwPremiseSuffixCount != 0) status = PostPlacePremiseSuffixes(match, &used);
    if (status == KT_OK && match.dwUnusedCount != 0 && match.ptUnusedComponents != nullptr &&
        instance.tSettings.ptSecInfoResources != nullptr) {
        PostSecInfoGroupPass pass(instance, match);
        status = pass.Classify();
        if (status == KT_OK) status = pass.Run(&used);
        if (status == KT_OK && pass.UnitLeft()) {
            PostMarkUnitUnused(instance, match);
            return KT_OK;
        }
    }
    if (status != KT_OK) return status;
    if (!used) {
        const uint32_t cap = !ancillaryR && instance.tSettings.bCertification != 0 ? kPostCapLow : kPostCapHigh;
        SetClientExtInfo(instance.tSearch.aiCloseSupp, &match.aqwInfo[kInfoCountry], kPostAusSecInfoUnused, cap,
                         &match.dwConfidence);
    }
    return KT_OK;
}

// The bordering locality and postcode (L23, C12) become the match's
// locality and postcode (L21, C11) when both are there.
StatusCode PostCopyBorderingLocality(VRCMatch &match) {
    char locality[kPostElementTextSize];
    char postcode[kPostElementTextSize];
    const int haveLocality =
        FindInData(match.ptData, KT_OBJ_PLACE, 1, 2, 0, locality, sizeof locality, KT_VRH_FIND_FROM_ALIAS);
    const int havePostcode =
        FindInData(match.ptData, KT_OBJ_POSTCODE, 0, 1, 0, postcode, sizeof postcode, KT_VRH_FIND_FROM_ALIAS);
    if (haveLocality == 0 || havePostcode == 0 || locality[0] == '\0' || postcode[0] == '\0') return KT_OK;
    if (AddItemToDataEx(match.ptData, 0, KT_OBJ_PLACE, 1, 0, locality, 1, 0) != KT_OK)
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to copy bordering locality", 1);
    if (AddItemToDataEx(match.ptData, 0, KT_OBJ_POSTCODE, 0, 0, postcode, 1, 0) != KT_OK)
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to copy bordering postcode", 1);
    return KT_OK;
}

// Whether the word at the start of the text is a number form (ordinal,
// number with one letter, number, one letter with a number) that ends at a
// blank, the end or a range item character.
bool PostIsNumberWord(const char *word, const char *rangeItems) {
    const char *next = nullptr;
    int32_t value = 0;
    char letter = 0;
    int single = 0;
    bool form = false;
    if (Ordinal(word, &next, &value) != 0) {
        form = true;
    } else if (NumAlpha(word, &next, &value, &letter, &single) != 0) {
        form = single != 0;
    } else if (Num(word, &next, &value) != 0) {
        form = true;
    } else if (AlphaNum(word, &next, &single) != 0) {
        form = single != 0;
    }
    if (!form || next == nullptr) return false;
    return *next == '\0' || *next == ' ' || std::strchr(rangeItems, *next) != nullptr;
}

bool PostHoldsNumberWord(const char *text, const char *rangeItems) {
    const char *word = text;
    while (*word != '\0') {
        if (PostIsNumberWord(word, rangeItems)) return true;
        const char *blank = std::strchr(word, ' ');
        if (blank == nullptr) break;
        word = blank + 1;
    }
    return false;
}

void PostCheckUnusedNumbers(VRCInstance &instance, VRCMatch &match) {
    if (match.ptUnusedComponents == nullptr) return;
    for (uint32_t i = 0; i < match.dwUnusedCount; ++i) {
        const UnusedComponent &component = match.ptUnusedComponents[i];
        if ((component.dwFlags & kUnusedTaken) != 0) continue;
        if (!PostHoldsNumberWord(component.sText, instance.tSettings.sRangeItems)) continue;
        const uint32_t cap = (match.aqwInfo[kInfoCountry] & kPostAusUnusedNumberSoft) != 0 ? kPostCapHigh : kPostCapLow;
        SetClientInfo(instance.tSearch.aiCloseSupp, &match.aqwInfo[kInfoGeneric], kPostAusUnusedNumber, cap,
                      &match.dwConfidence);
        return;
    }
}

// The premise retention trace (trace bit 2) into the engine log; nothing
// is formatted while the bit is clear.
__attribute__((format(printf, 2, 3))) void PostTraceRetention(const VRCInstance &instance, const char *format,
                                                              ...) {
    if ((gdwTracing & KT_VRC_TRACE_TOKENISE) == 0 || instance.ptEngineLog == nullptr) return;
    char line[KT_ELG_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    LogPrintEnc(instance.ptEngineLog, line);
}

// Marks the unused component of the input part used by a retained
// sub-premise.
void PostMarkComponentTaken(VRCMatch &match, uint32_t componentNumber) {
    for (uint32_t i = 0; i < match.dwUnusedCount && match.ptUnusedComponents != nullptr; ++i) {
        UnusedComponent &component = match.ptUnusedComponents[i];
        if (component.dwComponent != componentNumber) continue;
        component.dwFlags = (component.dwFlags & ~(kUnusedStill | kUnusedPartSpent)) | kUnusedTaken;
    }
}

// Whether the word stands as a word of its own in some input part.
bool PostWordTyped(const VRCInstance &instance, const char *word) {
    const VrcSearchState &search = instance.tSearch;
    const size_t length = strnlen(word, kPostElementTextSize - 1);
    for (uint32_t t = 0; t < search.dwTokenCount && search.ptTokens != nullptr && length != 0; ++t) {
        const kt::String text(search.ptTokens[t].sNormalised);
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
            const size_t end = at + length;
            if ((at == 0 || !VrhIsLetterOrDigit(text[at - 1])) && (end >= text.size() || !VrhIsLetterOrDigit(text[end])))
                return true;
        }
    }
    return false;
}

// Whether an input part the match left unused holds a number.
bool PostNumberUnused(const VRCInstance &instance, const VRCMatch &match) {
    for (uint32_t i = 0; i < match.dwUnusedCount && match.ptUnusedComponents != nullptr; ++i)
        if (PostHoldsNumberWord(match.ptUnusedComponents[i].sText, instance.tSettings.sRangeItems)) return true;
    return false;
}

// A unit the answer names by its kind alone (the typed kind matched a unit
// of the building, its number none), or with a number nobody typed while a
// typed number is left unused, is no unit found: the unit leaves the
// answer, and the input part whose number came back unused comes back
// whole (UNIT 33, not 33). The answer is a part of the address. 0 or -1001.
StatusCode PostDropUnnamedUnit(VRCInstance &instance, VRCMatch &match) {
    char kind[kPostElementTextSize];
    char number[kPostElementTextSize];
    if (match.ptData == nullptr ||
        FindInData(match.ptData, kPostFlatElement.wObjectCode, kPostFlatElement.wLevel, kPostFlatElement.wTag, 0,
                   kind, sizeof kind, 0) == 0 ||
        kind[0] == '\0')
        return KT_OK;
    if (FindInData(match.ptData, kPostNumberElement.wObjectCode, kPostNumberElement.wLevel, kPostNumberElement.wTag, 0,
                   number, sizeof number, 0) != 0 &&
        number[0] != '\0' && (PostWordTyped(instance, number) || !PostNumberUnused(instance, match)))
        return KT_OK;
    if (number[0] != '\0' &&
        AddItemToData(match.ptData, 0, kPostNumberElement.wObjectCode, kPostNumberElement.wLevel,
                      kPostNumberElement.wTag, "") != KT_OK)
        return _ErrorSignal(KT_ERR_NO_MEMORY, kPostSecInfoText, 1);
    if (AddItemToData(match.ptData, 0, kPostFlatElement.wObjectCode, kPostFlatElement.wLevel, kPostFlatElement.wTag,
                      "") != KT_OK)
        return _ErrorSignal(KT_ERR_NO_MEMORY, kPostSecInfoText, 1);
    const VrcSearchState &search = instance.tSearch;
    for (uint32_t i = 0; i < match.dwUnusedCount && match.ptUnusedComponents != nullptr; ++i) {
        UnusedComponent &component = match.ptUnusedComponents[i];
        if (search.ptTokens == nullptr || component.dwComponent >= search.dwTokenCount) continue;
        const char *whole = search.ptTokens[component.dwComponent].sNormalised;
        const size_t length = strnlen(whole, kUnusedTextSize - 1);
        const size_t part = strnlen(component.sText, kUnusedTextSize - 1);
        // The typed kind and the number left unused, in one input part.
        if (part == 0 || part >= length || std::strncmp(whole + length - part, component.sText, part) != 0 ||
            !PostHoldsNumberWord(component.sText, instance.tSettings.sRangeItems))
            continue;
        KTStrCpyMax(component.sText, whole, sizeof component.sText);
        component.dwFlags = (component.dwFlags & ~kUnusedPart) | kUnusedWhole;
    }
    if (match.dwTypeLetter == 'R') match.dwTypeLetter = 'P';
    match.qwMatchFlags |= kVrcMatchPartial;
    return KT_OK;
}

}  // namespace

StatusCode PerformAusPostprocessing(VRCInstance *ptInstance, VRCMatch *ptMatch) {
    VRCInstance &instance = *ptInstance;
    VRCMatch &match = *ptMatch;
    if (const StatusCode status = PostDropUnnamedUnit(instance, match); status != KT_OK) return status;
    if (match.dwTypeLetter == 'R' && match.ptData != nullptr) {
        char code[kPostAncillarySize] = {};
        KTCDF_DecodeAncillaryData(instance.ptCountryData, match.ptData, code, sizeof code, 0, 0);
        if (code[0] == 'R' || code[0] == 'P')
            SetClientExtInfo(instance.tSearch.aiCloseSupp, &match.aqwInfo[kInfoCountry],
                             code[0] == 'R' ? kPostAusAncillaryR : kPostAusAncillaryP, kPostCapHigh, &match.dwConfidence);
        if (match.dwUnusedCount == 0 && match.dwPremiseSuffixCount == 0) {
            const uint32_t cap = code[0] == 'P' && instance.tSettings.bCertification != 0 ? kPostCapLow : kPostCapHigh;
            SetClientExtInfo(instance.tSearch.aiCloseSupp, &match.aqwInfo[kInfoCountry], kPostAusSecInfoUnused, cap,
                             &match.dwConfidence);
        } else {
            const StatusCode status = PostProcessSecInfo(instance, match, code[0] == 'R');
            if (status != KT_OK) return status;
        }
        if (instance.tSettings.bRetainBorderingLocality != 0) {
            const StatusCode status = PostCopyBorderingLocality(match);
            if (status != KT_OK) return status;
        }
    }
    PostCheckUnusedNumbers(instance, match);
    return KT_OK;
}

StatusCode PerformSgpPostprocessing(VRCInstance *ptInstance, VRCMatch *ptMatch) {
    VRCInstance &instance = *ptInstance;
    VRCMatch &match = *ptMatch;
    VerifySettings &settings = instance.tSettings;
    if (settings.bRetainPremises == 0 || (match.aqwInfo[kInfoCountry] & 0x1) != 0 || match.ptData == nullptr)
        return KT_OK;
    if (match.dwTypeLetter != 'R' && match.dwTypeLetter != 'Q' &&
        (match.aqwInfo[kInfoGeneric] & kPostSgpAnyTypeLetter) == 0)
        return KT_OK;
    const bool sgf = instance.dwEngineCountry == KT_ENGINE_COUNTRY_SGF;
    const PremiseRetentionState &state = settings.tRetentionState;
    bool subPremiseIn = false;
    bool sgfRetainedIn = false;
    const uint32_t subTokens = std::min(state.dwSubTokenCount, state.dwSubTokenCapacity);
    for (uint32_t k = 0; k < subTokens; ++k) {
        if (state.pdwSubTokenKinds[k] != 0) continue;
        const OLT &element = state.ptSubTokenElements[k];
        LLDTag *tag = nullptr;
        StatusCode status = PostSeekTag(*match.ptData, element, &tag);
        if (status != KT_OK)
            return _ErrorSignal(status, "VRC: Couldn't insert client parsed SGP/SGF subpremise number", 0);
        if (tag->sTagData != nullptr && tag->sTagData[0] != '\0') continue;
        PostTraceRetention(instance, "OLT {%d:%d:%d} not returned by search. Retaining value <%s>\n",
                           static_cast<int>(element.wObjectCode), static_cast<int>(element.wLevel),
                           static_cast<int>(element.wTag), state.ppsSubTokenTexts[k]);
        status = AddItemToData(match.ptData, 0, element.wObjectCode, element.wLevel, element.wTag,
                               state.ppsSubTokenTexts[k]);
        if (status != KT_OK) return _ErrorSignal(status, "VRC: Premise retention post-processing", 1);
        subPremiseIn = true;
        PostMarkComponentTaken(match, state.dwFirstToken + k);
    }
    if (state.sRetainedPremise[0] != '\0' && state.dwMatchedRule < settings.qwPremiseRetentionCount) {
        const PremiseRetentionRule &rule = settings.ptPremiseRetention[state.dwMatchedRule];
        LLDTag *tag = nullptr;
        StatusCode status = PostSeekTag(*match.ptData, rule.tElement, &tag);
        if (status != KT_OK) return _ErrorSignal(status, "VRC: Premise retention post-processing", 1);
        kt::String text = tag->sTagData != nullptr ? tag->sTagData : "";
        const kt::String retained = state.sRetainedPremise;
        if (text.empty()) {
            text = retained;
        } else if (rule.bAddLeft == 0) {
            text += (rule.bSplit != 0 ? "" : " ") + retained;
        } else {
            text = retained + (rule.bSplit != 0 ? "" : " ") + text;
        }
        if (text.size() >= kPostElementTextSize) text.resize(kPostElementTextSize - 1);
        status = AddItemToData(match.ptData, 0, rule.tElement.wObjectCode, rule.tElement.wLevel, rule.tElement.wTag,
                               text.c_str());
        if (status != KT_OK) return _ErrorSignal(status, "VRC: Premise retention post-processing", 1);
        (sgf ? sgfRetainedIn : subPremiseIn) = true;
        PostTraceRetention(instance, "Simple premise retention: retaining value <%s>\n", state.sRetainedPremise);
    }
    if (subPremiseIn)
        SetClientExtInfo(instance.tSearch.aiCloseSupp, &match.aqwInfo[kInfoCountry], kPostSgpSubPremiseIn, kPostCapHigh,
                         &match.dwConfidence);
    if (sgfRetainedIn)
        SetClientExtInfo(instance.tSearch.aiCloseSupp, &match.aqwInfo[kInfoCountry], kPostSgfRetainedIn, kPostCapHigh,
                         &match.dwConfidence);
    return KT_OK;
}

StatusCode PerformFraPostprocessing(VRCInstance *ptInstance, VRCMatch *ptMatch) {
    const VRCInstance &instance = *ptInstance;
    VRCMatch &match = *ptMatch;
    uint64_t &country = match.aqwInfo[kInfoCountry];
    constexpr uint64_t kChangedBits = kFrxInfoChanged | kFrxInfoChangedOutput;
    if (instance.tSettings.bCertification != 0 && (country & kChangedBits) != 0) {
        auto whole = [&match](uint32_t object, uint32_t level, uint32_t tag, char (&text)[kPostElementTextSize]) {
            FindInData(match.ptData, object, level, tag, KT_VRH_SUBITEM_WHOLE, text, sizeof text, 0);
        };
        char postcode[kPostElementTextSize], locality[kPostElementTextSize], street[kPostElementTextSize], box[kPostElementTextSize];
        whole(KT_OBJ_POSTCODE, 0, 0, postcode);
        whole(KT_OBJ_PLACE, 1, 0, locality);
        whole(KT_OBJ_STREET, 0, 0, street);
        whole(KT_OBJ_POBOX, 0, 0, box);
        bool downgrade = (postcode[0] == '\0' && locality[0] == '\0') ||
                         (match.dwFrxTownChecked == 0 && street[0] == '\0' && box[0] == '\0') ||
                         (match.aqwInfo[kInfoGeneric] & kPostFrxDowngradeWarnings) != 0;
        if (!downgrade && instance.tSettings.bDowngradeBlankLine1 != 0 && match.ptFormatted != nullptr) {
            const FormattedAddress &lines = *match.ptFormatted;
            downgrade = lines.dwLineCount != 0 && lines.ptLines != nullptr &&
                        (lines.ptLines[0].psText == nullptr || lines.ptLines[0].psText[0] == '\0');
        }
        if (downgrade) country = (country & ~kChangedBits) | kPostFrxInfoDowngraded;
    }
    if ((country & kChangedBits) != 0) {
        match.dwConfidence = kPostCapHigh;
    } else if ((country & kPostFrxInfoDowngraded) != 0) {
        match.dwConfidence = kPostCapLow;
    } else {
        match.dwConfidence = 0;
    }
    return KT_OK;
}

}  // namespace kt::vrc
