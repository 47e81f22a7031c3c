/*
 * Loads the town, locality and street lists into a GbrPlaceList in two steps. GbrPlaceLines first
 * turns each file into rows with a fixed number of fields; LoadGbrPlaceList then copies the rows
 * into typed entries and converts the street counts.
 */
#include "support/datasets/gbr_place_list.h"

#include <fstream>
#include <sstream>

namespace kt::test {

namespace {

// The '|'-separated fields of each line of path that is not empty or a
// comment; false with error set when the file cannot be read or a line
// has another number of fields.
bool GbrPlaceLines(const std::string &path, size_t fields, std::vector<std::vector<std::string>> &lines,
                   std::string &error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> parts;
        std::stringstream split(line);
        // A trailing empty field is not produced: "A|B|" gives two parts and is refused where
        // three are expected.
        for (std::string part; std::getline(split, part, '|');) parts.push_back(part);
        if (parts.size() != fields) {
            error = path + ":" + std::to_string(number) + ": expected " + std::to_string(fields) + " fields";
            return false;
        }
        lines.push_back(std::move(parts));
    }
    return true;
}

}  // namespace

bool LoadGbrPlaceList(const std::string &dir, GbrPlaceList &list, std::string &error) {
    std::vector<std::vector<std::string>> towns, localities, streets;
    if (!GbrPlaceLines(dir + "/towns.txt", 3, towns, error) ||
        !GbrPlaceLines(dir + "/localities.txt", 3, localities, error) ||
        !GbrPlaceLines(dir + "/streets.txt", 2, streets, error))
        return false;
    // Cleared only after all three files have been read, so a failure before this point leaves the
    // caller's list as it was.
    list = {};
    for (auto &t : towns) list.towns.push_back({t[0], t[1], t[2]});
    for (auto &l : localities) list.localities.push_back({l[0], l[1], l[2]});
    for (auto &s : streets) {
        // Nine digits at most keep the value within uint32_t (999999999 is below 4294967295), so
        // neither stoul nor the cast can overflow.
        if (s[1].empty() || s[1].find_first_not_of("0123456789") != std::string::npos || s[1].size() > 9) {
            error = "streets.txt: bad count for " + s[0];
            return false;
        }
        list.streets.push_back({s[0], static_cast<uint32_t>(std::stoul(s[1]))});
    }
    return true;
}

std::string GbrPlacesDir() { return KT_GBR_PLACES_DIR; }

}  // namespace kt::test
