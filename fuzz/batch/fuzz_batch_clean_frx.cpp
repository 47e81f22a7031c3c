// Cleans arbitrary input lines through the batch API as a host does, on a
// slice of the realistic French set (support/datasets/engine_frx_real_set.h:
// the first communes of the French place list, among them both SAINT-DENIS
// and both VALENCE, streets repeated across communes, lieux-dits, BIS, TER
// and QUATER, CEDEX forms) written as a whole FRX installation. So the
// input goes through what only French addresses reach: the CEDEX merge,
// premise ranges and departement numbers, the splitting of building,
// staircase and numero descriptors, the French street search and match
// checks, the text-block classifier, the retained input and the French
// post-processing. Every call must answer; every text must be terminated
// within the length given and nothing may be written past it.
//
// Made once per process: the slice and its installation written into a
// temporary directory (removed at exit), which becomes the program and
// data directory; housekeeping and the batch component started and one
// batch instance opened on the installation's batch section, kept open
// between inputs.
//
// Input: byte 0 chooses Clean or Search and the buffer lengths, byte 1 the
// lines read back; the rest is the address text (up to its first NUL, as a
// host's C string; commas part its lines).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "fuzz/fuzz_batch_readback.h"
#include "fuzz/fuzz_library.h"
#include "fuzz/fuzz_sample_set.h"
#include "fuzz/fuzz_temp_dir.h"
#include "kt_batch.h"
#include "kt_general.h"
#include "kt_house.h"
#include "support/datasets/engine_frx_real_set.h"
#include "support/datasets/frx_place_list.h"
#include "support/datasets/installation_files.h"

namespace fuzz_batch_clean_frx {

constexpr size_t kFrxMaxText = 1024;

char gFrxDirectory[kt::fuzz::kTempPatternSize];
bool gFrxDirectoryMade = false;
bool gFrxHouseStarted = false;
bool gFrxBatchStarted = false;
int gFrxHandle = KT_BATCH_NO_HANDLE;

void FrxEnd() {
    if (gFrxHandle != KT_BATCH_NO_HANDLE) KTBatchGX_Close(gFrxHandle);
    gFrxHandle = KT_BATCH_NO_HANDLE;
    if (gFrxBatchStarted) KTBatchGX_Shutdown();
    gFrxBatchStarted = false;
    if (gFrxHouseStarted) KTHouseDeInit();
    gFrxHouseStarted = false;
    kt::fuzz::RemoveSampleSet(gFrxDirectory, &gFrxDirectoryMade);
}

[[noreturn]] void FrxStopStart(const char *what, int status) {
    std::fprintf(stderr, "fuzz_batch_clean_frx: start-up failed: %s (%d)\n", what, status);
    FrxEnd();
    std::abort();
}

// The slice: the list's first 61 communes (down to both CHATILLON, so that
// the same-named communes are in it), a few hundred premises.
bool FrxWriteDataSet() {
    if (mkdtemp(gFrxDirectory) == nullptr) return false;
    gFrxDirectoryMade = true;
    const std::string directory = gFrxDirectory;
    const std::string language = kt::fuzz::ProgramDirectory() + "/ktfuzz.044";
    if (symlink(language.c_str(), (directory + "/ktfuzz.044").c_str()) != 0) return false;
    try {
        kt::test::FrxPlaceList list;
        std::string error;
        if (!kt::test::LoadFrxPlaceList(kt::test::FrxPlacesDir(), list, error)) return false;
        kt::test::EngineFrxRealOptions options;
        options.communes = 61;
        options.premises = 600;
        options.minStreetPremises = 2;
        options.maxStreetPremises = 8;
        kt::test::WriteEngineFrxRealInstallation(directory, kt::test::MakeEngineFrxRealNames(options, list));
    } catch (const std::exception &) {
        return false;
    }
    std::snprintf(gsProgDir, sizeof gsProgDir, "%s/", gFrxDirectory);
    std::snprintf(gsDataDir, sizeof gsDataDir, "%s/", gFrxDirectory);
    std::snprintf(gsIniDefault, sizeof gsIniDefault, "%s/ktfarol.ini", gFrxDirectory);
    unsetenv("KTXSERVE");
    return true;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    // The pattern first: the run directory it is made in is then removed
    // after the exit handler below has ended what uses it.
    kt::fuzz::TempPattern(gFrxDirectory, "batchfrx");
    std::atexit(&FrxEnd);
    if (!FrxWriteDataSet()) FrxStopStart("data set", 0);
    if (KTHouseInit() != KT_OK) FrxStopStart("housekeeping", 0);
    gFrxHouseStarted = true;
    int status = KTBatchGX_Startup(0);
    if (status != KT_OK) FrxStopStart("KTBatchGX_Startup", status);
    gFrxBatchStarted = true;
    const std::string ini = std::string(gFrxDirectory) + "/ktfarol.ini";
    status = KTBatchGX_Open(ini.c_str(), kt::test::kInstallationBatchSection, 0, &gFrxHandle);
    if (status != KT_OK) FrxStopStart("KTBatchGX_Open", status);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size - 2 > kFrxMaxText) return 0;
    const std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
    kt::fuzz::BatchCleanAndReadBack(gFrxHandle, text.c_str(), data[0], data[1]);
    return 0;
}

}  // namespace fuzz_batch_clean_frx
