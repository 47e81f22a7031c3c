/*
 * Reads three '|'-separated lists into one FrxPlaceList and refuses the whole set at the first bad
 * line. LoadFrxPlaceList runs ReadLines once per file; ReadLines splits a line and checks its
 * field count, then hands the fields to a lambda that checks their content, collects the entry and
 * refuses it by filling in a reason. The entries gather in a local list, which reaches the caller
 * only when all three files pass.
 */
#include "support/datasets/frx_place_list.h"

#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#ifndef KT_FRX_PLACES_DIR
#error "KT_FRX_PLACES_DIR must name the directory of the French place lists"
#endif

namespace kt::test {

namespace {

bool IsName(const std::string &text) {
    if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || c == ' ' || c == '-')) return false;
    return true;
}

bool IsPostcode(const std::string &text) {
    if (text.size() != 5) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Checks length and character set only, not whether the departement exists: "2A" and "974" pass,
// "1" does not.
bool IsDepartementCode(const std::string &text) {
    if (text.size() < 2 || text.size() > 3) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == 'A' || c == 'B')) return false;
    return true;
}

std::vector<std::string> Split(const std::string &line, char separator) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
    // getline yields no field after a final separator, so the empty one is added here: "A|" gives
    // "A" and "". An empty line gives no fields at all.
    if (!line.empty() && line.back() == separator) fields.emplace_back();
    return fields;
}

// Calls take(fields, error) for the '|'-separated fields of each data line
// of dir/file; false with error "<path>:<line>: <reason>" on the first
// line that has another number of fields or that take refuses.
template <typename Take>
bool ReadLines(const std::string &dir, const char *file, size_t count, std::string &error, Take take) {
    const std::string path = dir + "/" + file;
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before blank and comment lines are skipped, so the number in an error is the
        // line's place in the file.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fields = Split(line, '|');
        std::string reason;
        // The lambdas index the fields without a check of their own, so take may run only once the
        // count is right.
        if (fields.size() != count)
            reason = "expected " + std::to_string(count) + " fields";
        else
            take(fields, reason);
        if (!reason.empty()) {
            error = path + ":" + std::to_string(number) + ": " + reason;
            return false;
        }
    }
    return true;
}

}  // namespace

bool LoadFrxPlaceList(const std::string &dir, FrxPlaceList &list, std::string &error) {
    FrxPlaceList read;
    std::set<std::pair<std::string, std::string>> communes;
    std::set<std::string> streets;
    const bool ok =
        ReadLines(dir, "communes.txt", 4, error,
                  [&](const std::vector<std::string> &f, std::string &reason) {
                      FrxCommune commune{f[0], f[1], f[2], Split(f[3], ',')};
                      if (!IsName(commune.name) || !IsName(commune.departement)) reason = "bad name";
                      else if (!IsDepartementCode(commune.departementCode)) reason = "bad departement code";
                      else if (commune.postcodes.empty()) reason = "no postcode";
                      // A list ending in a comma is refused here, because Split turns "75001,"
                      // into "75001" and an empty postcode.
                      for (const std::string &postcode : commune.postcodes)
                          if (!IsPostcode(postcode)) reason = "bad postcode " + postcode;
                      // The key includes the departement code, so communes of one name in
                      // different departements are both kept. The insert must come before the move
                      // below, which empties commune.
                      if (!communes.insert({commune.name, commune.departementCode}).second) reason = "repeated";
                      read.communes.push_back(std::move(commune));
                  }) &&
        ReadLines(dir, "streets.txt", 2, error,
                  [&](const std::vector<std::string> &f, std::string &reason) {
                      uint32_t weight = 0;
                      // At most six digits reach stoul, so it can neither throw nor exceed
                      // uint32_t. "0" passes this test and is caught by the zero check that
                      // follows.
                      if (f[1].empty() || f[1].size() > 6 || f[1].find_first_not_of("0123456789") != std::string::npos)
                          reason = "bad weight";
                      else
                          weight = static_cast<uint32_t>(std::stoul(f[1]));
                      if (weight == 0 && reason.empty()) reason = "bad weight";
                      if (!IsName(f[0])) reason = "bad name";
                      if (!streets.insert(f[0]).second) reason = "repeated";
                      read.streets.push_back({f[0], weight});
                  }) &&
        ReadLines(dir, "lieux_dits.txt", 1, error, [&](const std::vector<std::string> &f, std::string &reason) {
            if (!IsName(f[0])) reason = "bad name";
            read.lieuxDits.push_back(f[0]);
        });
    // Refused entries may already have been pushed into read, which does no harm since a failure
    // discards it whole.
    list = ok ? std::move(read) : FrxPlaceList{};
    return ok;
}

std::string FrxPlacesDir() { return KT_FRX_PLACES_DIR; }

}  // namespace kt::test
