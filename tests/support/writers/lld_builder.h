// Hand-built LLD records for tests.
//
//   kt::test::LLDBuilder b("MYADS");
//   b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH\x05STREET").Flags(0x1000);
//   auto item = b.Object(KT_OBJ_RANGE).Level(0, 600).Range(1, 2).Item();
//   item.Numeric(10, 3).Step(2).Element(KT_OBJ_STREET, 0, 0).Fractions(1, 2, 0, 0);
//   item.Next().Letter('A').Suffixes("A", "C");
//   kt::test::LLDPtr lld = b.Build();
//
// Object(code) gives the record's object of that code, appending one when
// there is none (NewObject always appends); Level appends a level to an
// object, Range gives a level its range, Item adds an item to the range (the
// first call fills the item inside the range object) and Next adds the item
// after it. The handles are small values that point into the record under
// construction: keep one in a variable to add more to the same element.
// Every piece is allocated with _AllocFixed, in the room conventions of the
// library (12 object slots, 5 level slots, grown by doubling), so the
// library's functions edit and free the record. The library must be started
// while a builder is used; running out of memory throws std::bad_alloc.
//
// New levels have flags 0 and the three merged values 0xffffffff; new tags
// and item tags the match number 0xffff (unmatched); new items the
// "wPsMatchMax" 0xffff.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kt_lld.h"

namespace kt::test {

struct LLDDeleter {
    void operator()(LLD *lld) const { KTLL2_DestroyData(&lld); }
};
using LLDPtr = std::unique_ptr<LLD, LLDDeleter>;

class ItemBuilder {
public:
    explicit ItemBuilder(RangeItem *item) : item_(item) {}
    ItemBuilder &Numeric(uint64_t first, uint8_t digits = 0);
    ItemBuilder &Letter(char first);
    ItemBuilder &Step(uint64_t step);
    ItemBuilder &IxType(uint8_t type);
    // The element the range stands for: object code, level, tag number base.
    ItemBuilder &Element(uint32_t objType, uint32_t levelNum, uint32_t tagNumber = 0);
    ItemBuilder &Tag(uint32_t number, std::string_view text, uint32_t matchNum = KT_LLD_UNMATCHED);
    ItemBuilder &Fractions(uint32_t startNum, uint32_t startDen, uint32_t endNum, uint32_t endDen);
    // Empty texts stay none.
    ItemBuilder &Suffixes(std::string_view start, std::string_view end);
    ItemBuilder &Match(std::string_view text, uint32_t maxChars = 0xffff);
    // Appends an item to the chain after this one and gives it.
    ItemBuilder Next();
    RangeItem *get() const { return item_; }

private:
    RangeItem *item_;
};

class RangeBuilder {
public:
    explicit RangeBuilder(RangeObject *range) : range_(range) {}
    // The first call gives the item inside the range object, later calls
    // append to the end of the chain.
    ItemBuilder Item();
    RangeObject *get() const { return range_; }

private:
    RangeObject *range_;
    bool firstTaken_ = false;
};

class LevelBuilder {
public:
    explicit LevelBuilder(LLDLevel *level) : level_(level) {}
    LevelBuilder &Tag(uint32_t number, std::string_view text, uint32_t matchNum = KT_LLD_UNMATCHED);
    LevelBuilder &Flags(uint32_t flags);
    LevelBuilder &Ancillary(std::string_view bytes);
    LevelBuilder &Merged(uint64_t ovlPos, uint64_t rangeOffset = KT_LLD_NONE, uint64_t ovlPos2 = KT_LLD_NONE);
    // Gives the level a range object (replacing any earlier one).
    RangeBuilder Range(uint64_t type = 0, uint64_t count = 1, bool isChildI = false);
    LLDLevel *get() const { return level_; }

private:
    LLDLevel *level_;
};

class ObjectBuilder {
public:
    explicit ObjectBuilder(LLDObject *object) : object_(object) {}
    LevelBuilder Level(uint32_t levelNum, uint64_t pos);
    LLDObject *get() const { return object_; }

private:
    LLDObject *object_;
};

class LLDBuilder {
public:
    explicit LLDBuilder(std::string_view dataId = "");
    ~LLDBuilder();
    LLDBuilder(const LLDBuilder &) = delete;
    LLDBuilder &operator=(const LLDBuilder &) = delete;

    ObjectBuilder Object(uint32_t code);
    ObjectBuilder NewObject(uint32_t code);
    // Hands the record over; the builder then starts a new empty one with
    // the same data id.
    LLDPtr Build();
    LLD *get() const { return lld_; }

private:
    std::string dataId_;
    LLD *lld_ = nullptr;
};

// A record that uses every part of the format: several objects, levels with
// ancillary bytes and merged values, tags with joining bytes and an empty
// one, numeric and letter range items with tags, fractions and suffixes.
LLDPtr RichSampleLLD();

// The LLDString of lld under mask, as PackLLDToString writes it.
std::vector<uint8_t> PackedBytes(const LLD *lld, uint64_t mask = 0);

// A text of everything the record holds, one line per element, for
// comparisons whose failure shows the difference.
std::string Describe(const LLD *lld);

}  // namespace kt::test
