// Loading the example addresses: entry 0 the blank address, then one entry
// per key ExampleAddress1, 2, ... whose continuation lines ("S11:High
// Street") are the elements of the address.
#include <cstdio>
#include <cstring>

#include "countrydata/cdf_ancillary.h"
#include "countrydata/cdf_lookup.h"
#include "countrydata/push/cdf_push.h"
#include "countrydata/model/cdf_specifier.h"
#include "datastore/lld/lld_build.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::cdf {
namespace {

constexpr size_t kExampleLineSize = 128;  // at most 127 characters a line
constexpr size_t kKeyNameSize = 48;
constexpr uint32_t kAncillaryObject = 12;
constexpr char kAncillarySeparator = '\x01';
constexpr char kSubItemSeparator = '\x11';
constexpr const char *kBlankDescription = "A blank address";

StatusCode NoMemory(const char *text) { return _ErrorSignal(KT_ERR_NO_MEMORY, text, 1); }

// The failure texts of appending one entry: the array, the record, the
// description.
struct EntryTexts {
    const char *array;
    const char *address;
    const char *description;
};
constexpr EntryTexts kBlankEntryTexts = {"Unable to allocate example address", "Unable to create example address data",
                                         "Unable to create example address text"};
constexpr EntryTexts kEntryTexts = {"Couldn't extend example area", "Couldn't create example data pointer",
                                    "Couldn't create example text"};

// Appends an entry with an empty address record and the description.
StatusCode AppendExample(PushBlock &block, const char *description, const EntryTexts &texts) {
    const uint64_t count = uint64_t{block.dwExampleCount} + 1;
    if (count > UINT32_MAX) return NoMemory(texts.array);
    void *grown = _ReAllocFixed(block.ptExamples, 0, count * sizeof(ExampleAddress));
    if (grown == nullptr) return NoMemory(texts.array);
    block.ptExamples = static_cast<ExampleAddress *>(grown);
    auto *address = static_cast<LLD *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLD)));
    if (address == nullptr) return NoMemory(texts.address);
    auto *text = static_cast<char *>(KTStoreFixed(description, std::strlen(description) + 1));
    if (text == nullptr) {
        DestroyExampleAddress(address);
        return NoMemory(texts.description);
    }
    block.ptExamples[block.dwExampleCount++] = ExampleAddress{address, text};
    return KT_OK;
}

// The ancillary values of one example, joined by bytes 0x01.
class AncillaryText {
public:
    AncillaryText() = default;
    ~AncillaryText() { KTFreeFixed(text_); }
    AncillaryText(const AncillaryText &) = delete;
    AncillaryText &operator=(const AncillaryText &) = delete;

    bool empty() const { return length_ == 0; }
    const char *text() const { return text_; }
    uint64_t length() const { return length_; }

    StatusCode Append(const char *value) {
        const size_t add = std::strlen(value);
        const uint64_t length = length_ + (length_ != 0 ? 1 : 0) + add;
        void *grown = _ReAllocFixed(text_, 0, length + 1);
        if (grown == nullptr) return NoMemory("Couldn't reallocate example text");
        text_ = static_cast<char *>(grown);
        if (length_ != 0) text_[length_++] = kAncillarySeparator;
        std::memcpy(text_ + length_, value, add + 1);
        length_ = length;
        return KT_OK;
    }

private:
    char *text_ = nullptr;
    uint64_t length_ = 0;
};

// Where an element is, or would be appended: each index is its array's
// count when the part is missing (for PopulateItem).
struct ElementPlace {
    uint32_t object;
    uint32_t level;
    uint32_t tag;
    LLDTag *found;  // the element's tag when it exists
};

ElementPlace FindElement(const LLD *address, uint32_t object, uint32_t level, uint32_t item) {
    ElementPlace place{address->wObjCount, 0, 0, nullptr};
    for (uint32_t o = 0; o < address->wObjCount; ++o) {
        if (address->pptObj[o]->wObjectCode != object) continue;
        const LLDObject *obj = address->pptObj[o];
        place.object = o;
        place.level = obj->wLevelCount;
        for (uint32_t l = 0; l < obj->wLevelCount; ++l) {
            if (obj->pptLevel[l]->wLevelNum != level) continue;
            const LLDLevel *lvl = obj->pptLevel[l];
            place.level = l;
            place.tag = lvl->wTagCount;
            for (uint32_t t = 0; t < lvl->wTagCount; ++t) {
                if (lvl->ptTag[t].wTagNum != item) continue;
                place.tag = t;
                place.found = &lvl->ptTag[t];
                break;
            }
            break;
        }
        break;
    }
    return place;
}

// Writes value as sub-item sub of the tag's text: the text is kept up to
// and including its sub-th byte 0x11 (missing ones are added) and the
// value replaces the rest.
StatusCode WriteSubItem(LLDTag *tag, uint32_t sub, const char *value) {
    const char *old = tag->sTagData != nullptr ? tag->sTagData : "";
    size_t keep = 0;
    uint32_t passed = 0;
    for (; passed < sub; ++passed) {
        const char *separator = std::strchr(old + keep, kSubItemSeparator);
        if (separator == nullptr) break;
        keep = static_cast<size_t>(separator - old) + 1;
    }
    if (passed < sub) keep = std::strlen(old);
    const uint32_t missing = sub - passed;
    const size_t add = std::strlen(value);
    auto *text = static_cast<char *>(_AllocFixed(0, uint64_t{keep} + missing + add + 1));
    if (text == nullptr) return NoMemory("Couldn't reallocate example text");
    std::memcpy(text, old, keep);
    std::memset(text + keep, kSubItemSeparator, missing);
    std::memcpy(text + keep + missing, value, add + 1);
    KTFreeFixed(tag->sTagData);
    tag->sTagData = text;
    return KT_OK;
}

// One continuation line "specifier:value". Lines without ':' and lines
// whose specifier does not name an object, level and item are passed over
// (object A, ancillary data, needs no level and item).
StatusCode AddElementLine(LLD *address, const char *line, AncillaryText &ancillary) {
    const char *colon = std::strchr(line, ':');
    if (colon == nullptr) return KT_OK;
    const char *value = colon + 1;
    uint32_t object = kNone, level = kNone, item = kNone, sub = kNone;
    ParseSpecifier(line, &object, &level, &item, &sub, nullptr);
    if (object == kNone) return KT_OK;
    if (object == kAncillaryObject) return ancillary.Append(value);
    if (level == kNone || item == kNone) return KT_OK;

    ElementPlace place = FindElement(address, object, level, item);
    if (place.found != nullptr && sub != kNone) return WriteSubItem(place.found, sub, value);
    char *previous = nullptr;
    int pushed = 0;
    const StatusCode status =
        PopulateItem(address, value, place.object, &place.level, &place.tag, &previous, &pushed, object, level, item, sub);
    KTFreeFixed(previous);
    return status;
}

// Encodes the ancillary text through the country's plugin into the first
// level of the first object of the address; an address without elements
// gets an ancillary object (A) with a level 0 to carry the bytes.
StatusCode AttachAncillary(const CountryData *cd, LLD *address, const AncillaryText &ancillary) {
    const uint64_t size = ancillary.length();
    auto *bytes = static_cast<uint8_t *>(KTStoreFixed(ancillary.text(), size));
    if (bytes == nullptr) return NoMemory("Couldn't allocate ancillary data");
    uint64_t length = size;
    ParseAncillaryText(cd, ancillary.text(), bytes, size, &length);

    LLDObject *object = address->wObjCount != 0 ? address->pptObj[0] : nullptr;
    StatusCode status = KT_OK;
    if (object == nullptr) {
        status = kt::store::AppendObject(address, kAncillaryObject, &object, "Couldn't allocate ancillary data",
                                         "Couldn't allocate ancillary data");
    }
    LLDLevel *level = status == KT_OK && object->wLevelCount != 0 ? object->pptLevel[0] : nullptr;
    if (status == KT_OK && level == nullptr) {
        status = kt::store::AppendLevel(object, 0, &level, "Couldn't allocate ancillary data",
                                        "Couldn't allocate ancillary data");
    }
    if (status != KT_OK || length == 0) {
        KTFreeFixed(bytes);
        return status;
    }
    KTFreeFixed(level->pbyAncillary);
    level->pbyAncillary = bytes;
    level->dwAncLength = length;
    return KT_OK;
}

// Example n: its elements from the continuation lines of the key just
// read, its ancillary data, and its description from the key
// ExampleAddressDescription n + 1 when there is one.
StatusCode LoadExample(CountryData *cd, HINI cdf, const char *section, uint32_t n, ExampleAddress &example) {
    AncillaryText ancillary;
    char line[kExampleLineSize];
    StatusCode status = KT_OK;
    while (status == KT_OK && KTIniGetNextEx(cdf, line, sizeof line) != 0) {
        status = AddElementLine(example.ptAddress, line, ancillary);
    }
    if (status == KT_OK && !ancillary.empty()) status = AttachAncillary(cd, example.ptAddress, ancillary);
    if (status != KT_OK) return status;

    char key[kKeyNameSize];
    std::snprintf(key, sizeof key, "ExampleAddressDescription%lu", static_cast<unsigned long>(n) + 1);
    if (GetCDFStr(cd, cdf, section, key, "", line, sizeof line, KT_CDF_LOOKUP_LANGUAGES) == 0) return KT_OK;
    auto *text = static_cast<char *>(KTStoreFixed(line, std::strlen(line) + 1));
    if (text == nullptr) return NoMemory(kEntryTexts.description);
    KTFreeFixed(example.psDescription);
    example.psDescription = text;
    return KT_OK;
}

}  // namespace

StatusCode AddBlankExample(CountryData *cd) { return AppendExample(cd->tPush, kBlankDescription, kBlankEntryTexts); }

StatusCode LoadExampleAddresses(CountryData *cd, HINI cdf, const char *section) {
    PushBlock &block = cd->tPush;
    StatusCode status = AddBlankExample(cd);
    char key[kKeyNameSize];
    char value[kExampleLineSize];
    for (uint32_t n = 1; status == KT_OK && n < UINT32_MAX; ++n) {
        std::snprintf(key, sizeof key, "ExampleAddress%lu", static_cast<unsigned long>(n));
        if (GetCDFStr(cd, cdf, section, key, "", value, sizeof value, 0) == 0 || value[0] == '\0') break;
        status = AppendExample(block, value, kEntryTexts);
        if (status == KT_OK) status = LoadExample(cd, cdf, section, n, block.ptExamples[block.dwExampleCount - 1]);
    }
    return status;
}

}  // namespace kt::cdf
