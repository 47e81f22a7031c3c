// The data set locator: where the files of a data set named by a data
// reference lie. A whole installed entry ("id,label,directory") names its
// location itself; a data id alone (or an id and a label) is looked up in
// InstalledCountries of the server configuration file; without an entry the
// data set is the data id in lower case in the data directory.
#include <cstring>
#include <string_view>

#include "housekeeping/house_internal.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_string.h"

namespace {

constexpr size_t kEntryLineSize = 256;
constexpr size_t kDataIdLength = 3;

// The text after the second ',' of a reference, or nothing when it holds
// fewer than two.
bool LocationOfEntry(std::string_view text, std::string_view *location) {
    const size_t first = text.find(',');
    if (first == std::string_view::npos) return false;
    const size_t second = text.find(',', first + 1);
    if (second == std::string_view::npos) return false;
    *location = text.substr(second + 1);
    return true;
}

// Looks the data id up in InstalledCountries of section "KTDefault": the
// first line whose first three characters are the id (ignoring case),
// followed by ',', and that holds a second ','. A server configuration file
// that does not open only means that nothing is found.
bool LocationFromConfiguration(const char *dataId, char *location, size_t size) {
    IniEnv *env = nullptr;
    char fileName[KT_PATH_SIZE];
    bool found = false;
    if (kt::house::OpenServerConfiguration(&env, fileName, 0) == KT_OK) {
        KTIniModeEx(env, KT_INI_PLAIN_KEY);
        char line[kEntryLineSize];
        bool more = KTIniGetStrEx(env, "KTDefault", "InstalledCountries", "", line, sizeof line) != 0;
        while (more && !found) {
            std::string_view entry;
            if (std::strlen(line) > kDataIdLength && line[kDataIdLength] == ',' &&
                _StrNICmp(line, dataId, kDataIdLength) == 0 && LocationOfEntry(line, &entry)) {
                const size_t length = entry.size() < size ? entry.size() : size - 1;
                std::memcpy(location, entry.data(), length);
                location[length] = '\0';
                found = true;
            }
            if (!found) more = KTIniGetNextEx(env, line, sizeof line) != 0;
        }
    }
    kt::house::CloseServerConfiguration(&env);
    return found;
}

// Splits a full name into the details' directory and file name. A name in
// the data directories ('$') is split at its last '/' as written, since the
// kernel treats every '$' path as a directory.
void SplitInto(const char *fullName, DataFileDetails *details) {
    if (fullName[0] == '$') {
        const char *slash = std::strrchr(fullName, '/');
        if (slash == nullptr) {
            KTStrCpyMax(details->sDirectory, fullName, sizeof details->sDirectory);
            return;
        }
        const size_t length = static_cast<size_t>(slash - fullName);
        KTStrCpyMax(details->sDirectory, fullName,
                    length + 1 < sizeof details->sDirectory ? length + 1 : sizeof details->sDirectory);
        KTStrCpyMax(details->sFileName, slash + 1, sizeof details->sFileName);
        return;
    }
    char directory[KT_PATH_SIZE];
    char name[KT_NAME_SIZE];
    KTParseFileName(fullName, directory, name, nullptr);
    KTStrCpyMax(details->sDirectory, directory, sizeof details->sDirectory);
    KTStrCpyMax(details->sFileName, name, sizeof details->sFileName);
}

}  // namespace

namespace kt::house {

void LocateDataSet(std::string_view reference, DataFileDetails *details) {
    std::memset(details, 0, sizeof *details);
    size_t idLength = reference.find(',');
    if (idLength == std::string_view::npos) idLength = reference.size();
    if (idLength > kDataIdLength) idLength = kDataIdLength;
    std::memcpy(details->sDataId, reference.data(), idLength);
    details->sDataId[idLength] = '\0';

    char location[KT_PATH_SIZE] = "";
    std::string_view given;
    bool located = false;
    if (LocationOfEntry(reference, &given)) {
        const size_t length = given.size() < sizeof location ? given.size() : sizeof location - 1;
        std::memcpy(location, given.data(), length);
        location[length] = '\0';
        located = true;
    } else {
        located = LocationFromConfiguration(details->sDataId, location, sizeof location);
    }

    char fullName[KT_PATH_SIZE];
    if (located) {
        KTCreateFileName(fullName, gsProgDir, location, nullptr);
    } else {
        KTStrLower(details->sFileName, details->sDataId);
        KTCreateFileName(fullName, gsDataDir, details->sFileName, nullptr);
    }
    SplitInto(fullName, details);
}

}  // namespace kt::house
