// Reading the tags of the matched address for the match-quality codes: a
// tag counts only when its text is not empty.
#include <string_view>

#include "overlay/client/dcp_quality.h"

namespace kt::overlay::dcp {
namespace {

bool QualityTagCounts(const LLDTag &tag, uint32_t number) {
    return tag.sTagData != nullptr && tag.sTagData[0] != '\0' && (number == kQualityAnyTag || tag.wTagNum == number);
}

const LLDTag *QualityFindTag(const LLDTag *tags, uint32_t count, uint32_t number) {
    if (tags == nullptr) return nullptr;
    for (uint32_t t = 0; t < count; ++t) {
        if (QualityTagCounts(tags[t], number)) return &tags[t];
    }
    return nullptr;
}

}  // namespace

bool QualityHasTag(const LLDLevel *level, uint32_t number) {
    return level != nullptr && QualityFindTag(level->ptTag, level->wTagCount, number) != nullptr;
}

bool QualityItemHasTag(const RangeItem *item, uint32_t number) {
    return item != nullptr && QualityFindTag(item->ptTag, item->wTagCount, number) != nullptr;
}

std::string_view QualityTagText(const LLDLevel *level, uint32_t number) {
    const LLDTag *tag = level != nullptr ? QualityFindTag(level->ptTag, level->wTagCount, number) : nullptr;
    return tag != nullptr ? std::string_view(tag->sTagData) : std::string_view();
}

}  // namespace kt::overlay::dcp
