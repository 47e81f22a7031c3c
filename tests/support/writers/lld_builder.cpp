// Hand-built LLD records for tests: every piece from _AllocFixed.
#include "support/writers/lld_builder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sstream>

#include "kt_memory.h"

namespace kt::test {
namespace {

// Assembles LLD records in memory for tests and turns finished records into packed bytes or a
// readable text for comparison. LLDBuilder owns one record; Object, Level, Range and Item each
// attach a zero-filled piece to it and return a handle holding a plain pointer to that piece, so a
// handle ends with the piece it points to. Ownership leaves the builder only through Build, and
// what is left is destroyed with the builder. Setters that replace an allocated part first free
// the old one and clear its field, so that an exception leaves a record that can still be
// destroyed.
constexpr uint32_t kObjectRoom = 12;
constexpr uint32_t kLevelRoom = 5;

// Callers rely on the zero fill: null pointers and zero counts are what Append, AddTag and the
// setters take as "nothing attached yet". T must be a plain struct, since no constructor runs.
template <typename T>
T *Zeroed(uint64_t count = 1) {
    void *block = _AllocFixed(KT_ALLOC_ZERO, count * sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T *>(block);
}

// The terminator is added here because a string_view need not have one. An empty text gives an
// allocated one-byte string, not null; NewTextOrNone is the variant that gives null.
char *NewText(std::string_view text) {
    auto *copy = static_cast<char *>(_AllocFixed(0, text.size() + 1));
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

char *NewTextOrNone(std::string_view text) { return text.empty() ? nullptr : NewText(text); }

// Appends to a pointer array of count entries in room slots, doubling the
// slots when full (initial room slots for an empty array).
template <typename T>
void Append(T **&array, uint32_t &count, uint32_t &room, uint32_t initialRoom, T *element) {
    // With initialRoom 5, the first element allocates 5 slots, the sixth grows them to 10 and the
    // eleventh to 20. The null case is separate because doubling a room of 0 would stay 0.
    if (array == nullptr || count == room) {
        const uint32_t wanted = array == nullptr ? std::max(initialRoom, count + 1) : room * 2;
        void *grown = _ReAllocFixed(array, KT_ALLOC_ZERO, uint64_t{wanted} * sizeof(T *));
        // Checked before array and room are assigned, so all three of the caller's fields keep
        // their old values when this throws.
        if (grown == nullptr) throw std::bad_alloc();
        array = static_cast<T **>(grown);
        room = wanted;
    }
    array[count++] = element;
}

// Tag arrays have no room field, so each call grows the array by exactly one entry. Growing may
// move the array, so don't keep a pointer to an earlier tag across calls. The text is copied
// first; if growing then fails, only that copy has to be freed and count is still right.
void AddTag(LLDTag *&tags, uint32_t &count, uint32_t number, std::string_view text, uint32_t matchNum) {
    char *copy = NewText(text);
    void *grown = _ReAllocFixed(tags, 0, (uint64_t{count} + 1) * sizeof(LLDTag));
    if (grown == nullptr) {
        KTFreeFixed(copy);
        throw std::bad_alloc();
    }
    tags = static_cast<LLDTag *>(grown);
    tags[count++] = LLDTag{number, matchNum, copy};
}

// Range and Next both call this, so the item embedded in a range object and the chained ones start
// out alike.
void InitItem(RangeItem *item) { item->wPsMatchMax = 0xffff; }

}  // namespace

// Writes the same three fields as Letter, so the later of the two calls decides what the item is.
ItemBuilder &ItemBuilder::Numeric(uint64_t first, uint8_t digits) {
    item_->bIsNumeric = 1;
    item_->dwNum = first;
    item_->bySize = digits;
    return *this;
}

ItemBuilder &ItemBuilder::Letter(char first) {
    item_->bIsNumeric = 0;
    // The cast keeps character codes above 127 positive: '\xC9' is stored as 201, where a signed
    // char would widen to a huge 64-bit number. 'C' is stored as 67.
    item_->dwNum = static_cast<uint8_t>(first);
    item_->bySize = 0;
    return *this;
}

ItemBuilder &ItemBuilder::Step(uint64_t step) {
    item_->dwStep = step;
    return *this;
}

ItemBuilder &ItemBuilder::IxType(uint8_t type) {
    item_->byIxType = type;
    return *this;
}

ItemBuilder &ItemBuilder::Element(uint32_t objType, uint32_t levelNum, uint32_t tagNumber) {
    item_->wObjType = objType;
    item_->wLevelNum = levelNum;
    item_->wTagNumber = tagNumber;
    return *this;
}

ItemBuilder &ItemBuilder::Tag(uint32_t number, std::string_view text, uint32_t matchNum) {
    AddTag(item_->ptTag, item_->wTagCount, number, text, matchNum);
    return *this;
}

ItemBuilder &ItemBuilder::Fractions(uint32_t startNum, uint32_t startDen, uint32_t endNum, uint32_t endDen) {
    item_->wStartNumerator = startNum;
    item_->wStartDenominator = startDen;
    item_->wEndNumerator = endNum;
    item_->wEndDenominator = endDen;
    return *this;
}

// Both old texts are freed and cleared before either copy is made. If a copy throws, the item
// holds null instead of a freed pointer that destroying the record would free again. For the same
// reason, start and end must not point into the item's current suffixes.
ItemBuilder &ItemBuilder::Suffixes(std::string_view start, std::string_view end) {
    KTFreeFixed(item_->psStartSuffix);
    item_->psStartSuffix = nullptr;
    KTFreeFixed(item_->psEndSuffix);
    item_->psEndSuffix = nullptr;
    item_->psStartSuffix = NewTextOrNone(start);
    item_->psEndSuffix = NewTextOrNone(end);
    return *this;
}

// Replaces text and limit together: a second call without maxChars puts the limit back to 0xffff.
// The text must not come from the item's current psMatch, which is freed first.
ItemBuilder &ItemBuilder::Match(std::string_view text, uint32_t maxChars) {
    KTFreeFixed(item_->psMatch);
    item_->psMatch = nullptr;
    item_->psMatch = NewTextOrNone(text);
    item_->wPsMatchMax = maxChars;
    return *this;
}

// Inserts directly behind this item and takes over its successor. Calling it twice on the same
// handle A therefore gives the chain A, second, first; to build in order, call it on the handle
// returned last.
ItemBuilder ItemBuilder::Next() {
    RangeItem *item = Zeroed<RangeItem>();
    InitItem(item);
    item->ptNext = item_->ptNext;
    item_->ptNext = item;
    return ItemBuilder(item);
}

// The flag lives in the handle, not in the range. Keep using one RangeBuilder: a copy taken before
// the first call would hand out the embedded item a second time.
ItemBuilder RangeBuilder::Item() {
    if (!firstTaken_) {
        firstTaken_ = true;
        return ItemBuilder(&range_->tFirst);
    }
    // Walks the chain on each call instead of remembering the end, so items inserted through
    // ItemBuilder::Next are passed over too.
    RangeItem *last = &range_->tFirst;
    while (last->ptNext != nullptr) last = last->ptNext;
    return ItemBuilder(last).Next();
}

LevelBuilder &LevelBuilder::Tag(uint32_t number, std::string_view text, uint32_t matchNum) {
    AddTag(level_->ptTag, level_->wTagCount, number, text, matchNum);
    return *this;
}

LevelBuilder &LevelBuilder::Flags(uint32_t flags) {
    level_->wAdsFlags = flags;
    return *this;
}

LevelBuilder &LevelBuilder::Ancillary(std::string_view bytes) {
    KTFreeFixed(level_->pbyAncillary);
    level_->pbyAncillary = nullptr;
    // The length stays 0 until the bytes are in place, so a failed allocation leaves a level
    // without ancillary data rather than a length with no buffer.
    level_->dwAncLength = 0;
    if (bytes.empty()) return *this;
    level_->pbyAncillary = static_cast<uint8_t *>(_AllocFixed(0, bytes.size()));
    if (level_->pbyAncillary == nullptr) throw std::bad_alloc();
    std::memcpy(level_->pbyAncillary, bytes.data(), bytes.size());
    level_->dwAncLength = bytes.size();
    return *this;
}

LevelBuilder &LevelBuilder::Merged(uint64_t ovlPos, uint64_t rangeOffset, uint64_t ovlPos2) {
    level_->dwMergedOvlPos = ovlPos;
    level_->dwMergedRangeOffset = rangeOffset;
    level_->dwMergedOvlPos2 = ovlPos2;
    return *this;
}

// Destroys the previous range, so RangeBuilder and ItemBuilder handles to it must not be used
// afterwards. The count is stored as given and not compared with the items: RichSampleLLD passes 2
// and then adds three.
RangeBuilder LevelBuilder::Range(uint64_t type, uint64_t count, bool isChildI) {
    KTLL2_DestroyRangeObject(level_->ptRange);
    level_->ptRange = nullptr;
    RangeObject *range = Zeroed<RangeObject>();
    InitItem(&range->tFirst);
    range->dwType = type;
    range->dwCount = count;
    range->bIsChildI = isChildI ? 1 : 0;
    level_->ptRange = range;
    return RangeBuilder(range);
}

// Levels stay in call order and a repeated level number is not looked for, so two calls with the
// same number give two levels.
LevelBuilder ObjectBuilder::Level(uint32_t levelNum, uint64_t pos) {
    LLDLevel *level = Zeroed<LLDLevel>();
    level->wLevelNum = levelNum;
    level->dwPos = pos;
    level->dwMergedOvlPos = KT_LLD_NONE;
    level->dwMergedRangeOffset = KT_LLD_NONE;
    level->dwMergedOvlPos2 = KT_LLD_NONE;
    try {
        // Until Append has stored the pointer, nothing else owns the level. It has no parts of its
        // own yet, so freeing the one block is enough.
        Append(object_->pptLevel, object_->wLevelCount, object_->wLevelRoom, kLevelRoom, level);
    } catch (...) {
        KTFreeFixed(level);
        throw;
    }
    return LevelBuilder(level);
}

// The id is cut to one byte less than its field, so the zero fill always leaves a terminator. The
// cut copy is kept because Build needs it for the next record.
LLDBuilder::LLDBuilder(std::string_view dataId) : dataId_(dataId.substr(0, KT_LLD_DATA_ID_SIZE - 1)) {
    lld_ = Zeroed<LLD>();
    std::memcpy(lld_->sDataId, dataId_.data(), dataId_.size());
}

LLDBuilder::~LLDBuilder() { KTLL2_DestroyData(&lld_); }

// When NewObject has made several objects with one code, the earliest is returned; the others are
// reached through the handles NewObject gave.
ObjectBuilder LLDBuilder::Object(uint32_t code) {
    for (uint32_t i = 0; i < lld_->wObjCount; ++i) {
        if (lld_->pptObj[i]->wObjectCode == code) return ObjectBuilder(lld_->pptObj[i]);
    }
    return NewObject(code);
}

ObjectBuilder LLDBuilder::NewObject(uint32_t code) {
    LLDObject *object = Zeroed<LLDObject>();
    object->wObjectCode = code;
    try {
        Append(lld_->pptObj, lld_->wObjCount, lld_->wObjRoom, kObjectRoom, object);
    } catch (...) {
        KTFreeFixed(object);
        throw;
    }
    return ObjectBuilder(object);
}

LLDPtr LLDBuilder::Build() {
    // Allocated before the current record is given away: if this throws, the builder still owns
    // its record. Handles taken earlier go on pointing into the record that is returned, not into
    // the new one.
    LLD *next = Zeroed<LLD>();
    std::memcpy(next->sDataId, dataId_.data(), dataId_.size());
    LLDPtr built(lld_);
    lld_ = next;
    return built;
}

namespace {

void DescribeTags(std::ostringstream &out, const char *indent, const LLDTag *tags, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        out << indent << "tag " << tags[i].wTagNum << " match " << tags[i].wMatchNum << " \"";
        if (tags[i].sTagData == nullptr) {
            out << "<none>\"\n";
            continue;
        }
        for (const char *p = tags[i].sTagData; *p != '\0'; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (c < 32 || c >= 127) {
                // std::hex stays set on a stream, so without the switch back the later numbers
                // would print in hex too.
                out << "\\x" << std::hex << int{c} << std::dec;
            } else {
                out << *p;
            }
        }
        out << "\"\n";
    }
}

// Streaming a null char pointer is undefined, hence the substitute text.
const char *OrNone(const char *text) { return text != nullptr ? text : "<none>"; }

void DescribeItem(std::ostringstream &out, const RangeItem &item) {
    // The int conversions make the 8-bit fields print as numbers; a uint8_t would be streamed as a
    // character.
    out << "      item step " << item.dwStep << " ix " << int{item.byIxType} << (item.bIsNumeric ? " num " : " letter ")
        << item.dwNum << " size " << int{item.bySize} << " element " << item.wObjType << "/" << item.wLevelNum << "/"
        << item.wTagNumber << " fractions " << item.wStartNumerator << "/" << item.wStartDenominator << "-"
        << item.wEndNumerator << "/" << item.wEndDenominator << " match " << OrNone(item.psMatch) << " suffixes "
        << OrNone(item.psStartSuffix) << "-" << OrNone(item.psEndSuffix) << "\n";
    DescribeTags(out, "        ", item.ptTag, item.wTagCount);
}

void DescribeLevel(std::ostringstream &out, const LLDLevel &level) {
    out << "  level " << level.wLevelNum << " pos " << level.dwPos << " flags 0x" << std::hex << level.wAdsFlags
        << std::dec << " merged " << level.dwMergedOvlPos << " " << level.dwMergedRangeOffset << " "
        << level.dwMergedOvlPos2 << " ancillary";
    for (uint64_t i = 0; i < level.dwAncLength; ++i) out << " " << int{level.pbyAncillary[i]};
    out << "\n";
    DescribeTags(out, "    ", level.ptTag, level.wTagCount);
    if (level.ptRange == nullptr) return;
    out << "    range type " << level.ptRange->dwType << " childI " << level.ptRange->bIsChildI << " count "
        << level.ptRange->dwCount << "\n";
    // Starts at the item embedded in the range, so a range prints at least one item line even if
    // Item was never called.
    for (const RangeItem *item = &level.ptRange->tFirst; item != nullptr; item = item->ptNext) DescribeItem(out, *item);
}

}  // namespace

LLDPtr RichSampleLLD() {
    LLDBuilder b("RICHADS");
    auto street = b.Object(KT_OBJ_STREET);
    // Level 1 is added before level 0, so stored order and numeric order differ. The ancillary
    // bytes need the explicit length 3, as the zero in the middle would otherwise end the view.
    street.Level(1, 5000)
        .Tag(0, "HIGH\x05STREET", 1)
        .Tag(3, "HIGH\x11ST")
        .Flags(0x1001)
        .Ancillary(std::string_view("\x01\x00\x02", 3));
    street.Level(0, 4000).Tag(0, "NORTH").Merged(70000, 3, 80000).Flags(KT_LLD_FLAG_DTS_LEAF | 0x2);
    // 300 ancillary bytes are more than an 8-bit length could express.
    b.Object(KT_OBJ_PLACE).Level(0, 100).Tag(0, "TOWN\x0bUPON\x05SEA").Ancillary(std::string(300, '\x7f'));
    auto range = b.Object(KT_OBJ_RANGE).Level(0, 6000).Flags(KT_LLD_FLAG_ADS_LEAF).Range(1, 2);
    range.Item()
        .Numeric(12, 3)
        .Step(2)
        .IxType(1)
        .Element(KT_OBJ_STREET, 1, 4)
        .Fractions(1, 2, 3, 4)
        .Tag(1, "FLATS", 0)
        .Tag(2, "")
        .Match("12")
        .Suffixes("A", "D");
    range.Item().Letter('C').Step(1).Element(KT_OBJ_PREMISE, 2).Suffixes("", "Z");
    // 0xfffffff0 is 4294967280, ten digits and close to the top of the 32-bit range.
    range.Item().Numeric(0xfffffff0u, 10).Match("4294967280").Tag(9, "LAST");
    b.Object(KT_OBJ_PREMISE).Level(0, 7000);
    return b.Build();
}

// Any status other than KT_OK is reported as std::bad_alloc. The buffer comes from PackLLDToString
// and is freed before that throw, so a failed call releases it as well.
std::vector<uint8_t> PackedBytes(const LLD *lld, uint64_t mask) {
    uint8_t *buffer = nullptr;
    uint64_t used = 0;
    const StatusCode status = PackLLDToString(&buffer, 0, &used, lld, mask);
    std::vector<uint8_t> bytes;
    if (status == KT_OK) bytes.assign(buffer, buffer + used);
    KTFreeFixed(buffer);
    if (status != KT_OK) throw std::bad_alloc();
    return bytes;
}

std::string Describe(const LLD *lld) {
    if (lld == nullptr) return "<none>\n";
    std::ostringstream out;
    // strnlen keeps the read inside the field even when an id fills it without a terminator.
    out << "id \"" << std::string(lld->sDataId, strnlen(lld->sDataId, KT_LLD_DATA_ID_SIZE)) << "\"\n";
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        const LLDObject *object = lld->pptObj[i];
        out << "object " << object->wObjectCode << "\n";
        for (uint32_t j = 0; j < object->wLevelCount; ++j) DescribeLevel(out, *object->pptLevel[j]);
    }
    return out.str();
}

}  // namespace kt::test
