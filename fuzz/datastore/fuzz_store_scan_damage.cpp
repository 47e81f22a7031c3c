// Runs the store's scans over a small data set whose tree and dictionary
// files are both damaged by the input: the callback scan (request code 8)
// and the match scan (code 13) walk the tree from the root or from an
// object the input chooses, reading tags through the damaged dictionary.
// Every request must end with a status; every match delivery must hold at
// most the 32 items of its array; nothing is left allocated or open.
//
// Made once per process: the tree and dictionary images of the set below
// (support/writers/tree_writer.h, support/writers/dictionary_writer.h) and a temporary
// directory (removed at exit) where each input writes its damaged copies
// as gbr.dts and gbr.tpx. Each input opens its own instance and closes it,
// so that the shared images of the set are made again from its files.
//   root
//     place LONDON
//       street HIGH: premises 10, 12 and 10-20, organisation ACME with
//                    premise 1, range FLAT 1 (5 members) with its premise
//       street ELM ROAD: premise 3, PO box 7 BOX
//
// Input: byte 0 the open options (whole tree, object cache depth,
// dictionary mode); byte 1 the number of changes (at most
// kDamageMaxChanges), each a selector byte (file; set, xor or cut), a u16
// offset and a value; then scans, each a kind byte and its arguments (see
// RunScan), at most kDamageMaxScans of them.
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "fuzz/fuzz_temp_dir.h"
#include "kt_general.h"
#include "kt_lld.h"
#include "kt_match.h"
#include "kt_store.h"
#include "kt_string.h"
#include "support/writers/dictionary_writer.h"
#include "support/writers/tree_writer.h"

namespace fuzz_store_scan_damage {

using kt::fuzz::Check;

constexpr size_t kDamageMaxChanges = 24;
constexpr size_t kDamageMaxScans = 6;
constexpr uint32_t kDamageMatchItems = 32;

char gDamageDirectory[kt::fuzz::kTempPatternSize];
bool gDamageDirectoryMade = false;
std::vector<uint8_t> gDamageTree, gDamageDictionary;
// Positions of the set's objects, for scans that start below the root.
std::vector<uint64_t> gDamagePositions;

const char *const kDamageTexts[] = {"HIGH", "LONDON", "10", "12", "ELM ROAD", "ELM", "ROAD", "ACME", "1",
                                    "FLAT 1", "FLAT 3", "3", "7", "BOX", "10-20", "15", "", "H", "ZZZ"};
constexpr size_t kDamageTextCount = sizeof kDamageTexts / sizeof kDamageTexts[0];

int DamageRemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
    std::remove(path);
    return 0;
}

void DamageEnd() {
    if (gDamageDirectoryMade) nftw(gDamageDirectory, &DamageRemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    gDamageDirectoryMade = false;
}

bool DamageBuildSet() {
    kt::test::DictionaryWriter dictionary;
    kt::test::TreeWriter tree(dictionary);
    using Node = kt::test::TreeWriter::Node;
    const Node london = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    const Node high = london.Child(KT_OBJ_STREET).Tag(0, {"HIGH"});
    const Node ten = high.Child(KT_OBJ_PREMISE).Tag(0, {"10"});
    const Node twelve = high.Child(KT_OBJ_PREMISE).Tag(0, {"12"});
    const Node span = high.Child(KT_OBJ_PREMISE).Tag(0, {"10-20"});
    kt::test::RangeContents flats;
    flats.memberCount = 5;
    kt::test::RangeItemContents item;
    item.start = tree.Word("FLAT 1");
    item.stepCode = 1;
    flats.items.push_back(item);
    const Node range = high.Child(KT_OBJ_RANGE).Range(flats);
    const Node flat = range.Child(KT_OBJ_PREMISE).EmptyTag(0);
    const Node acme = high.Child(KT_OBJ_ORGANISATION).Tag(0, {"ACME"});
    const Node one = acme.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
    const Node elm = london.Child(KT_OBJ_STREET).Tag(0, {"ELM", "ROAD"});
    const Node three = elm.Child(KT_OBJ_PREMISE).Tag(0, {"3"});
    const Node box = elm.PoBox(7, "BOX");
    gDamageTree = tree.Build();
    gDamageDictionary = dictionary.Build();
    for (const Node &node : {london, high, ten, twelve, span, range, flat, acme, one, elm, three, box}) {
        gDamagePositions.push_back(node.Position());
    }
    return !gDamageTree.empty() && !gDamageDictionary.empty();
}

bool DamageWrite(const std::string &name, const std::vector<uint8_t> &bytes) {
    const std::string path = std::string(gDamageDirectory) + "/" + name;
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// The bytes of one input, read from the front; past the end every read
// gives 0.
class DamageInput {
public:
    DamageInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t U16() {
        const uint16_t low = Byte();
        return static_cast<uint16_t>(low | Byte() << 8);
    }
    // A text of the table, or up to 31 bytes of the input (to its first NUL).
    std::string Text() {
        const uint8_t b = Byte();
        if (b < 0xe0) return kDamageTexts[b % kDamageTextCount];
        size_t length = b - 0xe0u;
        if (at_ >= size_) return {};
        if (length > size_ - at_) length = size_ - at_;
        std::string text(reinterpret_cast<const char *>(data_ + at_), length);
        at_ += length;
        return text.c_str();
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// Applies one change to the image: sets or xors the byte at the offset
// (taken modulo the size), or cuts the image there.
void DamageChange(std::vector<uint8_t> &image, uint8_t selector, uint16_t offset, uint8_t value) {
    if (image.empty()) return;
    const size_t at = offset % image.size();
    switch ((selector >> 1) % 4) {
    case 0: image[at] = value; break;
    case 1: image[at] ^= value; break;
    case 2: image[at] = static_cast<uint8_t>(image[at] + (value % 2 == 0 ? 1 : -1)); break;
    default:
        // Cut rarely, so that most inputs keep the tail blocks the open reads.
        if (value < 0x10) image.resize(at);
        break;
    }
}

struct DamageSeen {
    uint64_t hits = 0;
    uint64_t matches = 0;
    uint64_t ends = 0;
    uint64_t matchCalls = 0;
    uint8_t answer = 0;  // chooses what the match function answers
};

StatusCode DamageOnHit(void *user, LLD *lld, void *, int) {
    Check(lld != nullptr);
    ++static_cast<DamageSeen *>(user)->hits;
    return KT_OK;
}

StatusCode DamageOnEnd(void *user, uint64_t, uint64_t) {
    ++static_cast<DamageSeen *>(user)->ends;
    return KT_OK;
}

StatusCode DamageOnMatch(void *user, MatchItem *items, uint32_t count, const char *, int, LLD *lld) {
    Check(items != nullptr && lld != nullptr && count <= kDamageMatchItems);
    ++static_cast<DamageSeen *>(user)->matches;
    return KT_OK;
}

// Compares without regard to case; part 2 (an empty number part) fits
// when the input says so. The data text must be terminated.
StatusCode DamageMatchFn(void *user, uint32_t part, uint32_t, const char *search, const char *data, int *result,
                         void **userPointer) {
    auto *seen = static_cast<DamageSeen *>(user);
    ++seen->matchCalls;
    Check(result != nullptr && search != nullptr && data != nullptr);
    const bool fits = part == 2 ? (seen->answer & 1u) != 0 : _StrICmp(search, data) == 0;
    *result = fits ? 1 : 0;
    *userPointer = seen;
    return KT_OK;
}

LL2Request DamageRequest(uint32_t code, void *instance, uint32_t version = 5) {
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwVersion = version;
    request.dwFunction = code;
    request.pvInstance = instance;
    return request;
}

// A start position: the root, an object of the set, or any u16.
uint64_t DamageStart(DamageInput &input) {
    const uint8_t b = input.Byte();
    if (b < 0x40) return 0;
    if (b < 0xf0) return gDamagePositions[b % gDamagePositions.size()];
    return input.U16();
}

void RunScan(void *instance, DamageInput &input) {
    DamageSeen seen;
    const uint8_t kind = input.Byte();
    seen.answer = kind >> 4;
    if (kind % 2 == 0) {
        // Code 8: the callback scan of a search text, with or without a
        // match function, mask and flags.
        const std::string text = input.Text();
        const uint64_t start = DamageStart(input);
        const uint8_t options = input.Byte();
        const uint64_t mask = (options & 1u) != 0 ? (uint64_t{1} << (input.Byte() % 16)) : 0;
        const uint64_t flags = (options >> 1) % 4;
        LL2Request request = DamageRequest(KT_LL2_CALLBACK_SCAN, instance, 3);
        const uint64_t slots[] = {reinterpret_cast<uint64_t>(text.c_str()),
                                  start,
                                  mask,
                                  flags,
                                  0,
                                  reinterpret_cast<uint64_t>(&seen),
                                  (options & 8u) != 0 ? reinterpret_cast<uint64_t>(&DamageMatchFn) : 0,
                                  reinterpret_cast<uint64_t>(&DamageOnHit),
                                  (options & 16u) != 0 ? reinterpret_cast<uint64_t>(&DamageOnEnd) : 0};
        std::memcpy(request.aSlot, slots, sizeof slots);
        KTLL2Access(&request);
    } else {
        // Code 13: the match scan in a mode, with eligible elements.
        const uint64_t mode = 1 + (kind >> 1) % 4;
        const std::string text = input.Text();
        const uint64_t start = DamageStart(input);
        std::vector<OLT> eligible;
        const uint8_t count = input.Byte() % 4;
        for (uint8_t n = 0; n < count; ++n) {
            const uint8_t e = input.Byte();
            eligible.push_back(OLT{static_cast<uint16_t>(e % 12), static_cast<uint16_t>((e >> 4) % 3), 0});
        }
        LL2Request request = DamageRequest(KT_LL2_MATCH_SCAN, instance);
        const uint64_t slots[] = {mode,
                                  start,
                                  reinterpret_cast<uint64_t>(eligible.data()),
                                  eligible.size(),
                                  0,
                                  0,
                                  reinterpret_cast<uint64_t>(text.c_str()),
                                  reinterpret_cast<uint64_t>(&seen),
                                  reinterpret_cast<uint64_t>(&DamageOnMatch),
                                  reinterpret_cast<uint64_t>(&DamageOnEnd)};
        std::memcpy(request.aSlot, slots, sizeof slots);
        KTLL2Access(&request);
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    // The pattern first: the run directory it is made in is then removed
    // after the exit handler below has ended what uses it.
    kt::fuzz::TempPattern(gDamageDirectory, "scan");
    std::atexit(&DamageEnd);
    bool built = false;
    try {
        built = DamageBuildSet();
    } catch (const std::exception &) {
        built = false;
    }
    if (!built || mkdtemp(gDamageDirectory) == nullptr) std::abort();
    gDamageDirectoryMade = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    DamageInput input(data, size);
    const uint8_t options = input.Byte();
    std::vector<uint8_t> tree = gDamageTree, dictionary = gDamageDictionary;
    const size_t changes = input.Byte() % (kDamageMaxChanges + 1);
    for (size_t n = 0; n < changes; ++n) {
        const uint8_t selector = input.Byte();
        const uint16_t offset = input.U16();
        DamageChange((selector & 1u) == 0 ? tree : dictionary, selector, offset, input.Byte());
    }
    if (!DamageWrite("gbr.dts", tree) || !DamageWrite("gbr.tpx", dictionary)) std::abort();

    void *instance = nullptr;
    const std::string directory = std::string(gDamageDirectory) + "/";
    LL2Request open = DamageRequest(KT_LL2_OPEN, &instance);
    KT_LL2_SLOT(&open, 6) = reinterpret_cast<uint64_t>("gbr");
    KT_LL2_SLOT(&open, 7) = reinterpret_cast<uint64_t>(directory.c_str());
    KT_LL2_SLOT(&open, 11) = (options >> 3) % 3;
    KT_LL2_SLOT(&open, 12) = (options & 1u) | (static_cast<uint64_t>((options >> 1) % 4) << 32);
    KTLL2Access(&open);
    if (open.iStatus != KT_OK) return 0;
    Check(instance != nullptr);
    for (size_t n = 0; n < kDamageMaxScans && !input.Empty(); ++n) RunScan(instance, input);
    LL2Request close = DamageRequest(KT_LL2_CLOSE, &instance);
    KTLL2Access(&close);
    Check(close.iStatus == KT_OK);
    return 0;
}

}  // namespace fuzz_store_scan_damage
