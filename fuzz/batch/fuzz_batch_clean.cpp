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

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "fuzz/fuzz_sample_set.h"
#include "fuzz/fuzz_temp_dir.h"
#include "kt_batch.h"
#include "kt_general.h"
#include "kt_house.h"
#include "support/datasets/gbr_installation.h"

namespace fuzz_batch_clean {

using kt::fuzz::Check;

constexpr size_t kCleanMaxText = 1024;
// Bytes after each buffer that no call may write.
constexpr size_t kCleanGuard = 16;
constexpr char kCleanGuardByte = '\x7e';
// Lines read back at most, of each kind.
constexpr int kCleanMaxLines = 12;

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

// A buffer of a given length followed by guard bytes.
class CleanBuffer {
public:
    explicit CleanBuffer(int length) : length_(length) { std::memset(bytes_, kCleanGuardByte, sizeof bytes_); }
    char *data() { return bytes_; }
    int length() const { return length_; }
    // Nothing written past the length; with ok, a text ended within it.
    void CheckText(bool ok) const {
        for (size_t n = static_cast<size_t>(length_); n < static_cast<size_t>(length_) + kCleanGuard; ++n) {
            Check(bytes_[n] == kCleanGuardByte);
        }
        if (ok && length_ > 0) Check(std::memchr(bytes_, '\0', static_cast<size_t>(length_)) != nullptr);
    }

private:
    int length_;
    char bytes_[512 + kCleanGuard];
};

// A buffer length: the usual size, one byte, or a small one.
int CleanLength(uint8_t choice, int usual) {
    switch (choice % 4) {
    case 0: return 1;
    case 1: return 1 + (choice >> 2) % 16;
    default: return usual;
    }
}

void ReadBack(int search, uint8_t lines) {
    int count = 0;
    if (KTBatchGX_FormattedLineCount(search, &count) == KT_OK) {
        Check(count >= 0);
        for (int n = -1; n < count + 1 && n < kCleanMaxLines; ++n) {
            CleanBuffer line(CleanLength(lines, 256));
            line.CheckText(KTBatchGX_GetFormattedLine(search, n, line.data(), line.length()) == KT_OK);
            CleanBuffer layout(CleanLength(lines >> 2, 256));
            layout.CheckText(KTBatchGX_GetLayoutLine(search, n, layout.data(), layout.length()) == KT_OK);
        }
    }
    CleanBuffer iso(4), type(2);
    int confidence = 0, postcodeAction = 0, addressAction = 0;
    long generic = 0, country = 0, country2 = 0;
    const bool info = KTBatchGX_GetMatchInfo(search, iso.data(), type.data(), &confidence, &postcodeAction,
                                             &addressAction, &generic, &country, &country2) == KT_OK;
    iso.CheckText(info);
    type.CheckText(false);
    count = 0;
    if (KTBatchGX_UnusedLineCount(search, &count) == KT_OK) {
        Check(count >= 0);
        for (int n = 0; n < count + 1 && n < kCleanMaxLines; ++n) {
            CleanBuffer line(CleanLength(lines >> 4, 256));
            line.CheckText(KTBatchGX_GetUnusedLine(search, n, line.data(), line.length()) == KT_OK);
            CleanBuffer input(CleanLength(lines >> 6, 256));
            long completeness = 0, kind = 0, position = 0;
            int careOf = 0, premSuffix = 0;
            input.CheckText(KTBatchGX_GetUnusedInput(search, n, input.data(), input.length(), &completeness, &kind,
                                                     &position, &careOf, &premSuffix) == KT_OK);
        }
    }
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
    int search = KT_BATCH_NO_HANDLE;
    CleanBuffer postcode(CleanLength(mode >> 1, 32));
    CleanBuffer iso(4);
    CleanBuffer code(CleanLength(mode >> 3, 29));
    int status;
    if ((mode & 1u) == 0) {
        status = KTBatchGX_Clean(gCleanHandle, text.c_str(), &search, postcode.data(), postcode.length(), iso.data(),
                                 code.data(), code.length());
    } else {
        status = KTBatchGX_Search(gCleanHandle, text.c_str(), &search, postcode.data(), postcode.length(),
                                  iso.data(), code.data(), code.length());
    }
    postcode.CheckText(status == KT_OK);
    iso.CheckText(false);
    code.CheckText(status == KT_OK);
    if (search != KT_BATCH_NO_HANDLE) {
        ReadBack(search, lines);
        Check(KTBatchGX_EndSearch(search) == KT_OK);
    }
    return 0;
}

}  // namespace fuzz_batch_clean
