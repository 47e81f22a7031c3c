// A fixture for tests of the language resource file: a fresh temporary
// directory as the working directory (where start-up, with no ProgDir, looks
// for the file), language files written into it, and the kernel started and
// its file opened on request; everything closed and stopped at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "kernel/resources/kt_res_internal.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_resource.h"
#include "kt_status_kernel.h"
#include "support/writers/resource_writer.h"
#include "support/temp_dir.h"

namespace kt::test {

inline constexpr const char *kResTestOwner = "kttest 1.00";  // the application's owner text
inline constexpr const char *kKernelOwner = "ktkrnlf 2.30";

// The kernel's two modules with a few texts, and the application's own
// modules "Texts" and "Codes".
inline ResourceWriter SampleResourceFile(const std::string &title = "English", const std::string &january = "January") {
    ResourceWriter writer(title);
    std::vector<std::string> main = {"Application error", "", "", "", "", january, "February"};
    writer.AddNumbered("KTKernel_Main", kKernelOwner, main);
    writer.AddCoded("KTKernel_ErrMsg", kKernelOwner,
                    {{-1001, "Out of memory (" + title + ")"}, {-1036, "No language file"}});
    writer.AddNumbered("Texts", kResTestOwner,
                       {"zero", "one", std::string(300, 'x'), "Abc", "def~", "ghi", "", "tail", "end"});
    writer.AddCoded("Codes", kResTestOwner, {{-5, "minus five"}, {7, "seven"}, {-5, "second minus five"},
                                             {-32768, "lowest"}, {32767, "highest"}});
    return writer;
}

class ResourceTest : public ::testing::Test {
protected:
    static constexpr uint64_t kFlags = KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_LOG_FILE;

    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        cwd_.emplace(dir_.path());
        gwLanguageCode = 44;  // start-up keeps the number of an earlier run
    }
    void TearDown() override {
        ResourceClose();
        while (gwLibCount > 0) KTEndLibrary(0);
        cwd_.reset();
    }

    // Writes <app>.<NNN> into the working directory.
    void Install(const ResourceWriter &writer, unsigned language = 44, const std::string &app = "kttest") {
        char extension[16];
        std::snprintf(extension, sizeof extension, ".%03u", language);
        ASSERT_TRUE(writer.WriteFile(dir_.Join(app + extension)));
    }
    // Starts the kernel as "kttest" 1.00 and opens the language file as
    // start-up does; gives the status of the opening. (A start-up that opens
    // the file itself fails with the same status when it is missing.)
    StatusCode Begin() {
        const StatusCode begun = KTBeginLibrary("kttest", "1.00", ":1 :1.0", kFlags, nullptr, nullptr);
        EXPECT_TRUE(begun == KT_OK || begun == KT_ERR_RESOURCE_FILE) << begun;
        return kt::res::ResourceStartup();
    }

    TempDir dir_;
    std::optional<ScopedCwd> cwd_;
};

}  // namespace kt::test
