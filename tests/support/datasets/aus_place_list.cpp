/*
 * Reads localities.txt and streets.txt from one directory into a place list, refusing the whole
 * load at the first bad line. ReadList splits the lines and counts their fields, while the two
 * lambdas in LoadAusPlaceList check the values, catch repeats and append to the list. A refusal
 * travels back as a reason text, to which ReadList adds the file and line number.
 */
#include "support/datasets/aus_place_list.h"

#include <fstream>
#include <set>
#include <tuple>

namespace kt::test {
namespace {

bool IsNameText(const std::string &text) {
    // The empty test comes first because front() and back() need a character. Inner blanks pass:
    // "ST KILDA" is taken, " KILDA" is not.
    if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
    for (char c : text)
        if (!(c >= 'A' && c <= 'Z') && c != ' ') return false;
    return true;
}

bool IsState(const std::string &text) {
    static const std::set<std::string> states = {"NSW", "VIC", "QLD", "SA", "WA", "TAS", "ACT", "NT"};
    return states.count(text) != 0;
}

bool IsPostcode(const std::string &text) {
    if (text.size() != 4) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Reads the '|'-separated lines of one file, each of exactly fields fields,
// and hands each to take, which gives the reason it refuses the line (empty:
// taken).
template <typename Take>
bool ReadList(const std::string &dir, const char *file, size_t fields, Take take, std::string &error) {
    const std::string path = dir + "/" + file;
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    // Skipped lines are counted too, so the number in an error is the line's place in the file.
    for (size_t number = 1; std::getline(in, line); ++number) {
        // Without this, a file with CRLF line ends would leave "3182\r" as a postcode of five
        // characters.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        std::vector<std::string> parts;
        size_t start = 0;
        // Empty fields are kept: "GREY||5" gives "GREY", "" and "5".
        for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
            parts.push_back(line.substr(start, bar - start));
        parts.push_back(line.substr(start));
        // take runs only on the exact field count, so the lambdas may index f[0] to f[2]
        // unchecked.
        std::string reason = parts.size() == fields ? take(parts)
                                                    : std::to_string(parts.size()) + " fields, expected " +
                                                          std::to_string(fields);
        if (!reason.empty()) {
            error = std::string(file) + ":" + std::to_string(number) + ": " + reason;
            return false;
        }
    }
    // getline also stops on a read error, which must not pass for the end of the file.
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

}  // namespace

bool LoadAusPlaceList(const std::string &dir, AusPlaceList &list, std::string &error) {
    list = {};
    std::set<std::tuple<std::string, std::string, std::string>> localities;
    std::set<std::string> streets;
    const bool read =
        ReadList(
            dir, "localities.txt", 3,
            [&](std::vector<std::string> &f) -> std::string {
                if (!IsNameText(f[0])) return "locality '" + f[0] + "' is not upper-case letters and blanks";
                if (!IsState(f[1])) return "'" + f[1] + "' is not a state or territory";
                if (!IsPostcode(f[2])) return "postcode '" + f[2] + "' is not four digits";
                if (!localities.insert({f[0], f[1], f[2]}).second) return f[0] + " given twice";
                list.localities.push_back({f[0], f[1], f[2]});
                return "";
            },
            error) &&
        ReadList(
            dir, "streets.txt", 3,
            [&](std::vector<std::string> &f) -> std::string {
                if (!IsNameText(f[0]) || (!f[1].empty() && !IsNameText(f[1])))
                    return "a name is not upper-case letters and blanks";
                // The limit of four digits keeps stoul from throwing; "0005" passes as 5.
                if (f[2].empty() || f[2].size() > 4 || f[2].find_first_not_of("0123456789") != std::string::npos)
                    return "weight '" + f[2] + "' is not a number";
                const uint32_t weight = static_cast<uint32_t>(std::stoul(f[2]));
                if (weight < 1 || weight > 1000) return "weight " + f[2] + " is not from 1 to 1000";
                // The fields are compared joined, so "A B" with "C" repeats "A" with "B C".
                if (!streets.insert(f[0] + " " + f[1]).second) return f[0] + " " + f[1] + " given twice";
                list.streets.push_back({f[0], f[1], weight});
                return "";
            },
            error);
    // Drops entries taken before the failure, so the caller never sees half a list.
    if (!read) list = {};
    return read;
}

std::string AusPlacesDir() { return KT_AUS_PLACES_DIR; }

}  // namespace kt::test
