// Data file specifications: opening the ini block that a data file carries
// at its tail (or that an external data module supplies) into a new data set
// object, and the short description of one data file read from it.
#include <cstring>

#include "housekeeping/describe/house_describe_internal.h"
#include "housekeeping/house_internal.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_string.h"
#include "kt_status_kernel.h"

namespace {

// Data set objects made here collect the files' copyright lines.
constexpr uint64_t kDataSetFlags = 2;
// An external module's block must carry the same Date as the record.
constexpr uint64_t kModuleCheckFlags = KT_FILE_CHECK_SAME_DATE | KT_FILE_CHECK_DATE;

// Opens an external data module's description: an empty environment that
// the module fills, checked into the data set object.
StatusCode OpenExternalModule(DataSetRecord *dataSet, const char *name, HINI callerEnv) {
    IniEnv local{};
    HINI env = callerEnv != nullptr ? callerEnv : &local;
    StatusCode status = KTIniOpenEx(env, nullptr);
    if (status == KT_OK) status = kt::house::CallExternalModule(name, env);
    if (status == KT_OK) status = KTDataSetValidate(env, dataSet, kModuleCheckFlags);
    if (env == &local || status != KT_OK) KTIniCloseEx(env);
    return status;
}

// Opens a data file in the details' directory, checking its tail block into
// the data set object, and loads the block into env when one is given.
StatusCode OpenDataFile(const DataFileDetails *details, DataSetRecord *dataSet, const char *name,
                        const char *extension, HINI env) {
    int file = -1;
    StatusCode status =
        KTFileOpenEx(nullptr, details->sDirectory, name, extension, kt::house::kDataFileCheckQuiet, &file, dataSet);
    if (status == KT_OK && env != nullptr) {
        status = KTFileLoadIniEx(env, nullptr, file, nullptr);
        if (status != KT_OK) KTIniCloseEx(env);
    }
    KTFileClose(file);
    return status;
}

}  // namespace

namespace kt::house {

StatusCode OpenDataFileSpec(const DataFileDetails *details, DataSetRecord **dataSet, const char *name,
                            uint64_t kind, HINI env) {
    *dataSet = _DataSetCreate(kDataSetFlags);
    if (*dataSet == nullptr) return KT_ERR_NO_MEMORY;
    const char *fileName = name != nullptr ? name : "";
    StatusCode status;
    if ((kind & KT_HOUSE_KIND_EXTERNAL) != 0) {
        status = OpenExternalModule(*dataSet, fileName, env);
    } else if ((kind & KT_HOUSE_KIND_ADS) != 0) {
        status = OpenDataFile(details, *dataSet, fileName, "!ads", env);
    } else if ((kind & KT_HOUSE_KIND_OVERLAY) != 0) {
        status = OpenDataFile(details, *dataSet, fileName, "!ovd", env);
    } else {
        status = OpenDataFile(details, *dataSet, details->sFileName, "!dts", env);
    }
    if (status != KT_OK) {
        KTDataSetDelete(*dataSet);
        *dataSet = nullptr;
    }
    return status;
}

StatusCode ReadDataFileDescription(DataSetRecord **dataSet, DataFileDescription *description,
                                   const DataFileDetails *details, const char *name, uint64_t kind, HINI env) {
    const char *fileName = name != nullptr ? name : "";
    description->qwFlags = kind;
    description->sName[0] = '\0';
    description->sCopyright[0] = '\0';
    KTStrCpyMax(description->sId, fileName, sizeof description->sId);

    const StatusCode status = OpenDataFileSpec(details, dataSet, fileName, kind, env);
    if (status != KT_OK) return status;
    if (env != nullptr) {
        KTIniGetStrEx(env, fileName, "Name", fileName, description->sName, sizeof description->sName);
    } else {
        KTStrCpyMax(description->sName, fileName, sizeof description->sName);
    }
    JoinCopyright(*dataSet, description->sCopyright, sizeof description->sCopyright);
    return KT_OK;
}

void JoinCopyright(const DataSetRecord *dataSet, char *buffer, size_t size) {
    buffer[0] = '\0';
    char line[KT_DATASET_TEXT_SIZE];
    for (uint64_t i = 0; KTDataSetCopyright(dataSet, i, line, sizeof line) == KT_OK; ++i) {
        if (i > 0) KTStrCatMax(buffer, ",", size);
        KTStrCatMax(buffer, line, size);
    }
}

}  // namespace kt::house
