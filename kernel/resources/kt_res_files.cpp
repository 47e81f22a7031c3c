// The list of installed language files of an application: every
// "<name>.<digits...>" of the program directory whose header carries the
// magic.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kernel/log/kt_no_memory.h"
#include "kernel/resources/kt_res_format.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_resource.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace {

static_assert(sizeof(ResFileEntry) == 120, "a language file entry is 120 bytes");

// The names in the program directory that match "<name>.*". The listing
// ends before any file is opened, so that ghDirLock is not held meanwhile.
std::vector<std::string> CandidateNames(const char *name) {
    std::vector<std::string> names;
    char spec[KT_PATH_SIZE];
    const std::string pattern = std::string(name) + ".*";
    if (KTCreateFileName(spec, gsProgDir, pattern.c_str(), nullptr) != KT_OK) return names;
    if (KTStartDirList(spec, KT_DIRLIST_FILES) == KT_OK) {
        char entry[KT_PATH_SIZE];
        while (KTNextDirList(entry) != 0) names.emplace_back(entry);
    }
    KTEndDirList();
    return names;
}

// The title of a file whose first 92 bytes hold a header with the magic.
bool ReadTitle(const std::string &fileName, char (&title)[KT_RES_TITLE_SIZE]) {
    int file = -1;
    if (KTFileOpen(nullptr, gsProgDir, fileName.c_str(), nullptr, KT_FILE_QUIET, &file) != KT_OK) return false;
    uint8_t header[kt::res::kFileHeaderSize];
    const int64_t got = KTFileReadAvail(file, header, sizeof header);
    KTFileClose(file);
    if (got != static_cast<int64_t>(sizeof header)) return false;
    kt::res::FileHeader parsed{};
    if (kt::res::ParseFileHeader(header, parsed) != kt::res::HeaderFault::kNone) return false;
    std::memcpy(title, parsed.title, sizeof title);
    return true;
}

void AddFiles(HLIST list, const char *name) {
    for (const std::string &fileName : CandidateNames(name)) {
        const size_t dot = fileName.rfind('.');
        if (dot == std::string::npos || dot + 1 >= fileName.size()) continue;
        const char *extension = fileName.c_str() + dot + 1;
        if (*extension < '0' || *extension > '9') continue;
        ResFileEntry entry{};
        if (!ReadTitle(fileName, entry.sTitle)) continue;
        entry.iLanguage = static_cast<int32_t>(KTStrVal(extension, nullptr));
        if (_ListAdd(list, &entry, nullptr) != KT_OK) break;
    }
}

}  // namespace

extern "C" KT_API HLIST _ResFiles(const char *psName) {
    const char *name = psName != nullptr && psName[0] != '\0' ? psName : gsAppName;
    HLIST list = _ListCreate(0, KTListStrICmpAnsi, sizeof(ResFileEntry), nullptr);
    if (list == nullptr) {
        _ErrorSignal(KT_ERR_NO_MEMORY, "_ResFiles", 1);
        return nullptr;
    }
    // Without memory the list keeps the files found so far.
    kt::NoExceptionStatus([&] { AddFiles(list, name); }, "_ResFiles");
    return list;
}
