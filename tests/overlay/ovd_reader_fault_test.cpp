// Damaged Overlay data files that the reader's fuzz target turned up, each
// loaded as a host's file would be: a status or a sound set, never
// undefined behaviour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_dataset.h"
#include "kt_memory.h"
#include "kt_overlay_reader.h"
#include "kt_status_overlay.h"
#include "overlay/ovd_reader.h"
#include "support/writers/datafile_writer.h"
#include "support/hosts/ovd_reader_fixture.h"
#include "support/writers/ovd_writer.h"

namespace {

// Describes any set without fields or items.
StatusCode EmptyPlugin(OverlayDataSet *set, uint64_t request, const void *) {
    switch (request) {
    case KT_OVD_PLUGIN_INITIALISE:
        set->ptDefinition =
            static_cast<OverlaySetDefinition *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlaySetDefinition)));
        return set->ptDefinition == nullptr ? KT_ERR_NO_MEMORY : KT_OK;
    case KT_OVD_PLUGIN_RELEASE: KTFreeFixed(set->ptDefinition); set->ptDefinition = nullptr; return KT_OK;
    case KT_OVD_PLUGIN_CLEAR:
    case KT_OVD_PLUGIN_EVALUATE: return KT_OK;
    default: return KT_ERR_WD2_BAD_FUNCTION;
    }
}
OverlayDataPluginFn ChooseEmpty(const char *) { return &EmptyPlugin; }

class OvdReaderFaultTest : public kt::test::OvdReaderFixture {
protected:
    void SetUp() override {
        OvdReaderFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(OpenReaderOn("GBR", nullptr), KT_OK);
    }
};

// A code area that ends with the code's terminator holds no name: the set
// takes an empty name (the copy of an absent text reads nothing).
TEST_F(OvdReaderFaultTest, CodeAreaWithoutNameGivesAnEmptyName) {
    kt::test::OvdWriter writer;
    writer.SetCode("NONAME", "");
    writer.SetTables({{"0", 0, 0}}, {{"0", 0, 8}});
    kt::test::OvdRecord root = writer.NewRecord();
    root.Data(0, "10100101");
    writer.SetRoot(root);
    std::vector<uint8_t> bytes = writer.Build();
    // Drop the name's terminator at the end of the code area and move the
    // table and record offsets (header bytes 4 and 8) back by one.
    ASSERT_EQ(bytes[4], 16 + 7 + 1);
    bytes.erase(bytes.begin() + bytes[4] - 1);
    bytes[4] -= 1;
    bytes[8] -= 1;
    ASSERT_EQ(kt::test::WriteTailBlockFile(dir_.Join("noname.ovd"), std::string(bytes.begin(), bytes.end()),
                                           "[Data]\nDate=01/02/2024\n"),
              KT_OK);
    OverlayDataSet *set = nullptr;
    ASSERT_EQ(kt::overlay::LoadSet(reader_, dir_.path().c_str(), "noname", &set, &ChooseEmpty), KT_OK);
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->ptDefinition->psCode, "NONAME");
    EXPECT_STREQ(set->ptDefinition->psName, "");
    kt::overlay::FreeSet(set);
}

}  // namespace
