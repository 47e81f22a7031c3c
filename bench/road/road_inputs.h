// The inputs of the batch road's benchmark (engine_batch_road_bench.cpp):
// fixed pseudo-random samples of addresses drawn from a data writer's own
// records, each with the lines a right answer prints, of four kinds:
// exact, the street's key word misspelt (one typo of the quality
// benchmark's kinds at any position), without postcode, and misspelt
// without postcode. One maker per data set: the bulk set and the realistic
// set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/datasets/engine_gbr_bulk_set.h"
#include "support/datasets/engine_gbr_real_set.h"

namespace kt::bench {

enum RoadBenchKind : int64_t { kRoadExact = 0, kRoadMisspelt = 1, kRoadNoPostcode = 2, kRoadMisspeltNoPostcode = 3 };
constexpr int kRoadBenchKinds = 4;

// Whether the kind's inputs misspell the street / leave the postcode out.
constexpr bool RoadBenchMisspelt(int64_t kind) { return kind == kRoadMisspelt || kind == kRoadMisspeltNoPostcode; }
constexpr bool RoadBenchNoPostcode(int64_t kind) { return kind == kRoadNoPostcode || kind == kRoadMisspeltNoPostcode; }

struct RoadBenchInput {
    std::string text;                // the address as a host sends it, its lines separated by ", "
    std::string streetWord;          // the street's key word as the input spells it (the yardstick's search)
    std::vector<std::string> lines;  // every line the session's layout prints of the right answer
    uint32_t parts = 0;              // the input's comma-separated parts
    // The brute-force scan's data (misspelt kinds only): the street as
    // typed, the street meant, and the distinct street names of the town
    // the input names (shared by the inputs of one town).
    std::string typedStreet;
    std::string street;
    std::shared_ptr<const std::vector<std::string>> townStreets;
};

// The brute-force fuzzy scan of the input's town: the edit distance
// (EditDistance) of the typed street to every street of the town, the
// nearest one wins; right when it is the street meant and no other street
// is as near (a tie is a wrong answer). False for an input without a town.
bool RoadBenchScanRight(const RoadBenchInput &input);

// The word with one typo as the quality benchmark's street classes make
// it: a letter replaced, two neighbours swapped, a letter left out or one
// put in, the kind and the position (the first letter included) drawn;
// empty when the draw leaves the word as it was.
std::string RoadBenchMisspell(const std::string &word, std::mt19937 &random);

// count inputs of the kind drawn from the bulk set with seed: premise,
// street and place, and the postcode unless the kind leaves it out; the
// misspelt street word (misspelt as RoadBenchMisspell does) never begins a
// street word of its place.
// The lines are those of the bulk set's layout (GbrLayout).
std::vector<RoadBenchInput> RoadBenchBulkInputs(const kt::test::EngineGbrBulkNames &names, int64_t kind,
                                                size_t count, uint32_t seed);

// count inputs of the kind drawn from the realistic set's premises with
// seed, each its address as the set's layout (GbrRealLayout) prints it,
// lines joined by ", " (organisation, flat, building name, number and
// street, locality, town, postcode; the empty ones left out):
//   exact        every premise shape of the set occurs (numbered, suffix
//                letter, building name alone and with a number, flat,
//                organisation), else *error says which is missing
//   misspelt     the street's key word (its first, the second after THE;
//                four letters or more, letters only) misspelt as
//                RoadBenchMisspell does, never beginning a word of a
//                street of the town (of any town of its name)
//   no postcode  the postcode line left out; addresses on a street whose
//                town name holds another street of its very name are left
//                out (without a postcode they name two addresses)
//   misspelt, no postcode  both of the above
// The lines are the record's lines of GbrRealLayout (the postcode too, for
// a right answer adds it). Empty with *error set when the set cannot give
// the sample.
std::vector<RoadBenchInput> RoadBenchRealInputs(const kt::test::EngineGbrRealNames &names, int64_t kind,
                                                size_t count, uint32_t seed, std::string *error);

}  // namespace kt::bench
