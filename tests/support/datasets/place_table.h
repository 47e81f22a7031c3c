// A '|'-separated list of places or streets vendored under
// tests/support/datasets/<country>_places/, read for the realistic SGP and
// DEU sets: one row a line, empty lines and lines beginning '#' skipped.
// No GoogleTest here: benchmarks use it too.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kt::test {

// Reads the rows of path, each of exactly fields fields (a trailing empty
// field counts). False with error "<path>:<line>: <reason>" (or the file
// that cannot be read); rows are then left empty.
bool ReadPlaceTable(const std::string &path, size_t fields, std::vector<std::vector<std::string>> &rows,
                    std::string &error);

// Splits text at separator (an empty text gives no field).
std::vector<std::string> SplitPlaceField(const std::string &text, char separator);

// Whether text is upper-case ASCII letters, digits, blanks and hyphens,
// beginning with a letter or digit and ending without a blank.
bool IsPlaceTableName(const std::string &text);

// The directory that holds the lists' folders, in the source tree.
std::string PlaceTablesDir();

}  // namespace kt::test
