/*
 * Drives the batch library as a host would: one function collects everything a single clean yields
 * through the search handle it opens, and a start/stop pair swaps the global default ini path
 * around the library's lifetime.
 */
#include "support/batch/batch_clean_answer.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "kt_batch.h"
#include "kt_general.h"

namespace kt::test {

BatchCleanAnswer CleanOnBatch(int handle, const std::string &input, int *search) {
    BatchCleanAnswer answer;
    int open = -1;
    // An "x" left in a result means the call never wrote that buffer, which an empty string would
    // hide.
    char postcode[16] = "x", iso[4] = "x", code[32] = "x";
    EXPECT_EQ(KTBatchGX_Clean(handle, input.c_str(), &open, postcode, sizeof postcode, iso, code, sizeof code), KT_OK);
    answer.code = code;
    answer.postcode = postcode;
    answer.iso = iso;
    int count = 0;
    EXPECT_EQ(KTBatchGX_FormattedLineCount(open, &count), KT_OK);
    for (int n = 0; n < count; ++n) {
        char line[128] = "";
        EXPECT_EQ(KTBatchGX_GetFormattedLine(open, n, line, sizeof line), KT_OK);
        if (line[0] != '\0') answer.lines.emplace_back(line);
    }
    int unusedCount = 0;
    EXPECT_EQ(KTBatchGX_UnusedLineCount(open, &unusedCount), KT_OK);
    for (int n = 0; n < unusedCount; ++n) {
        char text[64] = "";
        EXPECT_EQ(KTBatchGX_GetUnusedLine(open, n, text, sizeof text), KT_OK);
        answer.unused.emplace_back(text);
    }
    if (search != nullptr) {
        *search = open;
    } else {
        EXPECT_EQ(KTBatchGX_EndSearch(open), KT_OK);
    }
    return answer;
}

void StartBatchHost(const TempDir &config, std::string *savedIni) {
    *savedIni = gsIniDefault;
    const std::string main =
        config.WriteFile("main.ini", "[" + std::string(gsIniSection) + "]\nServerAddress=KTLOCAL:\n");
    // The path is replaced after its old value is saved, so StopBatchHost can restore it even when
    // the start-up assertion fails.
    std::snprintf(gsIniDefault, sizeof gsIniDefault, "%s", main.c_str());
    ASSERT_EQ(KTBatchGX_Startup(0), KT_OK);
}

void StopBatchHost(const std::string &savedIni) {
    KTBatchGX_Shutdown();
    std::snprintf(gsIniDefault, sizeof gsIniDefault, "%s", savedIni.c_str());
}

}  // namespace kt::test
