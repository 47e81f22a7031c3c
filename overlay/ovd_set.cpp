// Loading, opening and freeing the sets of a reader: one Overlay data file
// each.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "kt_string.h"
#include "overlay/plugins/ovd_plugin_table.h"
#include "overlay/ovd_reader.h"

namespace kt::overlay {
namespace {

// The data-file open flags: the ini block at the file's tail must carry a
// Date equal to the data set's.
constexpr uint64_t kDataFileOpenFlags = 0x64000000u;
// LoadSet's open and the path comparison in CheckSetName both build names with this extension, so
// the path that is judged has the same form as the one opened.
constexpr const char *kExtension = "ovd";

// The view need not end in a zero byte, so the copy gets its own terminator. The copy belongs to
// the caller; null means the allocation failed.
char *CopyText(std::string_view text) {
    auto *copy = static_cast<char *>(_AllocFixed(0, text.size() + 1));
    if (copy == nullptr) return nullptr;
    // An absent text (a code area without a name) has no bytes to copy.
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// Opens name in directory as a data file of the reader's data set; errors
// other than "not found" are reported with the name.
StatusCode OpenDataFile(OverlayReader *reader, const char *directory, const char *name, char *fullName,
                        int *file) {
    // A missing file is an ordinary outcome here, so the open runs with reporting disabled and
    // only the other failures are signalled, after reporting is enabled again.
    _ErrorDisable();
    const StatusCode status =
        KTFileOpenEx(fullName, directory, name, kExtension, kDataFileOpenFlags, file, reader->ptDataSet);
    _ErrorEnable();
    if (status != KT_OK && status != KT_ERR_FILE_NOT_FOUND) _ErrorSignal(status, name, 0);
    return status;
}

// The vector is sized to count before the read, so a count taken from a file costs that much
// memory even if the read then fails.
StatusCode ReadBytes(int file, uint64_t offset, uint64_t count, kt::Vector<uint8_t> &bytes) {
    bytes.resize(count);
    return KTFileSeekRead(file, offset, bytes.data(), count);
}

// Header, code area, plugin and definition of a set whose file is open.
StatusCode ReadSet(OverlaySetDefinition **definitionOut, OverlayDataSet *set, std::string_view *fileName,
                   kt::Vector<uint8_t> &area, PluginChooser choose) {
    const int64_t size = KTFileSize(set->hFile);
    // This test comes before the cast: a size of -1 turned unsigned would be huge and would pass
    // the header check below.
    if (size < 0) return Corrupt(KT_ERR_READ_SEEK, "file size unknown");
    set->qwFileSize = static_cast<uint64_t>(size);
    if (set->qwFileSize < kHeaderReadSize) return Corrupt(KT_ERR_READ_SEEK, "file shorter than its header");
    kt::Vector<uint8_t> head;
    StatusCode status = ReadBytes(set->hFile, 0, kHeaderReadSize, head);
    if (status != KT_OK) return status;
    OvdHeader header;
    if ((status = ParseHeader(head, set->qwFileSize, &header)) != KT_OK) return status;
    // These values must be kept in the set, because LoadSet closes the file afterwards and
    // OpenSetForReading uses the offsets without parsing the header again.
    set->dwVersion = header.version;
    set->dwHeaderFlags = header.flags;
    set->qwTableOffset = header.tableOffset;
    set->qwRecordOffset = header.recordOffset;
    set->qwPluginDataOffset = header.pluginOffset;
    std::memcpy(set->sIdentity, header.identity, sizeof set->sIdentity);

    // The code area runs from the code offset up to the table offset. The caller owns area and
    // fileName together, so the bytes last as long as the name is needed.
    status = ReadBytes(set->hFile, header.codeOffset, header.tableOffset - header.codeOffset, area);
    if (status != KT_OK) return status;
    std::string_view code;
    if ((status = ParseCodeArea(area, &code, fileName)) != KT_OK) return status;
    // The plugin gets the code as a text of its own.
    const kt::String codeText(code);
    const OverlayDataPluginFn plugin = (choose != nullptr ? choose : &FindDataPlugin)(codeText.c_str());
    if (plugin == nullptr) return Corrupt(KT_ERR_WD2_NO_PLUGIN, "no data plugin for the set code");
    // The plugin is recorded before it is first called. If a later step fails, FreeSet can then
    // have it clear and release whatever definition it had already made.
    set->pfnPlugin = plugin;
    if ((status = plugin(set, KT_OVD_PLUGIN_INITIALISE, codeText.c_str())) != KT_OK) return status;
    OverlaySetDefinition *definition = set->ptDefinition;
    if (definition == nullptr) return Corrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "data plugin made no set definition");
    *definitionOut = definition;
    // The set code is the file's code after its first '-'.
    const size_t dash = code.find('-');
    // A code "ABC-DEF-1" gives "DEF-1", since only the first dash counts; "ABC" has no dash and is
    // kept whole. FindLoadedSet and AddSet compare this shortened form.
    definition->psCode = CopyText(dash == std::string_view::npos ? code : code.substr(dash + 1));
    if (definition->psCode == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't allocate code", 1);
    // A name the plugin has already set wins over the one in the file. FreeSet releases either
    // with KTFreeFixed, so a plugin must allocate its name to suit that.
    if (definition->psName == nullptr) {
        definition->psName = CopyText(*fileName);
        if (definition->psName == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't allocate name", 1);
    }
    // This points into the set itself and is not a copy, so it must not be freed, and it has to be
    // set again when the record's contents move.
    definition->psIdentity = set->sIdentity;
    return KT_OK;
}

}  // namespace

// OpenSet calls this before LoadSet, so a refused name never reaches the file open. A name without
// a slash passes once the prefix and ".." tests are done; one with a slash must also resolve to
// the reader's directory.
StatusCode CheckSetName(const OverlayReader *reader, const char *name) {
    if (name == nullptr || name[0] == '\0') return KT_ERR_FILE_NOT_FOUND;
    // The file name is built after leading blanks and tabs are skipped, so
    // the name is judged as that builder sees it.
    std::string_view text(name);
    // For a name of blanks only the search returns npos; the minimum limits it to the length, as
    // removing more than the view holds is undefined.
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    if (!text.empty() && (text[0] == '$' || text[0] == '!')) {
        return Corrupt(KT_ERR_WD2_NAME_FORM, "set name names another directory");
    }
    // No ".." component anywhere.
    for (size_t at = text.find(".."); at != std::string_view::npos; at = text.find("..", at + 1)) {
        // Only a whole component counts: "../x" and "x/.." are refused, while "a..b" and "..."
        // pass.
        const bool startsPart = at == 0 || text[at - 1] == '/';
        const bool endsPart = at + 2 == text.size() || text[at + 2] == '/';
        if (startsPart && endsPart) return Corrupt(KT_ERR_WD2_NAME_OUTSIDE, "set name leaves the data directory");
    }
    const size_t slash = text.rfind('/');
    if (slash == std::string_view::npos) return KT_OK;
    // A full name must lie in the reader's directory.
    const kt::String directory(text.substr(0, slash == 0 ? 1 : slash));
    const kt::String base(text.substr(slash + 1));
    char inReader[KT_PATH_SIZE];
    char given[KT_PATH_SIZE];
    // Both paths are built from the same base by the same function, so they differ only through
    // their directories. The comparison is exact text, and a path that can't be built counts as
    // outside.
    if (base.empty() || KTCreateFileName(inReader, reader->psDirectory, base.c_str(), kExtension) != KT_OK ||
        KTCreateFileName(given, directory.c_str(), base.c_str(), kExtension) != KT_OK ||
        std::strcmp(inReader, given) != 0) {
        return Corrupt(KT_ERR_WD2_NAME_OUTSIDE, "set name outside the data directory");
    }
    return KT_OK;
}

// On success the caller owns the set, which is loaded but closed; on failure everything is freed
// and the output stays null.
StatusCode LoadSet(OverlayReader *reader, const char *directory, const char *name, OverlayDataSet **out,
                   PluginChooser choose) {
    *out = nullptr;
    auto *set = static_cast<OverlayDataSet *>(_AllocFixed(1, sizeof(OverlayDataSet)));
    if (set == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "WD2: Unable to allocate set", 1);
    // Handles of 0 and above count as open, so a set without a file must hold -1, not zero.
    set->hFile = -1;
    set->ptReader = reader;
    set->ptDataSet = reader->ptDataSet;
    char fullName[KT_PATH_SIZE] = "";
    int file = -1;
    StatusCode status = OpenDataFile(reader, directory, name, fullName, &file);
    set->hFile = file;
    OverlaySetDefinition *definition = nullptr;
    if (status == KT_OK) {
        set->psFullName = CopyText(fullName);
        set->psGivenName = CopyText(name);
        if (set->psFullName == nullptr || set->psGivenName == nullptr) {
            status = _ErrorSignal(KT_ERR_NO_MEMORY, "WD2: Unable to allocate file name", 1);
        }
    }
    if (status == KT_OK) {
        kt::Vector<uint8_t> area;
        std::string_view fileName;
        status = ReadSet(&definition, set, &fileName, area, choose);
    }
    // The file is closed on success too: a loaded set keeps only its description, and
    // OpenSetForReading opens the file again through psFullName.
    KTFileClose(set->hFile);
    set->hFile = -1;
    if (status != KT_OK) {
        FreeSet(set);
        return status;
    }
    *out = set;
    return KT_OK;
}

// This also takes sets that LoadSet left half built, so the plugin is called only when both it and
// a definition exist.
void FreeSet(OverlayDataSet *set) {
    if (set == nullptr) return;
    if (set->pfnPlugin != nullptr && set->ptDefinition != nullptr) {
        // Both texts live in the definition, so they are freed before the plugin releases it, and
        // the pointers are cleared so that the plugin finds no stale ones.
        KTFreeFixed(set->ptDefinition->psCode);
        KTFreeFixed(set->ptDefinition->psName);
        set->ptDefinition->psCode = nullptr;
        set->ptDefinition->psName = nullptr;
        set->pfnPlugin(set, KT_OVD_PLUGIN_CLEAR, nullptr);
        set->pfnPlugin(set, KT_OVD_PLUGIN_RELEASE, nullptr);
    }
    CloseSetForReading(set);
    KTFreeFixed(set->psFullName);
    KTFreeFixed(set->psGivenName);
    KTFreeFixed(set);
}

// The set is taken over whatever the outcome: stored, or freed when its code is a duplicate or the
// list can't grow. Callers must go on with the set returned in added, not the one passed in.
StatusCode AddSet(OverlayReader *reader, OverlayDataSet *set, OverlayDataSet **added) {
    *added = nullptr;
    for (uint64_t i = 0; i < reader->qwLoadedCount; ++i) {
        if (_StrICmp(reader->aptSets[i]->ptDefinition->psCode, set->ptDefinition->psCode) == 0) {
            FreeSet(set);
            *added = reader->aptSets[i];
            return KT_OK;
        }
    }
    if (reader->qwLoadedCount == reader->qwCapacity) {
        const uint64_t capacity = reader->qwCapacity + kInitialSetCapacity;
        auto *sets = static_cast<OverlayDataSet **>(
            _ReAllocFixed(reader->aptSets, 1, capacity * sizeof(OverlayDataSet *)));
        if (sets == nullptr) {
            FreeSet(set);
            return _ErrorSignal(KT_ERR_NO_MEMORY, "WD2: Unable to allocate set list", 1);
        }
        // The list is replaced only after the growth succeeded, so a failure leaves the reader's
        // old list and capacity in force. Growing may move the array but not the sets it points
        // to.
        reader->aptSets = sets;
        reader->qwCapacity = capacity;
    }
    reader->aptSets[reader->qwLoadedCount++] = set;
    *added = set;
    return KT_OK;
}

// The match is on the set code, not the file name. When OpenSet gets a file name that differs from
// the code, it loads the file again and AddSet then finds the duplicate.
OverlayDataSet *FindLoadedSet(const OverlayReader *reader, const char *code) {
    for (uint64_t i = 0; i < reader->qwLoadedCount; ++i) {
        if (KTStrICmpAnsi(reader->aptSets[i]->ptDefinition->psCode, code) == 0) return reader->aptSets[i];
    }
    return nullptr;
}

StatusCode OpenSetForReading(OverlayDataSet *set) {
    // An open set is left untouched, with its buffer and window intact.
    if (set->hFile >= 0) return KT_ERR_WD2_SET_OPEN;
    int file = -1;
    _ErrorDisable();
    StatusCode status = KTFileOpenEx(nullptr, nullptr, set->psFullName, kExtension, kDataFileOpenFlags, &file,
                                     set->ptDataSet);
    _ErrorEnable();
    if (status != KT_OK) return _ErrorSignal(status, set->psFullName, 0);
    // The handle is stored at once so that CloseSetForReading can close it if a later step fails.
    set->hFile = file;
    // The file may have changed since it was loaded: its size bounds every read.
    const int64_t size = KTFileSize(file);
    // An unknown size counts as 0, so any record offset above 0 is refused below.
    set->qwFileSize = size < 0 ? 0 : static_cast<uint64_t>(size);
    set->pbyBuffer = static_cast<uint8_t *>(_AllocFixed(0, kReadWindowSize));
    set->qwBufferSize = kReadWindowSize;
    set->qwWindowStart = 0;
    // With no bytes in the window, the first lookup has to fill it from the file.
    set->qwWindowBytes = 0;
    if (set->pbyBuffer == nullptr) {
        status = _ErrorSignal(KT_ERR_NO_MEMORY, "WD2: Unable to allocate read buffer", 1);
    } else if (set->qwRecordOffset > set->qwFileSize) {
        status = Corrupt(KT_ERR_READ_SEEK, "code tables past the end of the file");
    } else {
        kt::Vector<uint8_t> tables;
        // The two code tables fill the space between the table offset and the record offset:
        // offsets 100 and 180 mean 80 bytes read from 100.
        status = ReadBytes(file, set->qwTableOffset, set->qwRecordOffset - set->qwTableOffset, tables);
        if (status == KT_OK) status = ParseCodeTables(tables, &set->tStepTable, &set->tLengthTable);
    }
    // A failed open leaves the set loaded but closed, so it can be tried again.
    if (status != KT_OK) CloseSetForReading(set);
    return status;
}

// Only the reading state goes; names, definition and offsets stay, so the set can be opened again.
// The -1 at the end is what lets OpenSetForReading accept it.
void CloseSetForReading(OverlayDataSet *set) {
    KTFreeFixed(set->pbyBuffer);
    set->pbyBuffer = nullptr;
    set->qwBufferSize = 0;
    set->qwWindowStart = 0;
    set->qwWindowBytes = 0;
    FreeCodeTable(&set->tStepTable);
    FreeCodeTable(&set->tLengthTable);
    KTFileClose(set->hFile);
    set->hFile = -1;
}

}  // namespace kt::overlay
