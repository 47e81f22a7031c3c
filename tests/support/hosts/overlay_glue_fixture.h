// A fixture for the tests of the Overlay server glue as a host runs it: the
// in-process server of support/hosts/glue_server_fixture.h (data set fixture with
// "ktxserve.ini" naming GBR, one client connected) with the housekeeping
// glue and then the Overlay glue started on it. A test writes the data set
// (its tree file's tail block is the specification), the Overlay data files
// and the other stores, selects the data set on the connection with the
// housekeeping client (KTHouse code 11, as the capture framework does) and
// sends raw 16xx requests.
//
// The sample data set (WriteSampleDataSet), all of Date 01/02/2024:
//   gridgb.ovd  code "GRIDGB", name "Grid test": the grid plugin's three
//               fields; position 2 gives "12345 67890", position 5 "52345
//               21456"
//   five.ovd    code "GEN-FIVE" (set code "FIVE"), long header version 2
//               with identity "GBRSUP": a generic set "Five set" of five
//               number fields F1 to F5 of lengths 1 to 5
//   supa.ads    suppression set linked to five.ovd with two link fields,
//               two subsets and two rules (the first over two lines)
//   supb.ads    suppression set of its own name with one link field
//   supzero.ads a store whose rule count is 0
//   OVFiles=gridgb,five,gone (gone.ovd does not exist)
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kt_comms.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_house_glue.h"
#include "kt_overlay_glue.h"
#include "support/hosts/comms_fixture.h"
#include "support/hosts/glue_server_fixture.h"
#include "support/writers/ovd_gen_block_writer.h"
#include "support/writers/ovd_writer.h"

namespace kt::test {

// ---- Bytes of a body (little-endian) ---------------------------------------------

inline std::string OvgText(std::string_view text) { return std::string(text) + '\0'; }
inline std::string OvgU16(uint16_t value) {
    return std::string{static_cast<char>(value & 0xff), static_cast<char>(value >> 8)};
}
inline std::string OvgU32(uint32_t value) {
    return OvgU16(static_cast<uint16_t>(value & 0xffff)) + OvgU16(static_cast<uint16_t>(value >> 16));
}

class OverlayGlueServerTest : public GlueServerTest<1> {
protected:
    static constexpr const char *kOvgDate = "01/02/2024";
    // KTHouse code 11: a data set's description, which makes it current.
    static constexpr uint32_t kOvgDataSetInfoA = 11;

    void StartGlues(CommsConnection *server) override {
        ASSERT_EQ(KTHousekeepingServerGlue(server), KT_OK);
        ASSERT_EQ(KTOverlayServerGlue(server), KT_OK);
    }

    // The housekeeping clients of SelectDataSet go before the connections.
    void TearDown() override {
        for (HouseInstance *house : houses_) {
            HouseRequest destroy = HouseRequestBlock(KT_HOUSE_DESTROY, 1, {}, house);
            KTHouse(&destroy);
        }
        houses_.clear();
        GlueServerTest::TearDown();
    }

    // Makes the data set current on the connection's housekeeping instance
    // at the server: a housekeeping client on the connection asks for its
    // description (KTHouse code 11, options 0).
    StatusCode SelectDataSet(CommsConnection *client = nullptr, const char *dataId = "GBR") {
        HouseInstance *house = nullptr;
        HouseRequest prepare = HouseRequestBlock(KT_HOUSE_PREPARE_HOUSE, 1,
                                                 {AsSlot(client != nullptr ? client : client_)}, &house);
        StatusCode status = KTHouse(&prepare);
        if (status != KT_OK) return status;
        houses_.push_back(house);
        ClientDataSetInfo info{};
        HouseRequest describe = HouseRequestBlock(kOvgDataSetInfoA, 1, {AsSlot(dataId), 0, AsSlot(&info)}, house);
        return KTHouse(&describe);
    }

    // 1601 then 1602: the new glue handle (0xFFFFFFFF when none).
    uint32_t CreateHandle(const char *dataId = "GBR", const char *language = "044", CommsConnection *client = nullptr) {
        EXPECT_EQ(Send(1601, "", 1, client).status, KT_OK);
        const Exchange create = Send(1602, OvgText(dataId) + OvgText(language), 1, client);
        EXPECT_EQ(create.status, KT_OK);
        if (create.status != KT_OK || create.Body().size() != 4) return 0xFFFFFFFFu;
        const std::string &body = create.replies[0].sBody;
        return static_cast<uint32_t>(static_cast<uint8_t>(body[0])) |
               static_cast<uint32_t>(static_cast<uint8_t>(body[1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(body[2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(body[3])) << 24;
    }

    // ---- The sample data set -----------------------------------------------------

    // The tail block of gbr.dts: the data set's keys and the specification.
    static DataFileBlock SampleSpecification() {
        DataFileBlock block;
        block.keys =
            "OVFiles=gridgb,five,gone\n"
            "OtherADS=supa,supb,supzero\n"
            "[GRIDGB]\n"
            "OVFieldNames=Grid reference\n"
            "+East\n"
            "044OVFieldNames=Grid ref 044\n"
            "+East 044\n"
            "[supa]\n"
            "SuppressionRuleCount=2\n"
            "OVSetLink=five\n"
            "LinkFieldCount=2\n"
            "LinkField1=CODE:SUPP\n"
            "+NAME:Suppressed\n"
            "+MAXLEN:1\n"
            "+ATTR:0\n"
            "LinkField2=NAME:Reason\n"
            "+CODE:WHY\n"
            "+FORMAT:upper\n"
            "+MAXLEN:20\n"
            "+ATTR:16\n"
            "+COLOUR:red\n"
            "SubsetOVFile=subs\n"
            "SuppressionSubsetCodes=A\n"
            "+B\n"
            "SuppressionSubsetNames=Alpha\n"
            "+Beta\n"
            "SuppressionRule1=first part \\\n"
            "+second part\n"
            "SuppressionRule2=rule two\n"
            "[supb]\n"
            "SuppressionRuleCount=1\n"
            "OVSetName=Mail preference\n"
            "LinkFieldCount=1\n"
            "LinkField1=CODE:MPS\n"
            "+NAME:Mail\n"
            "+MAXLEN:2\n"
            "+ATTR:4\n"
            "+FORMAT:X\n"
            "SuppressionRule1=MPS=Y\n"
            "[supzero]\n"
            "SuppressionRuleCount=0\n"
            "OVSetName=Zero\n"
            "LinkFieldCount=1\n"
            "LinkField1=CODE:Z\n";
        return block;
    }

    // The grid set: position 0 empty, 2 and 5 data.
    static OvdWriter GridSet(const std::string &code, const std::string &name) {
        static const OvdTable kStep = {{"0", 0, 0}, {"1", 3, 1}};
        static const OvdTable kLength = {{"0", 0, 40}, {"10", 0, 0xFFFFFFFE}, {"11", 0, 0xFFFFFFFF}};
        OvdWriter writer;
        writer.SetCode(code, name);
        writer.SetTables(kStep, kLength);
        OvdRecord root = writer.NewRecord();
        root.Empty(2).Data(3, OvdHexBits("161d4a6122")).Data(0, OvdHexBits("26091a3136"));
        writer.SetRoot(root);
        return writer;
    }

    // A generic set of five number fields F1 to F5 (lengths 1 to 5) and no
    // data.
    static OvdWriter FiveFieldSet() {
        static const OvdTable kStep = {{"0", 0, 0}, {"1", 3, 1}};
        static const OvdTable kLength = {{"0", 16, 0}, {"10", 0, 0xFFFFFFFE}, {"11", 0, 0xFFFFFFFF}};
        OvdWriter writer;
        writer.LongHeader(2, 0, "GBRSUP");
        writer.SetCode("GEN-FIVE", "File name");
        writer.SetTables(kStep, kLength);
        OvdRecord root = writer.NewRecord();
        root.Empty(0);
        writer.SetRoot(root);
        GenTableSpec table{"Table0", {}};
        for (uint16_t c = 1; c <= 5; ++c) table.columns.push_back({"F" + std::to_string(c), c, {}});
        const std::vector<GenLangSpec> langs = {{"044", "Five set", {table}}};
        GenProgramWriter program;
        for (int i = 0; i < 5; ++i) program.Number(0);
        writer.SetPluginBlock(GenBlock(program.End().Bytes(), langs));
        return writer;
    }

    void WriteOvd(const OvdWriter &writer, const std::string &name) {
        ASSERT_EQ(writer.Write(DataDir() + "/" + name, kOvgDate), KT_OK);
    }

    void WriteSampleDataSet(const DataFileBlock &specification = SampleSpecification()) {
        WriteDataSet(DataDir(), "gbr", specification);
        WriteOvd(GridSet("GRIDGB", "Grid test"), "gridgb.ovd");
        WriteOvd(FiveFieldSet(), "five.ovd");
        for (const char *store : {"supa.ads", "supb.ads", "supzero.ads"}) WriteDataFile(DataDir(), store, DataFileBlock{});
    }

    std::vector<HouseInstance *> houses_;
};

}  // namespace kt::test
