// The inputs of the batch road's benchmark (engine_batch_road_bench.cpp):
// fixed pseudo-random samples of addresses drawn from a data writer's own
// records, each with the lines a right answer prints, of three kinds:
// exact, the street's key word misspelt (two letters swapped), and without
// postcode. One maker per data set: the bulk set and the realistic set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/datasets/engine_gbr_bulk_set.h"
#include "support/datasets/engine_gbr_real_set.h"

namespace kt::bench {

enum RoadBenchKind : int64_t { kRoadExact = 0, kRoadTransposed = 1, kRoadNoPostcode = 2 };
constexpr int kRoadBenchKinds = 3;

struct RoadBenchInput {
    std::string text;                // the address as a host sends it, its lines separated by ", "
    std::string streetWord;          // the street's key word as the input spells it (the yardstick's search)
    std::vector<std::string> lines;  // every line the session's layout prints of the right answer
    uint32_t parts = 0;              // the input's comma-separated parts
};

// The word with two neighbouring letters swapped near its end (the last
// two, or the two before when those are alike); the word itself when it
// has fewer than two letters or all its letters are alike.
std::string RoadBenchTranspose(std::string word);

// count inputs of the kind drawn from the bulk set with seed: premise,
// street and place, and the postcode unless the kind leaves it out; the
// misspelt street word never begins another street word of its place.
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
//                four letters or more, letters only) transposed as
//                RoadBenchTranspose does, never beginning a word of a
//                street of the town (of any town of its name)
//   no postcode  the postcode line left out; addresses on a street whose
//                town name holds another street of its very name are left
//                out (without a postcode they name two addresses)
// The lines are the record's lines of GbrRealLayout (the postcode too, for
// a right answer adds it). Empty with *error set when the set cannot give
// the sample.
std::vector<RoadBenchInput> RoadBenchRealInputs(const kt::test::EngineGbrRealNames &names, int64_t kind,
                                                size_t count, uint32_t seed, std::string *error);

}  // namespace kt::bench
