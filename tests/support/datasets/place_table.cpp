/*
 * Turns a vendored text list into rows of fields and rejects the whole list at the first row of
 * the wrong width. ReadPlaceTable goes line by line and passes the lines it keeps to
 * SplitPlaceField. IsPlaceTableName is a separate check that the reader does not call, so a caller
 * that needs plain names applies it to the fields itself.
 */
#include "support/datasets/place_table.h"

#include <fstream>
#include <sstream>

#ifndef KT_PLACE_TABLES_DIR
#error "KT_PLACE_TABLES_DIR must name the directory of the vendored place lists"
#endif

namespace kt::test {

std::vector<std::string> SplitPlaceField(const std::string &text, char separator) {
    std::vector<std::string> fields;
    if (text.empty()) return fields;
    std::istringstream in(text);
    for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
    // getline yields nothing after a final separator, so the empty last field is added here:
    // "A|B|" gives A, B and an empty field.
    if (text.back() == separator) fields.emplace_back();
    return fields;
}

bool IsPlaceTableName(const std::string &text) {
    if (text.empty() || text.front() == ' ' || text.front() == '-' || text.back() == ' ') return false;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-')) return false;
    return true;
}

bool ReadPlaceTable(const std::string &path, size_t fields, std::vector<std::vector<std::string>> &rows,
                    std::string &error) {
    rows.clear();
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        // Skipped lines count too, so the number in an error matches the file.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> row = SplitPlaceField(line, '|');
        if (row.size() != fields) {
            error = path + ":" + std::to_string(number) + ": expected " + std::to_string(fields) + " fields";
            rows.clear();
            return false;
        }
        rows.push_back(std::move(row));
    }
    return true;
}

std::string PlaceTablesDir() { return KT_PLACE_TABLES_DIR; }

}  // namespace kt::test
