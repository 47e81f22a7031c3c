// Reading a data set: the description that its tree file's tail block gives
// (name, country, copyright, version), and where its additional data set,
// overlay and other files are.
#include <cstdio>
#include <cstring>

#include "housekeeping/describe/house_describe_internal.h"
#include "housekeeping/house_internal.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_string.h"
#include "kt_status_kernel.h"

namespace {

// The overlay files of the data sets that name none themselves.
struct OverlayDefault {
    const char *dataId;
    const char *files;
};
constexpr OverlayDefault kOverlayDefaults[] = {
    {"AUS", "ausbsp,ausccd,ausgcd,ausghs,ausmos,ausrel"},
    {"USA", "usatgr"},
    {"ESP", "espiec,esppzm,espscc"},
    {"SGF", "sgfbld"},
};

constexpr size_t kOtherAdsListSize = 256;
constexpr size_t kOtherAdsNameSize = 81;

const char *DefaultOverlayFiles(const char *dataId) {
    for (const OverlayDefault &entry : kOverlayDefaults) {
        if (_StrICmp(entry.dataId, dataId) == 0) return entry.files;
    }
    return "";
}

// The names of OtherADS whose files open as additional data sets of this
// data set (their blocks checked against its object), joined with ",".
// Only whole names are kept: a name cut to fit would name another file.
void ReadOtherAds(HINI env, DataSetRecord *dataSet, DataFileDetails *details) {
    details->sOtherAds[0] = '\0';
    char list[kOtherAdsListSize];
    KTIniGetStrEx(env, details->sDataId, "OtherADS", "", list, sizeof list);
    const char *next = list;
    while (next != nullptr && *next != '\0') {
        char name[kOtherAdsNameSize];
        next = KTStrCpyDelim(name, next, sizeof name, ',');
        if (name[0] == '\0') continue;
        int file = -1;
        const StatusCode status = KTFileOpenEx(nullptr, details->sDirectory, name, "!ads",
                                               kt::house::kDataFileCheckQuiet, &file, dataSet);
        KTFileClose(file);
        if (status != KT_OK) continue;
        const size_t used = std::strlen(details->sOtherAds);
        const size_t needed = used + (used > 0 ? 1 : 0) + std::strlen(name);
        if (needed >= sizeof details->sOtherAds) continue;
        if (used > 0) KTStrCatMax(details->sOtherAds, ",", sizeof details->sOtherAds);
        KTStrCatMax(details->sOtherAds, name, sizeof details->sOtherAds);
    }
}

// The keys read in the language of the process: "044CountryName" before
// "CountryName" for language 44.
void ReadLanguageKeys(HINI env, DataSetInfo *info, const char *dataId) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%03u", gwLanguageCode);
    KTIniKeyPrefixEx(env, prefix);
    KTIniModeEx(env, KT_INI_PLAIN_KEY);
    if (KTIniGetStrEx(env, dataId, "CountryName", nullptr, info->sName, sizeof info->sName) == 0) {
        KTIniGetStrEx(env, dataId, "Name", "", info->sName, sizeof info->sName);
    }
    KTIniGetStrEx(env, dataId, "FileDescription", "", info->sFileDescription, sizeof info->sFileDescription);
    KTIniGetStrEx(env, dataId, "FileType", "", info->sFileType, sizeof info->sFileType);
    KTIniKeyPrefixEx(env, nullptr);
}

}  // namespace

namespace kt::house {

StatusCode ReadDataSetInfo(HouseInstance * /*instance*/, DataSetRecord **dataSet, DataSetInfo *info,
                           DataFileDetails *details) {
    IniEnv env{};
    DataFileDescription description{};
    StatusCode status = ReadDataFileDescription(dataSet, &description, details, details->sDataId,
                                                KT_HOUSE_KIND_DATA_SET, &env);
    if (status != KT_OK) {
        KTIniCloseEx(&env);
        return status;
    }
    const char *dataId = details->sDataId;
    info->qwFlags = description.qwFlags;
    KTStrCpyMax(info->sDataId, dataId, sizeof info->sDataId);
    KTCreateFileName(info->sDataPath, details->sDirectory, details->sFileName, nullptr);
    KTCreateFileName(info->sSpecFile, details->sDirectory, details->sFileName, "!dts");
    KTStrCpyMax(info->sCopyright, description.sCopyright, sizeof info->sCopyright);
    KTIniGetStrEx(&env, dataId, "CountryCode", dataId, info->sCountryCode, sizeof info->sCountryCode);

    KTIniGetStrEx(&env, dataId, "ADSFiles", "", details->sAdsFiles, sizeof details->sAdsFiles);
    if (details->sAdsFiles[0] != '\0') info->qwFlags |= KT_HOUSE_INFO_HAS_ADS;
    KTIniGetStrEx(&env, dataId, "OVFiles", DefaultOverlayFiles(dataId), details->sOverlayFiles,
                  sizeof details->sOverlayFiles);
    ReadOtherAds(&env, *dataSet, details);
    KTIniGetStrEx(&env, dataId, "3rdParty", "", details->sExternalModule, sizeof details->sExternalModule);

    ReadLanguageKeys(&env, info, dataId);
    KTDataSetVer(*dataSet, info->sVersion, sizeof info->sVersion);
    KTDataSetVerDate(*dataSet, &info->tVersionDate);
    KTIniCloseEx(&env);
    return KT_OK;
}

}  // namespace kt::house
