// Running out of memory while a derived layout is made: every shortage
// gives -1001 with no layout and leaves nothing allocated.
#include <gtest/gtest.h>

#include <optional>

#include "tests/countrydata/layouts/fmt_derived_fixture.h"
#include "kt_format.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/map_settings.h"

namespace {

using kt::test::DerivedCountry;

// The plain allocator takes every block from the heap, so that the limit
// meets each allocation.
class FmtDerivedMemory : public kt::test::CdfModelTest {
protected:
    void SetUp() override {
        settings_.emplace();
        settings_->Set("MemAllocator", "Plain");
        CdfModelTest::SetUp();
    }
    void TearDown() override {
        gdwMaxMemBytes = 0xFFFFFFFFu;
        CdfModelTest::TearDown();
        settings_.reset();
    }

private:
    std::optional<kt::test::MapSettings> settings_;
};

TEST_F(FmtDerivedMemory, EveryShortageGivesNoLayoutAndLeavesNothing) {
    CountryData *cd = Make(DerivedCountry(""));
    ASSERT_NE(cd, nullptr) << ErrorTexts();
    for (int kind = 0; kind < 2; ++kind) {
        int failures = 0;
        bool succeeded = false;
        for (uint64_t room = 0; room < (1u << 16) && !succeeded; room += 32) {
            const uint64_t before = gdwUsedMemBytes;
            gdwMaxMemBytes = before + room;
            FormatSpec *spec = nullptr;
            const StatusCode status = kind == 0 ? KTFormat_CreateSingleLine(&spec, cd, 160, 0, 2)
                                                : KTFormat_CreatePicklistSpec(&spec, cd, 160, 0, 0, nullptr, 1, 1);
            gdwMaxMemBytes = 0xFFFFFFFFu;
            if (status == KT_OK) {
                succeeded = true;
                ASSERT_NE(spec, nullptr);
                EXPECT_EQ(spec->dwElementCount, 7u);
                KTFormat_DeleteSpec(spec);
            } else {
                ++failures;
                ASSERT_EQ(status, KT_ERR_NO_MEMORY) << "room " << room;
                EXPECT_EQ(spec, nullptr);
            }
            EXPECT_EQ(gdwUsedMemBytes, before) << "room " << room;
        }
        EXPECT_TRUE(succeeded) << kind;
        EXPECT_GE(failures, 3) << kind;   // the layout, its lines and its elements each failed
    }
}

}  // namespace
