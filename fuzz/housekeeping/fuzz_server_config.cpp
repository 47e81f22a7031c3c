// Reads arbitrary bytes as the server configuration file "ktxserve.ini"
// through the housekeeping engine's own handling of it: server instances,
// the country list with its instance limits (InstalledCountries,
// LimitWebInstances), the data set locator, a key read as result strings,
// a value written, the Locked key taken and released, the switch to the new
// and back to the previous data (NewInstalledCountries,
// PreviousInstalledCountries) and the reports of the data management. Any
// file must give statuses; what a request hands out must be whole.
//
// The first byte chooses the operations (bits 0-4: instance, country list
// and keys; locator; lock; data switch; reports; none set: all); the rest
// is the file. It lies in a temporary directory that KTXSERVE names (the
// program directory holds none). Purging data is left out: it deletes the files of
// the data sets that the file names.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "fuzz/fuzz_temp_dir.h"
#include "housekeeping/data/house_data_management.h"
#include "housekeeping/house_internal.h"
#include "kt_accval.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_house.h"
#include "kt_ini.h"
#include "kt_memory.h"
#include "support/hosts/house_requests.h"

namespace fuzz_server_config {

using kt::fuzz::Check;
using kt::fuzz::CheckTerminated;
using kt::fuzz::Fail;

char gDir[kt::fuzz::kTempPatternSize];
std::string gFile;

void RemoveDirectory() {
    unlink(gFile.c_str());
    rmdir(gDir);
}

bool WriteConfiguration(const uint8_t *data, size_t size) {
    FILE *file = std::fopen(gFile.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

uint64_t Slot(const void *pointer) { return reinterpret_cast<uintptr_t>(pointer); }

HouseRequest Request(uint32_t code, uint32_t version, void *instance, std::initializer_list<uint64_t> fields) {
    return kt::test::HouseRequestBlock(code, version, fields, instance);
}

void CheckTexts(const HouseRequest &request, int countField, int stringsField) {
    const auto count = static_cast<uint32_t>(request.aSlot[countField]);
    const auto *const *texts = reinterpret_cast<const char *const *>(request.aSlot[stringsField]);
    Check(count == 0 || texts != nullptr);
    volatile size_t sink = 0;
    for (uint32_t i = 0; i < count; ++i) sink = sink + std::strlen(texts[i]);
}

void CountryList(HouseInstance *instance) {
    HouseRequest request = Request(KT_HOUSE_COUNTRY_LIST, 3, instance, {Slot("044")});
    if (KTHouseAccess(&request) != KT_OK) return;
    CheckTexts(request, 1, 2);
    const auto count = static_cast<uint32_t>(request.aSlot[1]);
    // Summed wide: the limits may be any int32 values a configuration holds.
    volatile int64_t sink = 0;
    for (int field = 3; field <= 5; ++field) {
        const auto *limits = reinterpret_cast<const int32_t *>(request.aSlot[field]);
        for (uint32_t i = 0; limits != nullptr && i < count; ++i) sink = sink + limits[i];
    }
}

void Locate(const char *reference) {
    DataFileDetails details;
    kt::house::LocateDataSet(reference, &details);
    CheckTerminated(details.sDataId);
    CheckTerminated(details.sDirectory);
    CheckTerminated(details.sFileName);
}

void ReadAndWriteKeys(HouseInstance *instance) {
    for (const char *key : {"InstalledCountries", "LimitWebInstances", "Locked"}) {
        HouseRequest read = Request(KT_HOUSE_READ_INI, 5, instance, {0, 0, 0, Slot(key), 0});
        if (KTHouseAccess(&read) == KT_OK) CheckTexts(read, 5, 6);
    }
    const char *values[] = {"GBR,Britain,gbr", "FRA,France,fra"};
    HouseRequest write = Request(KT_HOUSE_WRITE_INI, 5, instance,
                                 {0, Slot("KTDefault"), 0, Slot("AllInstalledCountries"), 0, 2, Slot(values)});
    KTHouseAccess(&write);
}

// Code 8 with the lock (and forced), the environment read, code 10.
void LockAndRelease() {
    for (uint64_t options : {uint64_t{KT_HOUSE_OPT_LOCK}, uint64_t{KT_HOUSE_OPT_LOCK | KT_HOUSE_OPT_FORCE}}) {
        HouseRequest read = Request(KT_HOUSE_READ_INI_ENV, 5, nullptr, {0, options});
        if (KTHouseAccess(&read) == KT_OK) {
            auto *env = reinterpret_cast<HINI>(read.aSlot[2]);
            char value[256];
            KTIniGetStrEx(env, "KTDefault", "Locked", "", value, sizeof value);
            KTIniCloseEx(env);
            KTFreeFixed(env);
        }
    }
    HouseRequest release = Request(KT_HOUSE_RELEASE_INI_ENV, 5, nullptr, {});
    KTHouseAccess(&release);
}

void SwitchData() {
    for (uintptr_t direction : {1, 0}) {
        HouseRequest request = Request(KT_HOUSE_SET_DATA, 5, reinterpret_cast<void *>(direction), {});
        KTHouseAccess(&request);
    }
}

void FreeValues(uint64_t count, ACCVal *values) {
    Check(count == 0 || values != nullptr);
    for (uint64_t i = 0; i < count; ++i) ACCVal_Clear(&values[i]);
    KTFreeFixed(values);
}

void Reports() {
    uint64_t count = 0;
    ACCVal *values = nullptr;
    if (kt::house::ReadCurrentDataDirs(&count, &values) == KT_OK) FreeValues(count, values);
    count = 0;
    values = nullptr;
    if (kt::house::CompareNewUpdateKeys(nullptr, &count, &values) == KT_OK) FreeValues(count, values);
    count = 0;
    values = nullptr;
    if (kt::house::CompareRollbackUpdateKeys(nullptr, &count, &values) == KT_OK) FreeValues(count, values);
    count = 0;
    values = nullptr;
    if (kt::house::ReadUnusedDataDetails(nullptr, &count, &values) == KT_OK) FreeValues(count, values);
    // The checked entries are kept for 12 hours: forgotten after each input.
    kt::house::DataSetCacheCleanup();
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    // A server configuration file of the program directory would be read
    // in place of the one written here.
    if (KTFileExists(nullptr, gsProgDir, "ktxserve", "ini")) Fail();
    kt::fuzz::TempPattern(gDir, "server.");
    if (mkdtemp(gDir) == nullptr) Fail();
    gFile = std::string(gDir) + "/ktxserve.ini";
    atexit(RemoveDirectory);
    setenv("KTXSERVE", gDir, 1);
    if (KTHouseInit() != KT_OK) Fail();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    // Bits 0-4 of the first byte choose the operations (none: all of them).
    uint32_t chosen = data[0] & 0x1f;
    if (chosen == 0) chosen = 0x1f;
    if (!WriteConfiguration(data + 1, size - 1)) return 0;
    if ((chosen & 0x1) != 0) {
        HouseInstance *instance = nullptr;
        HouseRequest prepare = Request(KT_HOUSE_PREPARE, 5, &instance, {});
        if (KTHouseAccess(&prepare) == KT_OK && instance != nullptr) {
            CountryList(instance);
            ReadAndWriteKeys(instance);
            HouseRequest destroy = Request(KT_HOUSE_DESTROY, 5, instance, {});
            KTHouseAccess(&destroy);
        }
    }
    if ((chosen & 0x2) != 0) {
        for (const char *reference : {"GBR", "gbr,Britain", "FRA,France,fra", "DEU,x"}) Locate(reference);
    }
    if ((chosen & 0x4) != 0) LockAndRelease();
    if ((chosen & 0x8) != 0) SwitchData();
    if ((chosen & 0x10) != 0) Reports();
    return 0;
}

}  // namespace fuzz_server_config
