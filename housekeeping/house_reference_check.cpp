// Confinement of data references that come from remote peers. The locator
// joins the path part of a reference with the program directory (a whole
// entry's directory) or the data directory (a data id); the file layer lets
// an absolute path, ".." components and the prefixes '!' (home directory)
// and '$' (data directories) leave those directories. A peer may only name
// data below them.
// kt-build: own-unit
#include <string_view>

#include "housekeeping/house_internal.h"
#include "kt_general.h"
#include "kt_status_house.h"

namespace {

constexpr size_t kDataIdLength = 3;

// The part of a reference that the locator uses as a path: the text after
// the second ',' of a whole entry, else the data id (at most three
// characters before the first ',').
std::string_view PathPart(std::string_view reference) {
    const size_t first = reference.find(',');
    if (first != std::string_view::npos) {
        const size_t second = reference.find(',', first + 1);
        if (second != std::string_view::npos) return reference.substr(second + 1);
    }
    const size_t idLength = first == std::string_view::npos ? reference.size() : first;
    return reference.substr(0, idLength < kDataIdLength ? idLength : kDataIdLength);
}

bool HasParentComponent(std::string_view path) {
    while (!path.empty()) {
        const size_t slash = path.find('/');
        if (path.substr(0, slash) == "..") return true;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return false;
}

}  // namespace

namespace kt::house {

StatusCode CheckDataReference(std::string_view reference) {
    std::string_view path = PathPart(reference);
    // The file layer skips blanks and tabs before a name: so does the check.
    while (!path.empty() && (path.front() == ' ' || path.front() == '\t')) path.remove_prefix(1);
    if (!path.empty() && (path.front() == '/' || path.front() == '!' || path.front() == '$')) {
        return KT_ERR_HOUSE_REFUSED;
    }
    return HasParentComponent(path) ? KT_ERR_HOUSE_REFUSED : KT_OK;
}

}  // namespace kt::house
