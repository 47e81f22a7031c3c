// Input tokens of an engine instance for unit tests: each token is written
// from a small description (search text, dictionary search text, batch and
// user elements, line mark, place-lookup flags and groups) into
// instance->input.address. Everything is allocated with the kernel's
// allocator, so ReleaseEngineInstance frees it like a decoded request.
//
// Use:
//   kt::test::EngineTokenSpec tokens[] = {{.search = "12"}, {.search = "HIGH ST", .batch = {{3, 0, 10}}}};
//   ASSERT_EQ(kt::test::SetEngineTokens(instance.get(), tokens), 0);
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

#include "kt_base.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/stages/engine_place_lookup.h"

namespace kt::test {

// One place-lookup data group of a token.
struct EnginePlaceGroupSpec {
    uint32_t objectCode = 0;
    uint32_t level = 0;
    std::vector<uint64_t> positions{};
};

// One token. The element masks are the bits given here OR the bit
// (ObjectCode mod 64) of every item listed; dict defaults to the search text.
struct EngineTokenSpec {
    const char *search = "";
    const char *dict = nullptr;
    std::vector<OLT> batch{};
    uint64_t batchBits = 0;
    std::vector<OLT> user{};
    uint64_t userBits = 0;
    uint32_t lineMark = 0;
    uint64_t wordUse = 0;
    uint64_t placeFlags = 0;
    std::vector<EnginePlaceGroupSpec> groups{};
};

namespace engine_tokens_detail {

inline void CopyText(char *to, const char *from) {
    if (from == nullptr) from = "";
    size_t n = std::strlen(from);
    if (n >= kt::engine::kEngineTextSize) n = kt::engine::kEngineTextSize - 1;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

inline uint64_t FillItems(OLT *to, uint32_t *count, const std::vector<OLT> &items, uint64_t bits) {
    size_t n = items.size();
    if (n > kt::engine::kEngineTokenItems) n = kt::engine::kEngineTokenItems;
    for (size_t i = 0; i < n; ++i) {
        to[i] = items[i];
        bits |= uint64_t{1} << (items[i].wObjectCode % 64);
    }
    *count = static_cast<uint32_t>(n);
    return bits;
}

inline void FreeTokens(kt::engine::EngineTokenArray *array) {
    if (array->records == nullptr) return;
    // What each token owns is freed as the engine frees its own tokens.
    kt::engine::DeleteTokenList(array->records, array->capacity);
    KTFreeFixed(array->records);
    *array = {};
}

}  // namespace engine_tokens_detail

// Replaces the instance's address tokens with the ones described (the old
// ones freed). 0, or -1001 when the allocator gives nothing (array empty).
inline StatusCode SetEngineTokens(kt::engine::EngineInstance *instance, std::span<const EngineTokenSpec> specs) {
    using namespace engine_tokens_detail;
    kt::engine::EngineTokenArray &array = instance->input.address;
    FreeTokens(&array);
    const uint32_t capacity = specs.empty() ? 1 : static_cast<uint32_t>(specs.size());
    array.records = static_cast<kt::engine::EngineToken *>(
        _AllocFixed(KT_ALLOC_ZERO, sizeof(kt::engine::EngineToken) * capacity));
    if (array.records == nullptr) return -1001;
    array.capacity = capacity;
    array.count = static_cast<uint32_t>(specs.size());
    for (size_t i = 0; i < specs.size(); ++i) {
        const EngineTokenSpec &spec = specs[i];
        kt::engine::EngineToken &token = array.records[i];
        token.componentNumber = static_cast<uint32_t>(i);
        token.lineMark = spec.lineMark;
        CopyText(token.searchText, spec.search);
        CopyText(token.text, spec.search);
        CopyText(token.dictSearchText, spec.dict != nullptr ? spec.dict : spec.search);
        token.batchBits = FillItems(token.batchItems, &token.batchCount, spec.batch, spec.batchBits);
        token.userBits = FillItems(token.userItems, &token.userCount, spec.user, spec.userBits);
        token.objectBits = token.batchBits | token.userBits;
        token.wordUse = spec.wordUse;
        token.placeLookup.flags = spec.placeFlags;
        if (spec.groups.empty()) continue;
        auto *groups = static_cast<kt::engine::PlaceLookupGroup *>(
            _AllocFixed(KT_ALLOC_ZERO, sizeof(kt::engine::PlaceLookupGroup) * spec.groups.size()));
        if (groups == nullptr) return -1001;
        token.placeLookup.groups = groups;
        token.placeLookup.groupCount = static_cast<uint32_t>(spec.groups.size());
        for (size_t g = 0; g < spec.groups.size(); ++g) {
            groups[g].objectCode = spec.groups[g].objectCode;
            groups[g].level = spec.groups[g].level;
            if (spec.groups[g].positions.empty()) continue;
            auto *positions = static_cast<uint64_t *>(
                _AllocFixed(0, sizeof(uint64_t) * spec.groups[g].positions.size()));
            if (positions == nullptr) return -1001;
            std::memcpy(positions, spec.groups[g].positions.data(), sizeof(uint64_t) * spec.groups[g].positions.size());
            groups[g].positions = positions;
            groups[g].count = static_cast<uint32_t>(spec.groups[g].positions.size());
        }
    }
    return 0;
}

inline StatusCode SetEngineTokens(kt::engine::EngineInstance *instance, std::initializer_list<EngineTokenSpec> specs) {
    return SetEngineTokens(instance, std::span<const EngineTokenSpec>(specs.begin(), specs.size()));
}

// The token count of the current search.
inline uint32_t EngineTokenCount(const kt::engine::EngineInstance *instance) { return instance->input.address.count; }

}  // namespace kt::test
