// Tag matching of the drill-down glue: which tag of a record's first level,
// and which form and part of that tag's text, a key names. Tag texts hold
// alternative forms separated by 0x05, each made of parts separated by 0x0B.
#include <cstring>

#include "drilldown/sig_search_post.h"

namespace kt::sig {
namespace {

// Parts longer than this are compared over their first characters only; a
// key (at most 159 characters) cannot end together with such a part.
constexpr size_t kTagPartBuffer = 256;

enum class TagMode { kPrimary = 0, kLaterForms = 1, kLaterParts = 2 };

struct TagPart {
    const char *form = nullptr;  // start of the form holding the part
    const char *start = nullptr;
    size_t length = 0;
    uint32_t formIndex = 0;
    uint32_t partInForm = 0;
};

bool TagModeTakes(TagMode mode, const TagPart &part) {
    switch (mode) {
        case TagMode::kPrimary: return part.formIndex == 0 && part.partInForm == 0;
        case TagMode::kLaterForms: return part.formIndex > 0 && part.partInForm == 0;
        case TagMode::kLaterParts: return part.partInForm > 0;
    }
    return false;
}

bool TagPartMatches(const char *text, const TagPart &part, bool exact) {
    char candidate[kTagPartBuffer];
    const size_t length = part.length < kTagPartBuffer - 1 ? part.length : kTagPartBuffer - 1;
    std::memcpy(candidate, part.start, length);
    candidate[length] = '\0';
    uint32_t ended = 0;
    if (StringsAlike(text, candidate, &ended) != 0) return false;
    return !exact || ended == 1;
}

// Walks the parts of a tag text in order; stops at the first part that mode
// takes and that matches. *index receives the number of parts before it.
bool TagFindPart(const char *tagText, TagMode mode, const char *text, bool exact, TagPart *found, uint32_t *index) {
    TagPart part;
    part.form = tagText;
    part.start = tagText;
    uint32_t examined = 0;
    for (const char *p = tagText;; ++p) {
        if (*p != '\0' && *p != kSigFormSeparator && *p != kSigPartSeparator) continue;
        part.length = static_cast<size_t>(p - part.start);
        if (TagModeTakes(mode, part) && TagPartMatches(text, part, exact)) {
            *found = part;
            *index = examined;
            return true;
        }
        if (*p == '\0') return false;
        ++examined;
        if (*p == kSigFormSeparator) {
            ++part.formIndex;
            part.partInForm = 0;
            part.form = p + 1;
        } else {
            ++part.partInForm;
        }
        part.start = p + 1;
    }
}

}  // namespace

uint32_t MatchTags(LLD *lld, const char *text, bool exact, SigTagMatch *match) {
    *match = SigTagMatch{};
    match->formStart = text;
    if (lld == nullptr || lld->wObjCount == 0 || lld->pptObj == nullptr || lld->pptObj[0] == nullptr) return 0;
    const LLDObject *object = lld->pptObj[0];
    if (object->wObjectCode == KT_OBJ_POBOX || object->wLevelCount == 0 || object->pptLevel == nullptr ||
        object->pptLevel[0] == nullptr) {
        return 0;
    }
    LLDLevel *level = object->pptLevel[0];
    if (level->wTagCount == 0 || level->ptTag == nullptr) return 0;
    for (TagMode mode : {TagMode::kPrimary, TagMode::kLaterForms, TagMode::kLaterParts}) {
        for (uint32_t t = 0; t < level->wTagCount; ++t) {
            LLDTag &tag = level->ptTag[t];
            if (tag.sTagData == nullptr) continue;
            TagPart part;
            uint32_t number = 0;
            if (!TagFindPart(tag.sTagData, mode, text, exact, &part, &number)) continue;
            tag.wMatchNum = number;
            match->found = true;
            match->formStart = part.form;
            match->tag = tag.wTagNum;
            match->alternativeForm = part.formIndex > 0;
            match->laterPart = part.partInForm > 0;
            match->postcodeAlternative = object->wObjectCode == KT_OBJ_POSTCODE && match->alternativeForm &&
                                         tag.sTagData[0] != kSigFormSeparator &&
                                         tag.sTagData[0] != kSigPartSeparator;
            return number;
        }
    }
    return 0;
}

}  // namespace kt::sig
