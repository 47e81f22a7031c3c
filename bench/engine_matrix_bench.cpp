// The match matrix: candidates per second through BuildMatchMatrix and
// SortMatchMatrix for a candidate of 20 element instances (a street of
// three sub-items and 17 place tags) against six input components, beside
// the bare PerformItemMatch loop over the same 120 pairings. Comparisons
// are remembered across candidates as in a search (the retention memo is
// on), so both loops mostly copy remembered cells. Once the arrays have
// grown a candidate must not allocate: the counters report any allocation
// made while timing.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_alloc_count.h"
#include "bench_library.h"
#include "kt_memory.h"
#include "support/engine/engine_store_setup.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/matrix/engine_conflict.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_item_compare.h"
#include "verify/engine/matrix/engine_matrix.h"
#include "verify/engine/settings/engine_settings_compare.h"

namespace {

constexpr uint32_t kMatrixBenchTokens = 6;
// With the street's three sub-items this makes 20 element instances, and 20 by six tokens gives
// the 120 pairings.
constexpr uint32_t kMatrixBenchPlaceTags = 17;
const char *const kMatrixBenchInputs[kMatrixBenchTokens] = {"12 HIGH ST",  "GREEN PARK", "WESTFIELD",
                                                            "NORTHAM",     "KINGSBURY",  "EAST"};
// The constructor indexes this table up to kMatrixBenchPlaceTags - 1, so it needs at least 17
// words. The first three equal input texts and the other 14 equal none, so the place tags mix hits
// and misses.
const char *const kMatrixBenchWords[] = {"WESTFIELD", "NORTHAM", "KINGSBURY", "EASTON",  "MILLBROOK", "OAKDALE",
                                         "RIVERSIDE", "ASHFORD", "BROOKHILL", "CLAYTON", "DENHOLM",   "ELMWOOD",
                                         "FAIRVIEW",  "GLENDALE", "HOLMFIRTH", "IVYBRIDGE", "JARROW"};

// A candidate built by hand: one street object (level 0, one tag of three
// sub-items) and one place object (two levels of tags).
struct MatrixBenchCandidate {
    // \x11 parts the sub-items. A hex escape takes in every hex digit that follows, so a sub-item
    // beginning with 0-9 or A-F would need its literal split after the escape.
    std::string streetText = "HIGH\x11GREEN\x11PARK";
    LLDTag streetTag{0, 0xffff, nullptr};
    LLDLevel streetLevel{};
    // From here on members point at other members of the same object. A copied or moved candidate
    // would still point into the old one, so it has to be built in place and stay there.
    LLDLevel *streetLevels[1] = {&streetLevel};
    LLDObject street{3, 1, streetLevels, 1};
    std::vector<std::string> placeTexts;
    std::array<LLDTag, kMatrixBenchPlaceTags> placeTags{};
    LLDLevel placeLevel[2]{};
    LLDLevel *placeLevels[2] = {&placeLevel[0], &placeLevel[1]};
    LLDObject place{6, 2, placeLevels, 2};
    LLDObject *objects[2] = {&street, &place};
    LLD lld{2, objects, {}, 2};

    MatrixBenchCandidate() {
        streetTag.sTagData = streetText.data();
        streetLevel.dwPos = 100;
        streetLevel.wTagCount = 1;
        streetLevel.ptTag = &streetTag;
        // All texts are in place before any data() pointer is taken. Adding to the vector later
        // could move the strings and leave the tags dangling.
        placeTexts.assign(std::begin(kMatrixBenchWords), std::end(kMatrixBenchWords));
        for (uint32_t t = 0; t < kMatrixBenchPlaceTags; ++t) {
            // Tag numbers restart on the second level: t = 12 gives 12, t = 13 gives 0 and t = 16
            // gives 3.
            placeTags[t].wTagNum = t < 13 ? t : t - 13;
            placeTags[t].wMatchNum = 0xffff;
            placeTags[t].sTagData = placeTexts[t].data();
        }
        placeLevel[0] = LLDLevel{};
        placeLevel[0].wLevelNum = 0;
        placeLevel[0].dwPos = 200;
        placeLevel[0].wTagCount = 13;
        placeLevel[0].ptTag = placeTags.data();
        placeLevel[1] = LLDLevel{};
        placeLevel[1].wLevelNum = 1;
        placeLevel[1].dwPos = 300;
        placeLevel[1].wTagCount = kMatrixBenchPlaceTags - 13;
        // The second level takes the last four tags of the same array, 13 to 16, so the two levels
        // share storage without overlapping.
        placeLevel[1].ptTag = placeTags.data() + 13;
    }
};

struct MatrixBenchSetup {
    std::unique_ptr<kt::engine::EngineInstance> instance = std::make_unique<kt::engine::EngineInstance>();
    // The trailing () value-initialises the tokens, so batchCount starts at zero for the appends
    // in the constructor.
    std::unique_ptr<kt::engine::EngineToken[]> tokens{new kt::engine::EngineToken[kMatrixBenchTokens]()};
    MatrixBenchCandidate candidate;
    bool ok = false;
    const char *failed = "";

    MatrixBenchSetup() {
        if (!kt::bench::BenchLibrary::Started()) {
            failed = "library not started";
            return;
        }
        kt::engine::EngineInstance *in = instance.get();
        static const char kBaseLines[] = "STREET,ST\0HIGH\0GREEN\0PARK\0EAST,E\0";
        // The length is passed because the text holds NULs; a plain C string would end after
        // "STREET,ST". The - 1 drops only the literal's own terminator and keeps the NUL that ends
        // the last line.
        std::string lines(kBaseLines, sizeof kBaseLines - 1);
        for (const char *word : kMatrixBenchWords) lines.append(word).push_back('\0');
        if (kt::test::PrepareEngineComparisons(in, lines) != KT_OK) {
            failed = "store or work lists not built";
            return;
        }
        for (uint32_t t = 0; t < kMatrixBenchTokens; ++t) {
            kt::engine::EngineToken &token = tokens[t];
            std::strcpy(token.text, kMatrixBenchInputs[t]);
            // Each token may be the street's tag 0 on level 0 or any place element; 3 and 6 are
            // the object codes the candidate uses.
            token.batchItems[token.batchCount++] = OLT{3, 0, 0};
            token.batchItems[token.batchCount++] = OLT{6, 0xffff, 0xffff};
            if (kt::engine::CreateBaseTable(in, &token, t) != 0) {
                failed = "base table not built";
                return;
            }
        }
        ok = true;
    }
    // This also runs after a failed setup, since the constructor returns early instead of
    // throwing. The class arrays are freed by hand because the unique_ptr releases only the tokens
    // themselves.
    ~MatrixBenchSetup() {
        for (uint32_t t = 0; t < kMatrixBenchTokens; ++t) {
            kt::engine::EngineToken &token = tokens[t];
            KTFreeFixed(token.classCounts);
            KTFreeFixed(token.classSizes);
            KTFreeFixed(token.classStarts);
            KTFreeFixed(token.touchedClasses);
        }
        kt::engine::ReleaseEngineInstance(instance.get());
    }
    // Builds the matrix and, if that succeeds, sorts it; the build sets *cells and the sort takes
    // it on. The block is zeroed on every call, so nothing carries over in it, and that clearing
    // is part of the timed work.
    StatusCode Candidate(uint64_t *cells) {
        uint8_t block[kt::engine::kMatrixBlockSize] = {};
        uint64_t items = 0;
        uint32_t ambiguous = 0, mismatches = 0;
        StatusCode status = kt::engine::BuildMatchMatrix(instance.get(), &candidate.lld, tokens.get(),
                                                         kMatrixBenchTokens, block, &items, cells, &ambiguous,
                                                         &mismatches, 0, 0);
        if (status == 0) kt::engine::SortMatchMatrix(instance.get(), cells, tokens.get(), kMatrixBenchTokens);
        return status;
    }
};

void BM_MatrixBuildAndSort(benchmark::State &state) {
    MatrixBenchSetup setup;
    if (!setup.ok) {
        state.SkipWithError(setup.failed);
        return;
    }
    uint64_t cells = 0;
    // The first candidate grows the arrays and fills the memo.
    if (setup.Candidate(&cells) != 0) {
        state.SkipWithError("first candidate failed");
        return;
    }
    // Counting starts after the warm-up candidate, so the growth of the arrays is left out.
    kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        StatusCode status = setup.Candidate(&cells);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(cells);
    }
    // Read before the counters are filled in, as adding entries to that map allocates too.
    const kt::bench::AllocationsMade made = counter.Made();
    state.SetItemsProcessed(state.iterations());
    state.counters["items"] = static_cast<double>(setup.instance->matrix.scoreItemCount);
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["allocs_per_candidate"] =
        benchmark::Counter(static_cast<double>(made.Total()), benchmark::Counter::kAvgIterations);
}

// The yardstick: PerformItemMatch alone over the same item and token pairs.
void BM_MatrixBareItemLoop(benchmark::State &state) {
    MatrixBenchSetup setup;
    uint64_t cells = 0;
    // The candidate run is needed here: it leaves the items and cells the loop below works on, and
    // fills the memo. A failed setup is caught first, so it never gets that far.
    if (!setup.ok || setup.Candidate(&cells) != 0) {
        state.SkipWithError(setup.ok ? "first candidate failed" : setup.failed);
        return;
    }
    kt::engine::EngineInstance *in = setup.instance.get();
    const uint64_t items = in->matrix.scoreItemCount;
    uint32_t flag = 0;
    for (auto _ : state) {
        for (uint64_t i = 0; i < items; ++i)
            for (uint64_t t = 0; t < kMatrixBenchTokens; ++t) {
                // Cells are numbered row by row, one row of six per item: item 2 with token 3 is
                // cell 15, and 20 items end at cell 119.
                StatusCode status = kt::engine::PerformItemMatch(in, &in->matrix.scoreItems[i], t,
                                                                 i * kMatrixBenchTokens + t, &flag, setup.tokens.get(),
                                                                 in->matrix.cells);
                benchmark::DoNotOptimize(status);
            }
    }
    // One pass over all pairs counts as one item, so the rate compares directly with candidates
    // per second above; the pairs counter gives the factor for a rate per comparison.
    state.SetItemsProcessed(state.iterations());
    state.counters["pairs"] = static_cast<double>(items * kMatrixBenchTokens);
}

BENCHMARK(BM_MatrixBuildAndSort);
BENCHMARK(BM_MatrixBareItemLoop);

}  // namespace
