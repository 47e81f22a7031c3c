// A data set for the single-line search on disk, written as a host installs
// it: the tree (base.dts), the main dictionary (base.tpx) and the
// dictionary index (base.mvx), each ending in a tail block of the same
// Date; the tree's block is headed by the data id, so that a data
// directory whose "ktxserve.ini" names the data id lists the set (and
// KTHsv_DataSetGet gives its file name and directory).
//
// The town (always written):
//   root
//     place LONDON
//       street HIGH STREET: premises 10, 12, 14 (14 holds the premise GARDEN
//                       FLAT one level down) and the range 1-9 odd (five
//                       members: 1, 3, 5, 7, 9)
//       street STATION ROAD: postcode AB1 2CD holding premises 2 and 4
//       PO box 7
//     place OXFORD
//       street HIGH STREET: premise 1
//
// The index (one file, 6-bit alphabet: A-Z with a-z folded, 0-9, and the
// word separator between the words of an entry) holds two dictionaries;
// each entry points at the tree with a data record in the data area of its
// object: one group (span flag, the object code and the level) with one
// data pointer per object of that name, from the object's position to the
// end of its subtree:
//   0 postcodes (object 4; template "AAN?NAA", so it takes only the terms
//     that fit): AB1 2CD
//   1 words (objects 0, 3, 6; it takes every other term): the streets (HIGH
//     STREET and its short form HIGH ST point at both), the towns, and the
//     premise name GARDEN FLAT (object 0, level 1)
//
// With subDatastore: the additional data set extra.ads (named by the tree
// block's OtherADS) holds the premise ROSE COTTAGE below the range of HIGH
// STREET, and its own index extra.mvx (opened as a sub-datastore index)
// one dictionary (object 0) with ROSE COTTAGE: one group with number and
// span flags, its one data pointer giving the premise's position (after
// the main tree), the number 2 (the range's third member, 5), the span and
// the extra value: the position of the range it hangs below.
//
// Synthetic mode (syntheticStreets > 0) adds towns of made-up one-word
// names, each with up to 100 streets of a made-up word and a kind (ST, RD,
// LN, AVE) with the premises 1 and 2 below each: for benchmarks and the
// tests that need many entries.
//
// No GoogleTest here: benchmarks use it too. Runs inside the library's
// start-up (the tail blocks are written with the kernel's ini functions).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kt_base.h"

namespace kt::test {

struct SlDataSetOptions {
    std::string base = "gbr";          // file name of the three files
    std::string dataId = "GBR";        // section of the tree's tail block
    std::string date = "01/02/2024";   // Date of every file
    uint32_t syntheticStreets = 0;     // made-up streets beside the town
    bool subDatastore = false;         // the additional set "extra" with its index
    uint32_t seed = 1;
};

// A synthetic street: its name (two words), its town and its position.
struct SlStreet {
    std::string name;
    std::string town;
    uint64_t position = 0;
};

struct SlDataSet {
    // Tree positions of the town.
    uint64_t london = 0, oxford = 0;
    uint64_t highSt = 0, high10 = 0, high12 = 0, high14 = 0, gardenFlat = 0, highRange = 0;
    uint64_t stationRoad = 0, postcode = 0, station2 = 0, station4 = 0;
    uint64_t poBox = 0;
    uint64_t oxfordHighSt = 0, oxfordOne = 0;
    uint64_t roseCottage = 0;  // in extra.ads (0 without subDatastore)
    uint64_t treeSize = 0;
    std::vector<SlStreet> streets;  // the synthetic streets, in tree order
};

// Writes base.dts, base.tpx and base.mvx into directory (which must exist;
// a trailing '/' is optional). Throws std::runtime_error when a file
// cannot be written.
SlDataSet WriteSlDataSet(const std::string &directory, const SlDataSetOptions &options = {});

// The word a one-edit query makes of a text: its character at index
// 1 + (length / 2) replaced by the next letter ('Z' by 'A'), so that the
// first character and the length stay.
std::string SlOneEdit(const std::string &text);

}  // namespace kt::test
