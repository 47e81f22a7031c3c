// The reader's List request when memory runs out while it gathers the names
// of the data files: the request answers -1001 and gives back the
// process-wide directory listing, so that another thread can list at once
// and a following listing sees every file.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <thread>

#include "kt_dataset.h"
#include "kt_file_name.h"
#include "kt_overlay_reader.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"
#include "support/hosts/ovd_reader_calls.h"
#include "support/temp_dir.h"
#include "tests/overlay/overlay_squeeze_fixture.h"

namespace {

// Whether a thread other than the caller can take the directory listing lock
// now (a try, no wait).
bool OtherThreadCanList() {
    bool taken = false;
    std::thread other([&taken] {
        taken = _LockGrabTimed(&ghDirLock, 0) != 0;
        if (taken) _LockRelease(&ghDirLock);
    });
    other.join();
    return taken;
}

// The names a listing of the pattern in the directory gives.
std::set<std::string> ListNames(const std::string &directory, const char *pattern) {
    std::set<std::string> names;
    const std::string spec = directory + "/" + pattern;
    EXPECT_EQ(KTStartDirList(spec.c_str(), KT_DIRLIST_FILES), KT_OK);
    char name[KT_PATH_SIZE];
    while (KTNextDirList(name) != 0) names.insert(name);
    KTEndDirList();
    return names;
}

class OvdReaderMemory : public kt::test::OverlaySqueezeTest {
protected:
    void SetUp() override {
        OverlaySqueezeTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(dir_.ok());
        dataSet_ = _DataSetCreate(0);
        ASSERT_NE(dataSet_, nullptr);
        ASSERT_EQ(kt::test::OvdCall(KT_WD2_OPEN, &reader_,
                                    {kt::test::OvdSlot(dataSet_), kt::test::OvdSlot(dir_.path().c_str()),
                                     kt::test::OvdSlot("GBR"), kt::test::OvdSlot("044")}),
                  KT_OK);
    }
    void TearDown() override {
        if (reader_ != nullptr) kt::test::OvdCall(KT_WD2_CLOSE, reader_);
        if (dataSet_ != nullptr) KTDataSetDelete(dataSet_);
        OverlaySqueezeTest::TearDown();
    }

    kt::test::TempDir dir_;
    DataSetRecord *dataSet_ = nullptr;
    OverlayReader *reader_ = nullptr;
};

TEST_F(OvdReaderMemory, ListGivesBackTheDirectoryListingWhenNamesRunOutOfMemory) {
    // Names too long to be held inside a string, so that each one gathered
    // takes a block; the files hold no set, so each is skipped once read.
    std::set<std::string> written;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "gbr-long-enough-name-" + std::to_string(i) + ".ovd";
        dir_.WriteFile(name, "not a data set");
        written.insert(name);
    }
    kt::test::OverlaySqueeze(kLimit, 8192, 64, [&] {
        return kt::test::OvdCall(KT_WD2_LIST, reader_, {0, 0, 0});
    }, [&](StatusCode status, uint64_t) {
        if (status != KT_OK) { EXPECT_EQ(status, KT_ERR_NO_MEMORY); }
        EXPECT_TRUE(OtherThreadCanList());
        EXPECT_EQ(ListNames(dir_.path(), "gbr*.ovd"), written);
    });
}

}  // namespace
