#include "support/datasets/gbr_place_list.h"

#include <fstream>
#include <set>
#include <utility>

#ifndef KT_GBR_PLACES_DIR
#error "KT_GBR_PLACES_DIR must name the directory of the vendored GBR place lists"
#endif

namespace kt::test {

namespace {

using Fields = std::vector<std::string>;

// One data line of a list, with its line number for messages.
struct ListLine {
    size_t number = 0;
    Fields fields;
};

bool IsNameText(const std::string &text) {
    if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
    for (char c : text) {
        if (!((c >= 'A' && c <= 'Z') || c == ' ' || c == '\'' || c == '-')) return false;
    }
    return true;
}

bool IsArea(const std::string &text) {
    if (text.empty() || text.size() > 2) return false;
    for (char c : text) {
        if (c < 'A' || c > 'Z') return false;
    }
    return true;
}

// A decimal count from 1 to UINT32_MAX, digits only.
bool ParseCount(const std::string &text, uint32_t &count) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value == 0 || value > UINT32_MAX) return false;
    count = static_cast<uint32_t>(value);
    return true;
}

// The '|'-separated fields of each line of dir/file that is neither empty nor
// a comment; false with error set when the file cannot be read or a line
// does not have `fields` fields.
bool ReadListLines(const std::string &dir, const char *file, size_t fields, std::vector<ListLine> &lines,
                   std::string &error) {
    const std::string path = dir + "/" + file;
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        ListLine parsed{number, {}};
        size_t start = 0;
        for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
            parsed.fields.push_back(line.substr(start, bar - start));
        parsed.fields.push_back(line.substr(start));
        if (parsed.fields.size() != fields) {
            error = std::string(file) + ":" + std::to_string(number) + ": " + std::to_string(parsed.fields.size()) +
                    " fields, expected " + std::to_string(fields);
            return false;
        }
        lines.push_back(std::move(parsed));
    }
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

std::string LineError(const char *file, const ListLine &line, const std::string &reason) {
    return std::string(file) + ":" + std::to_string(line.number) + ": " + reason;
}

bool LoadLists(const std::string &dir, GbrPlaceList &list, std::string &error) {
    std::vector<ListLine> towns, localities, streets;
    if (!ReadListLines(dir, "towns.txt", 3, towns, error) ||
        !ReadListLines(dir, "localities.txt", 3, localities, error) ||
        !ReadListLines(dir, "streets.txt", 2, streets, error))
        return false;

    std::set<std::pair<std::string, std::string>> townKeys;
    for (ListLine &line : towns) {
        Fields &f = line.fields;
        if (!IsNameText(f[0]) || !IsNameText(f[1])) {
            error = LineError("towns.txt", line, "a name is empty or not upper-case letters, blanks, ' and -");
            return false;
        }
        if (!IsArea(f[2])) {
            error = LineError("towns.txt", line, "postcode area '" + f[2] + "' is not one or two letters");
            return false;
        }
        if (!townKeys.insert({f[0], f[2]}).second) {
            error = LineError("towns.txt", line, f[0] + " in area " + f[2] + " given twice");
            return false;
        }
        list.towns.push_back({std::move(f[0]), std::move(f[1]), std::move(f[2])});
    }

    for (ListLine &line : localities) {
        Fields &f = line.fields;
        if (!IsNameText(f[0]) || !IsNameText(f[1])) {
            error = LineError("localities.txt", line, "a name is empty or not upper-case letters, blanks, ' and -");
            return false;
        }
        if (!IsArea(f[2])) {
            error = LineError("localities.txt", line, "postcode area '" + f[2] + "' is not one or two letters");
            return false;
        }
        if (townKeys.count({f[1], f[2]}) == 0) {
            error = LineError("localities.txt", line, "post town " + f[1] + " in area " + f[2] + " is not in towns.txt");
            return false;
        }
        list.localities.push_back({std::move(f[0]), std::move(f[1]), std::move(f[2])});
    }

    std::set<std::string> streetNames;
    for (ListLine &line : streets) {
        Fields &f = line.fields;
        uint32_t count = 0;
        if (!IsNameText(f[0])) {
            error = LineError("streets.txt", line, "the name is empty or not upper-case letters, blanks, ' and -");
            return false;
        }
        if (!ParseCount(f[1], count)) {
            error = LineError("streets.txt", line, "count '" + f[1] + "' is not a number from 1 to 4294967295");
            return false;
        }
        if (!streetNames.insert(f[0]).second) {
            error = LineError("streets.txt", line, f[0] + " given twice");
            return false;
        }
        list.streets.push_back({std::move(f[0]), count});
    }
    return true;
}

}  // namespace

bool LoadGbrPlaceList(const std::string &dir, GbrPlaceList &list, std::string &error) {
    list = {};
    error.clear();
    if (LoadLists(dir, list, error)) return true;
    list = {};
    return false;
}

std::string GbrPlacesDir() { return KT_GBR_PLACES_DIR; }

}  // namespace kt::test
