// Runs arbitrary bytes as the body of every housekeeping request kind
// through the glue's parsing of request bodies, and checks what comes out:
// every text field is terminated within its width, the 1406 cache keys and
// the 1407 section texts lie inside the body (each text followed by its
// NUL), bodies too long for 1402 and 1408 are refused, and the ids of a
// 1412 list are short and not empty. The key filter of 1406 gets the body
// as a key too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "housekeeping/glue/house_glue.h"
#include "kt_status_comms.h"

namespace fuzz_house_glue_request {

using namespace kt::house::glue;

using kt::fuzz::Check;
using kt::fuzz::CheckTerminated;

void CheckStatus(StatusCode status) { Check(status == KT_OK || status == KT_ERR_COMMS_BAD_VALUE); }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The parsed fields keep their lists and texts in the kernel's allocator.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ReadIniFields readIni;
    CheckStatus(ParseReadIni(data, size, &readIni));
    CheckTerminated(readIni.sFileName);
    CheckTerminated(readIni.sSection);
    CheckTerminated(readIni.sKeyPrefix);
    CheckTerminated(readIni.sKey);

    MatchFilesFields match;
    CheckStatus(ParseMatchFiles(data, size, &match));
    CheckTerminated(match.sSpec);

    CountryListFields countries;
    const StatusCode countryStatus = ParseCountryList(data, size, &countries);
    CheckStatus(countryStatus);
    CheckTerminated(countries.sText);
    if (size > kCountryListBodyMax) Check(countryStatus == KT_ERR_COMMS_BAD_VALUE);

    IsCountryValidFields valid;
    CheckStatus(ParseIsCountryValid(data, size, &valid));
    CheckTerminated(valid.sFileName);

    WriteIniFields writeIni;
    if (ParseWriteIni(data, size, &writeIni) == KT_OK) {
        for (const auto &value : writeIni.values) Check(value.size() < 256);
    }

    DataSetInfoFields info;
    CheckStatus(ParseDataSetInfo(data, size, &info));
    Check(std::strlen(info.sDataId) <= 3);

    ReadIniEnvFields readEnv;
    if (ParseReadIniEnv(data, size, &readEnv) == KT_OK) Check(6 + readEnv.keys.size() * 4 <= size);
    CheckTerminated(readEnv.sDataSet);

    WriteIniEnvFields writeEnv;
    if (ParseWriteIniEnv(data, size, &writeEnv) == KT_OK) {
        const auto *begin = reinterpret_cast<const char *>(data);
        for (const IniEnvSection &section : writeEnv.sections) {
            CheckTerminated(section.sName);
            Check(section.sName[0] != '=');
            Check(section.text.data() >= begin && section.text.data() + section.text.size() < begin + size);
            Check(section.text.data()[section.text.size()] == '\0');
        }
    }

    const StatusCode release = ParseReleaseIniEnv(data, size);
    Check((release == KT_OK) == (size <= kReleaseIniEnvBodyMax));

    BulkInfoFields bulk;
    CheckStatus(ParseBulkInfo(data, size, &bulk));
    CheckTerminated(bulk.sList);
    for (const auto &id : SplitDataIdList(bulk.sList)) Check(!id.empty() && id.size() <= 15);

    for (uint32_t id = kMsgReadIni; id <= kMsgForceServerIOReset; ++id) ParseGlueRequest(id, data, size);

    const std::string key(reinterpret_cast<const char *>(data), size);
    IniEnvKeyAllowed(key.c_str(), 0x10 | 0x10000 | 0x20000);
    return 0;
}

}  // namespace fuzz_house_glue_request
