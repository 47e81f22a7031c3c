// Checking the data set of an installed entry: its description, its tree,
// dictionary and index files and the files of its additional data sets, all
// checked against one data set object (the same Date).
// kt-build: own-unit
#include <cstring>

#include "housekeeping/data/house_data_internal.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_string.h"

namespace kt::house {

namespace {

// Version 11 hands out the whole details record, with ADSFiles.
constexpr uint32_t kDescribeVersion = 11;
constexpr uint64_t kDescribeAside = 0x1;
constexpr uint64_t kDataSetFlags = 2;
constexpr size_t kNameSize = 65;
constexpr const char *kMainExtensions[] = {"!dts", "!tpx", "!mvx"};
constexpr const char *kAdsExtensions[] = {"!ads", "!tpx", "!mvx"};

void NoteFile(char *failedFile, const char *fullName) { KTStrCpyMax(failedFile, KTBaseFileName(fullName), kNameSize); }

// Opens one file checked against the data set object and closes it again.
StatusCode OpenChecked(const char *directory, const char *name, const char *extension, uint64_t flags,
                       DataSetRecord *dataSet, char *fullName) {
    int file = -1;
    const StatusCode status = KTFileOpenEx(fullName, directory, name, extension, flags, &file, dataSet);
    KTFileClose(file);
    return status;
}

// The tree file, the dictionary and its index: the first failure.
StatusCode CheckMainFiles(const DataSetInfo *info, DataSetRecord *dataSet, char *failedFile) {
    for (const char *extension : kMainExtensions) {
        char fullName[KT_PATH_SIZE] = "";
        const StatusCode status =
            OpenChecked(nullptr, info->sDataPath, extension, KT_FILE_CHECK_SAME_DATE, dataSet, fullName);
        if (status != KT_OK) {
            NoteFile(failedFile, fullName);
            return status;
        }
    }
    return KT_OK;
}

// The additional data set files, in three passes (ads, tpx, mvx). In the
// first pass a missing file ends the check at once and sets *adsMissing;
// another failure is kept while the remaining names are still looked at
// for a missing file. In the later passes a missing file is no failure.
StatusCode CheckAdsFiles(const char *list, const char *directory, DataSetRecord *dataSet, bool *adsMissing,
                         char *failedFile) {
    bool firstPass = true;
    for (const char *extension : kAdsExtensions) {
        const uint64_t flags = firstPass ? KT_FILE_CHECK_SAME_DATE : KT_FILE_CHECK_SAME_DATE | KT_FILE_QUIET;
        StatusCode passStatus = KT_OK;
        char passFile[kNameSize] = "";
        const char *next = list;
        while (next != nullptr && *next != '\0') {
            char name[kNameSize];
            next = KTStrCpyDelim(name, next, sizeof name, ',');
            if (name[0] == '\0') continue;
            char fullName[KT_PATH_SIZE] = "";
            const StatusCode status = OpenChecked(directory, name, extension, flags, dataSet, fullName);
            if (status == KT_OK) continue;
            if (status == KT_ERR_FILE_NOT_FOUND) {
                if (!firstPass) continue;
                *adsMissing = true;
                NoteFile(failedFile, fullName);
                return status;
            }
            if (!firstPass) {
                NoteFile(failedFile, fullName);
                return status;
            }
            if (passStatus == KT_OK) {
                passStatus = status;
                NoteFile(passFile, fullName);
            }
        }
        if (passStatus != KT_OK) {
            KTStrCpyMax(failedFile, passFile, kNameSize);
            return passStatus;
        }
        firstPass = false;
    }
    return KT_OK;
}

// The directory of a data path (the text before its last '/').
void DirectoryOf(const char *path, char *directory) {
    const char *slash = std::strrchr(path, '/');
    const size_t length = slash == nullptr ? 0 : static_cast<size_t>(slash - path);
    KTStrCpyMax(directory, path, length + 1 < KT_PATH_SIZE ? length + 1 : KT_PATH_SIZE);
    if (slash == path) KTStrCpyMax(directory, "/", KT_PATH_SIZE);
}

}  // namespace

StatusCode CheckDataSet(HouseInstance *instance, const char *entryText, DataSetInfo *info, bool *adsMissing,
                        char *failedFile) {
    *adsMissing = false;
    failedFile[0] = '\0';
    HouseRequest describe{};
    describe.qwSize = sizeof describe;
    describe.dwVersion = kDescribeVersion;
    describe.dwFunction = KT_HOUSE_DATA_SET_INFO_A;
    describe.pvInstance = instance;
    describe.aSlot[0] = reinterpret_cast<uint64_t>(entryText);
    describe.aSlot[1] = kDescribeAside;
    describe.aSlot[2] = reinterpret_cast<uint64_t>(info);
    // ADSFiles comes with the description, read from the tree file as it is
    // now (an instance's data-file ini may hold an older copy of its block).
    DataFileDetails details{};
    describe.aSlot[3] = reinterpret_cast<uint64_t>(&details);
    KTHsv_DataSetInfoA(&describe);
    const auto described = static_cast<StatusCode>(describe.iStatus);
    if (described != KT_OK) return described;

    DataSetRecord *dataSet = _DataSetCreate(kDataSetFlags);
    if (dataSet == nullptr) return KT_ERR_NO_MEMORY;
    const StatusCode mainStatus = CheckMainFiles(info, dataSet, failedFile);

    char adsFile[kNameSize] = "";
    StatusCode adsStatus = KT_OK;
    if (details.sAdsFiles[0] != '\0') {
        char directory[KT_PATH_SIZE];
        DirectoryOf(info->sDataPath, directory);
        adsStatus = CheckAdsFiles(details.sAdsFiles, directory, dataSet, adsMissing, adsFile);
    }
    KTDataSetDelete(dataSet);
    if (mainStatus != KT_OK) return mainStatus;
    if (adsStatus != KT_OK) KTStrCpyMax(failedFile, adsFile, kNameSize);
    return adsStatus;
}

}  // namespace kt::house
