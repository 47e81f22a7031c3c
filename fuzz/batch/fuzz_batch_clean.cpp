// Cleans arbitrary input lines through the batch API as a host does, on the
// GBR sample set (support/datasets/engine_gbr_set.h) with its installation
// (support/datasets/gbr_installation.h): KTBatchGX_Clean or KTBatchGX_Search of the
// text (lines split at commas, as a host passes them), then the formatted
// lines, the layout lines, the match information, the unused lines and
// unused inputs read back into buffers of sizes the input chooses, then
// KTBatchGX_EndSearch. So the input text goes past the field splitter into
// the tokeniser, the verification client and engine, the reply and the
// formatter. Every call must answer; every text must be terminated within
// the length given and nothing may be written past it.
//
// Made once per process: the set and its installation written into a
// temporary directory (removed at exit), which becomes the program and
// data directory; housekeeping and the batch component started and one
// batch instance opened on the installation's batch section, kept open
// between inputs.
//
// Input: byte 0 chooses Clean or Search and the buffer lengths, byte 1 the
// lines read back; the rest is the address text (up to its first NUL, as a
// host's C string).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_batch_readback.h"
#include "fuzz/fuzz_library.h"
#include "fuzz/fuzz_sample_set.h"
#include "fuzz/fuzz_temp_dir.h"
#include "kt_batch.h"
#include "kt_general.h"
#include "kt_house.h"
#include "support/datasets/gbr_installation.h"

namespace fuzz_batch_clean {

constexpr size_t kCleanMaxText = 1024;

char gCleanDirectory[kt::fuzz::kTempPatternSize];
bool gCleanDirectoryMade = false;
bool gCleanHouseStarted = false;
bool gCleanBatchStarted = false;
int gCleanHandle = KT_BATCH_NO_HANDLE;

void CleanEnd() {
    if (gCleanHandle != KT_BATCH_NO_HANDLE) KTBatchGX_Close(gCleanHandle);
    gCleanHandle = KT_BATCH_NO_HANDLE;
    if (gCleanBatchStarted) KTBatchGX_Shutdown();
    gCleanBatchStarted = false;
    if (gCleanHouseStarted) KTHouseDeInit();
    gCleanHouseStarted = false;
    kt::fuzz::RemoveSampleSet(gCleanDirectory, &gCleanDirectoryMade);
}

[[noreturn]] void CleanStopStart(const char *what, int status) {
    std::fprintf(stderr, "fuzz_batch_clean: start-up failed: %s (%d)\n", what, status);
    CleanEnd();
    std::abort();
}

bool CleanWriteDataSet() {
    if (!kt::fuzz::WriteSampleSet(gCleanDirectory, &gCleanDirectoryMade)) return false;
    std::snprintf(gsProgDir, sizeof gsProgDir, "%s/", gCleanDirectory);
    std::snprintf(gsDataDir, sizeof gsDataDir, "%s/", gCleanDirectory);
    std::snprintf(gsIniDefault, sizeof gsIniDefault, "%s/ktfarol.ini", gCleanDirectory);
    unsetenv("KTXSERVE");
    return true;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    // The pattern first: the run directory it is made in is then removed
    // after the exit handler below has ended what uses it.
    kt::fuzz::TempPattern(gCleanDirectory, "batch");
    std::atexit(&CleanEnd);
    if (!CleanWriteDataSet()) CleanStopStart("data set", 0);
    if (KTHouseInit() != KT_OK) CleanStopStart("housekeeping", 0);
    gCleanHouseStarted = true;
    int status = KTBatchGX_Startup(0);
    if (status != KT_OK) CleanStopStart("KTBatchGX_Startup", status);
    gCleanBatchStarted = true;
    const std::string ini = std::string(gCleanDirectory) + "/ktfarol.ini";
    status = KTBatchGX_Open(ini.c_str(), kt::test::kGbrBatchSection, 0, &gCleanHandle);
    if (status != KT_OK) CleanStopStart("KTBatchGX_Open", status);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size - 2 > kCleanMaxText) return 0;
    const uint8_t mode = data[0];
    const uint8_t lines = data[1];
    const std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
    kt::fuzz::BatchCleanAndReadBack(gCleanHandle, text.c_str(), mode, lines);
    return 0;
}

}  // namespace fuzz_batch_clean
