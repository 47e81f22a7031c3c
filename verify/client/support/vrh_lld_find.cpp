// Reading an element's text out of an LLD: the element's tag, the
// alternative its match number chose and one sub-item of it, or, for an
// element that only a range node stands for, the node's tag and match text.
#include <cstring>

#include "kt_string.h"
#include "kt_vrh_lld.h"
#include "verify/client/support/vrh_lld_range.h"
#include "verify/client/support/vrh_text_chars.h"

namespace {

constexpr unsigned char kFindAlias = KT_VRH_SEP_PUBLIC_ALIAS;
constexpr unsigned char kFindAlternative = KT_VRH_SEP_ALTERNATIVE;
constexpr unsigned char kFindSubItem = KT_VRH_SEP_SUBITEM;
// Sub-items 0 to 5 copy one sub-item; above, the whole alternative.
constexpr uint32_t kFindLastSingleSubItem = 5;
// Joined range texts are cut to this many characters.
constexpr size_t kFindJoinedRoom = 256;

inline unsigned char FindByteAt(const char *p) { return static_cast<unsigned char>(*p); }

// Byte 5, byte 11 or the terminator: the end of an alternative.
inline bool FindEndsAlternative(unsigned char c) { return c == 0 || c == kFindAlias || c == kFindAlternative; }

// The caller's text buffer of size bytes: emptied at once, then filled with
// at most size-1 characters and terminated by Close.
class FindTextSink {
public:
    FindTextSink(char *out, size_t size) : out_(out), size_(out != nullptr ? size : 0) {
        if (size_ != 0) out_[0] = '\0';
    }
    void Put(char c) {
        if (used_ + 1 < size_) out_[used_++] = c;
    }
    size_t Used() const { return used_; }
    char At(size_t i) const { return out_[i]; }
    // Removes every byte 17 written so far.
    void DropSubItemSeparators() {
        size_t kept = 0;
        for (size_t i = 0; i < used_; ++i) {
            if (FindByteAt(out_ + i) != kFindSubItem) out_[kept++] = out_[i];
        }
        used_ = kept;
    }
    void Close() {
        if (size_ != 0) out_[used_] = '\0';
    }

private:
    char *out_;
    size_t size_;
    size_t used_ = 0;
};

// The first tag of the element, walking objects, levels and tags in order.
const LLDTag *FindElementTag(const LLD *lld, uint32_t object, uint32_t level, uint32_t tag) {
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        const LLDObject *obj = lld->pptObj[i];
        if (obj == nullptr || obj->wObjectCode != object) continue;
        for (uint32_t j = 0; j < obj->wLevelCount; ++j) {
            const LLDLevel *lvl = obj->pptLevel[j];
            if (lvl == nullptr || lvl->wLevelNum != level) continue;
            for (uint32_t k = 0; k < lvl->wTagCount; ++k) {
                if (lvl->ptTag[k].wTagNum == tag) return &lvl->ptTag[k];
            }
        }
    }
    return nullptr;
}

// The start of the alternative that match number m names (after the m-th
// byte 5 or 11), or with fromAlias the position after the last byte 5
// passed on the way (the start of the text when none was). A text with
// fewer separators gives its end.
const char *FindAlternativeStart(const char *text, uint32_t m, bool fromAlias) {
    const char *p = text;
    const char *afterAlias = text;
    for (uint32_t passed = 0; passed < m && *p != '\0'; ++p) {
        const unsigned char c = FindByteAt(p);
        if (c == kFindAlias) afterAlias = p + 1;
        if (c == kFindAlias || c == kFindAlternative) ++passed;
    }
    return fromAlias ? afterAlias : p;
}

// Moves past n bytes 17, stopping at the end of the alternative; false when
// the alternative ends before the n-th.
bool FindSkipSubItems(const char *&p, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) {
        while (!FindEndsAlternative(FindByteAt(p)) && FindByteAt(p) != kFindSubItem) ++p;
        if (FindByteAt(p) != kFindSubItem) return false;
        ++p;
    }
    return true;
}

int FindInTag(const LLDTag &tag, uint32_t subItem, FindTextSink &sink, uint32_t flags) {
    uint32_t m = (flags & KT_VRH_FIND_IGNORE_MATCH) != 0 ? 0 : tag.wMatchNum;
    const bool matched = m != 0 && m != KT_LLD_UNMATCHED;
    if ((flags & KT_VRH_FIND_MATCHED_ONLY) != 0 && !matched) return 0;
    if (!matched) m = 0;
    const char *p = FindAlternativeStart(tag.sTagData != nullptr ? tag.sTagData : "", m,
                                         matched && (flags & KT_VRH_FIND_FROM_ALIAS) != 0);
    if (subItem >= 1 && subItem <= 4) FindSkipSubItems(p, subItem);
    if ((flags & KT_VRH_FIND_EMPTY_FOUND) == 0 && FindEndsAlternative(FindByteAt(p))) return 0;
    const bool whole = subItem > kFindLastSingleSubItem;
    for (; !FindEndsAlternative(FindByteAt(p)); ++p) {
        if (FindByteAt(p) != kFindSubItem) {
            sink.Put(*p);
        } else if (whole) {
            sink.Put(' ');
        } else {
            break;
        }
    }
    return 1;
}

// The whole text of a range node: its tag text (inner bytes 17 as blanks),
// a blank unless a premise or PO box number meets its letter directly, and
// the match text; no byte 17 is left.
void FindWholeRangeText(const RangeItem &node, uint32_t object, FindTextSink &sink) {
    const char *tagText = kt::vrh::RangeNodeHasTag(node) ? node.ptTag[0].sTagData : nullptr;
    if (tagText != nullptr && *tagText != '\0') {
        const size_t length = std::strlen(tagText);
        for (size_t i = 0; i < length; ++i) {
            const bool inner = i != 0 && i + 1 != length;
            sink.Put(inner && FindByteAt(tagText + i) == kFindSubItem ? ' ' : tagText[i]);
        }
    }
    const char *match = node.psMatch;
    bool blank = sink.Used() != 0;
    if (blank && (object == KT_OBJ_PREMISE || object == KT_OBJ_POBOX)) {
        using kt::vrh::VrhIsDigit;
        using kt::vrh::VrhIsLetter;
        const char last = sink.At(sink.Used() - 1);
        const char first = *match;
        if ((VrhIsLetter(last) && VrhIsDigit(first)) || (VrhIsDigit(last) && VrhIsLetter(first))) blank = false;
    }
    if (blank) sink.Put(' ');
    for (const char *p = match; *p != '\0'; ++p) sink.Put(*p);
    sink.DropSubItemSeparators();
}

// The first node of the first range object that stands for the element and
// has a match text, or none.
const RangeItem *FindRangeNode(const LLD *lld, uint32_t object, uint32_t level, uint32_t tag) {
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        const LLDObject *obj = lld->pptObj[i];
        if (obj == nullptr || obj->wObjectCode != KT_OBJ_RANGE) continue;
        const RangeObject *range = kt::vrh::RangeOfObject(obj);
        if (range == nullptr) continue;
        const RangeItem &node = range->tFirst;
        if (kt::vrh::RangeNodeIs(node, object, level, tag) && node.psMatch != nullptr && *node.psMatch != '\0') {
            return &node;
        }
    }
    return nullptr;
}

}  // namespace

extern "C" KT_API int GrabSubItem(const char *psSource, uint32_t wSubItem, char *psText, size_t nSize) {
    FindTextSink sink(psText, nSize);
    if (psSource == nullptr) return 0;
    const char *p = psSource;
    if (!FindSkipSubItems(p, wSubItem)) return 0;
    for (; !FindEndsAlternative(FindByteAt(p)) && FindByteAt(p) != kFindSubItem; ++p) sink.Put(*p);
    sink.Close();
    return 1;
}

extern "C" KT_API int FindInData(const LLD *ptData, uint32_t wObject, uint32_t wLevel, uint32_t wTag,
                                 uint32_t wSubItem, char *psText, size_t nSize, uint32_t dwFlags) {
    FindTextSink sink(psText, nSize);
    if (ptData == nullptr) return 0;
    if (const LLDTag *tag = FindElementTag(ptData, wObject, wLevel, wTag); tag != nullptr) {
        const int found = FindInTag(*tag, wSubItem, sink, dwFlags);
        sink.Close();
        return found;
    }
    const RangeItem *node = FindRangeNode(ptData, wObject, wLevel, wTag);
    if (node == nullptr) return 0;
    if (wSubItem > kFindLastSingleSubItem) {
        FindWholeRangeText(*node, wObject, sink);
        sink.Close();
        return 1;
    }
    char joined[kFindJoinedRoom];
    joined[0] = '\0';
    if (kt::vrh::RangeNodeHasTag(*node) && node->ptTag[0].sTagData != nullptr) {
        KTStrCpyMax(joined, node->ptTag[0].sTagData, sizeof joined);
    }
    KTStrCatMax(joined, node->psMatch, sizeof joined);
    return GrabSubItem(joined, wSubItem, psText, nSize);
}
