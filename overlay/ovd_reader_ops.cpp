// The reader's life and its sets: Open, Close, List, Open set and Change
// directory of KTWD2Api.
#include <cstring>
#include <string>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_dataset.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "kt_string.h"
#include "overlay/ovd_reader.h"

namespace kt::overlay {
namespace {

constexpr const char *kComponent = "KTWD2LD";
constexpr const char *kVersion = "2.40";
constexpr const char *kRevision = ":240 :2.40";
constexpr uint64_t kListedGrowth = 10;

char *CopyText(const char *text) {
    return text == nullptr ? nullptr : static_cast<char *>(KTStoreFixed(text, std::strlen(text) + 1));
}

// A data id of letters and digits only: the listing pattern built from it
// then holds no wildcard and no directory.
bool ValidDataId(const char *id) {
    if (id == nullptr || id[0] == '\0') return false;
    for (const char *c = id; *c != '\0'; ++c) {
        const unsigned char ch = static_cast<unsigned char>(*c);
        if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) return false;
    }
    return true;
}

// A directory listing started on construction and ended on destruction, so
// that the process-wide listing lock is given back on every path, also when
// gathering the names throws.
class OverlayDirListing {
public:
    OverlayDirListing(const char *spec, uint32_t flags) : status_(KTStartDirList(spec, flags)) {}
    ~OverlayDirListing() { KTEndDirList(); }
    OverlayDirListing(const OverlayDirListing &) = delete;
    OverlayDirListing &operator=(const OverlayDirListing &) = delete;
    // The status of the start.
    StatusCode Status() const { return status_; }

private:
    StatusCode status_;
};

void FreeReader(OverlayReader *reader) {
    for (uint64_t i = 0; i < reader->qwLoadedCount; ++i) FreeSet(reader->aptSets[i]);
    KTFreeFixed(reader->aptSets);
    KTFreeFixed(reader->aptListed);
    KTFreeFixed(reader->ptResults);
    reader->tOutput.Free();
    KTFreeFixed(reader->psDataId);
    KTFreeFixed(reader->psLanguage);
    KTFreeFixed(reader->psDirectory);
    reader->~OverlayReader();
    KTFreeFixed(reader);
}

StatusCode AppendListed(OverlayReader *reader, OverlaySetDefinition *definition) {
    if (reader->qwListedCount == reader->qwListedCapacity) {
        const uint64_t capacity = reader->qwListedCapacity + kListedGrowth;
        auto *listed = static_cast<OverlaySetDefinition **>(
            _ReAllocFixed(reader->aptListed, 1, capacity * sizeof(OverlaySetDefinition *)));
        if (listed == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "WD2: Unable to allocate listed sets", 1);
        reader->aptListed = listed;
        reader->qwListedCapacity = capacity;
    }
    reader->aptListed[reader->qwListedCount++] = definition;
    return KT_OK;
}

// Moves the contents of a freshly loaded record into the record in the
// reader, which keeps its place; the listed definitions of the old contents
// are replaced by the new definition. The definition's identity points into
// the record that holds it, so it is pointed at its new home on both sides.
void ReplaceContents(OverlayReader *reader, OverlayDataSet *kept, OverlayDataSet *fresh) {
    OverlaySetDefinition *old = kept->ptDefinition;
    OverlayDataSet swap = *kept;
    *kept = *fresh;
    *fresh = swap;
    kept->ptDefinition->psIdentity = kept->sIdentity;
    fresh->ptDefinition->psIdentity = fresh->sIdentity;
    // The plugin state travels with the record it describes.
    for (uint64_t i = 0; i < reader->qwListedCount; ++i) {
        if (reader->aptListed[i] == old) reader->aptListed[i] = kept->ptDefinition;
    }
    FreeSet(fresh);
}

}  // namespace

StatusCode OpenReader(OverlayReaderRequest *request) {
    auto **out = static_cast<OverlayReader **>(request->pvHandle);
    if (out == nullptr) return KT_ERR_WD2_BAD_FUNCTION;
    *out = nullptr;
    const auto *dataId = reinterpret_cast<const char *>(request->aSlot[2]);
    if (!ValidDataId(dataId)) return _ErrorSignal(KT_ERR_WD2_BAD_DATA_ID, "WD2: Invalid data id", 1);
    const StatusCode begun = KTBeginLibrary(kComponent, kVersion, kRevision, 0, nullptr, nullptr);
    if (begun != KT_OK) {
        KTEndLibrary(begun);
        return begun;
    }
    LinkReaderTexts();
    auto *memory = _AllocFixed(1, sizeof(OverlayReader));
    if (memory == nullptr) {
        KTEndLibrary(KT_ERR_NO_MEMORY);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "WD2: Unable to allocate reader", 1);
    }
    auto *reader = new (memory) OverlayReader;
    reader->ptDataSet = reinterpret_cast<DataSetRecord *>(request->aSlot[0]);
    const auto *directory = reinterpret_cast<const char *>(request->aSlot[1]);
    reader->psDirectory = CopyText(directory != nullptr ? directory : "");
    reader->psDataId = CopyText(dataId);
    const auto *language = request->dwVersion != 0 ? reinterpret_cast<const char *>(request->aSlot[3]) : nullptr;
    reader->psLanguage = CopyText(language);
    reader->aptSets = static_cast<OverlayDataSet **>(_AllocFixed(1, kInitialSetCapacity * sizeof(OverlayDataSet *)));
    reader->qwCapacity = kInitialSetCapacity;
    if (reader->psDirectory == nullptr || reader->psDataId == nullptr || reader->aptSets == nullptr ||
        (language != nullptr && reader->psLanguage == nullptr)) {
        FreeReader(reader);
        KTEndLibrary(KT_ERR_NO_MEMORY);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "WD2: Unable to allocate reader", 1);
    }
    *out = reader;
    return KT_OK;
}

void CloseReader(OverlayReader *reader) {
    FreeReader(reader);
    KTEndLibrary(KT_OK);
}

StatusCode ListSets(OverlayReader *reader, OverlayReaderRequest *request) {
    const auto *given = reinterpret_cast<const char *>(request->aSlot[0]);
    const char *directory = given != nullptr ? given : reader->psDirectory;
    kt::String pattern(reader->psDataId);
    for (char &c : pattern) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    pattern += '*';
    char spec[KT_PATH_SIZE];
    StatusCode status = KTCreateFileName(spec, directory, pattern.c_str(), "ovd");
    kt::Vector<kt::String> names;
    if (status == KT_OK) {
        // The names are gathered first: the directory lock is not held
        // while the files are read.
        OverlayDirListing listing(spec, KT_DIRLIST_FILES);
        status = listing.Status();
        char name[KT_PATH_SIZE];
        while (status == KT_OK && KTNextDirList(name) != 0) names.emplace_back(name);
    }
    for (size_t i = 0; status == KT_OK && i < names.size(); ++i) {
        OverlayDataSet *set = nullptr;
        if (LoadSet(reader, directory, names[i].c_str(), &set) != KT_OK) continue;  // skipped
        OverlayDataSet *added = nullptr;
        if ((status = AddSet(reader, set, &added)) != KT_OK) break;
        status = AppendListed(reader, added->ptDefinition);
    }
    auto *countOut = reinterpret_cast<uint64_t *>(request->aSlot[1]);
    auto *listedOut = reinterpret_cast<OverlaySetDefinition ***>(request->aSlot[2]);
    if (countOut != nullptr) *countOut = reader->qwListedCount;
    if (listedOut != nullptr) *listedOut = reader->aptListed;
    return status;
}

StatusCode OpenSet(OverlayReader *reader, OverlayReaderRequest *request) {
    const auto *name = reinterpret_cast<const char *>(request->aSlot[0]);
    auto **setOut = reinterpret_cast<OverlayDataSet **>(request->aSlot[1]);
    auto **definitionOut = reinterpret_cast<OverlaySetDefinition **>(request->aSlot[2]);
    if (name == nullptr) return KT_ERR_FILE_NOT_FOUND;
    OverlayDataSet *set = FindLoadedSet(reader, name);
    if (set == nullptr) {
        StatusCode status = CheckSetName(reader, name);
        OverlayDataSet *loaded = nullptr;
        if (status == KT_OK) status = LoadSet(reader, reader->psDirectory, name, &loaded);
        if (status == KT_OK) status = AddSet(reader, loaded, &set);
        if (status != KT_OK) return status;
    }
    const StatusCode status = OpenSetForReading(set);
    if (setOut != nullptr) *setOut = set;
    if (definitionOut != nullptr) *definitionOut = set->ptDefinition;
    return status;
}

StatusCode ChangeDirectory(OverlayReader *reader, const char *directory) {
    char *copy = CopyText(directory != nullptr ? directory : "");
    if (copy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "WD2: Unable to allocate directory", 1);
    KTFreeFixed(reader->psDirectory);
    reader->psDirectory = copy;
    // The results of the last evaluation refer to contents about to change.
    reader->qwResultCount = 0;
    StatusCode status = KT_OK;
    for (uint64_t i = 0; i < reader->qwLoadedCount; ++i) {
        OverlayDataSet *kept = reader->aptSets[i];
        OverlayDataSet *fresh = nullptr;
        status = LoadSet(reader, reader->psDirectory, kept->psGivenName, &fresh);
        if (status != KT_OK) break;
        status = OpenSetForReading(fresh);
        if (status != KT_OK) {
            FreeSet(fresh);
            continue;
        }
        ReplaceContents(reader, kept, fresh);
    }
    return status;
}

}  // namespace kt::overlay
