// The framework's server glue as a host runs it: an in-process server with
// the housekeeping glue and this glue, one client connected, the data set
// "GBR" made current on the connection (as the capture framework does) and
// raw messages. The data set is written with the tree writer:
//
//   TOWN (place)
//     HIGH STREET (street)
//       1, 3 (premises)
//       a range 2..20 step 2
//       BUILDING (premise) with the flats FLAT 1, FLAT 2, FLAT 3 below
//       ACME (organisation)
//       (member 4 resolved by the premise 4 of the additional set "flats",
//       a level flagged to merge, 0x8000)
//     BOX 7 (PO box) with the premises A and B below
//     LONE LANE (street) with one premise 9 (a chain of single children)
//     LONG ROW (street) with 30 organisations whose tags each make a
//       record of over 9 KB (together past the reply limit)
//     DEEP0 (postcode) with a chain below it that makes 20 levels in all
//     an organisation (below the place) whose 30 tags make one record past
//       the reply limit
//
// Positions are known after SetUp through the nodes' positions (kept in
// positions_ by name).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "capture/uf_messages.h"
#include "kt_comms.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_house_glue.h"
#include "kt_uf_glue.h"
#include "support/writers/ads_writer.h"
#include "support/datasets/capture_dataset.h"
#include "support/writers/datafile_writer.h"
#include "support/writers/dictionary_writer.h"
#include "support/hosts/glue_server_fixture.h"
#include "support/hosts/house_requests.h"
#include "support/datasets/sieve_dataset.h"
#include "support/writers/tree_writer.h"

namespace kt::test {

class UfGlueTest : public GlueServerTest<KT_USG_MSG_VERSION> {
protected:
    void StartGlues(CommsConnection *server) override {
        ASSERT_EQ(KTHousekeepingServerGlue(server), KT_OK);
        ASSERT_EQ(KTUFServerGlue(server), KT_OK);
    }

    void SetUp() override {
        GlueServerTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(WriteTown());
    }

    void TearDown() override {
        for (HouseInstance *house : houses_) {
            HouseRequest destroy = HouseRequestBlock(KT_HOUSE_DESTROY, 1, {}, house);
            KTHouse(&destroy);
        }
        houses_.clear();
        GlueServerTest::TearDown();
    }

    static constexpr int kBigRecords = 30;
    static constexpr uint32_t kHugeTags = 30;   // tags of the organisation whose record passes the reply limit

    // The words of the long organisation: enough for a record over 9 KB.
    static std::vector<std::string> LongWords() {
        std::vector<std::string> words;
        for (int i = 0; i < 900; ++i) words.push_back("WORD" + std::to_string(100000 + i));
        return words;
    }

    void WriteTown() {
        DictionaryWriter dict;
        TreeWriter tree(dict);
        auto place = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"TOWN"});
        auto street = place.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"});
        auto one = street.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
        auto three = street.Child(KT_OBJ_PREMISE).Tag(0, {"3"});
        RangeContents even;
        even.memberCount = 10;
        even.items.push_back({});
        even.items[0].start = tree.Word("2");
        even.items[0].stepCode = 2;
        even.items[0].step = 2;
        auto range = street.Child(KT_OBJ_RANGE).Range(even);
        auto building = street.Child(KT_OBJ_PREMISE).Tag(0, {"BUILDING"});
        std::vector<TreeWriter::Node> flats;
        for (const char *flat : {"1", "2", "3"}) flats.push_back(building.Child(KT_OBJ_PREMISE).Tag(0, {"FLAT", flat}));
        auto organisation = street.Child(KT_OBJ_ORGANISATION).Tag(0, {"ACME"});
        auto box = place.Child(KT_OBJ_POBOX).PoBox(7, "BOX");
        auto boxA = box.Child(KT_OBJ_PREMISE).Tag(0, {"A"});
        auto boxB = box.Child(KT_OBJ_PREMISE).Tag(0, {"B"});
        auto lane = place.Child(KT_OBJ_STREET).Tag(0, {"LONE", "LANE"});
        auto nine = lane.Child(KT_OBJ_PREMISE).Tag(0, {"9"});
        auto row = place.Child(KT_OBJ_STREET).Tag(0, {"LONG", "ROW"});
        const std::vector<std::string> longWords = LongWords();
        std::vector<TreeWord> words;
        for (const std::string &word : longWords) words.push_back(tree.Word(word));
        auto big = row.Child(KT_OBJ_ORGANISATION).Tag(0, words);
        for (int i = 1; i < kBigRecords; ++i) row.Child(KT_OBJ_ORGANISATION).Tag(0, words);
        // A record holds at most 5 levels of one object: the chain nests
        // 4 postcodes, 5 streets, 5 organisations and 5 premises.
        auto deep = place.Child(KT_OBJ_POSTCODE).Tag(0, {"DEEP0"});
        auto chain = deep;
        int level = 1;
        for (const auto &[code, count] : {std::pair{KT_OBJ_POSTCODE, 3}, std::pair{KT_OBJ_STREET, 5},
                                          std::pair{KT_OBJ_ORGANISATION, 5}, std::pair{KT_OBJ_PREMISE, 5}}) {
            for (int i = 0; i < count; ++i) chain = chain.Child(code).Tag(0, {"DEEP" + std::to_string(level++)});
        }
        auto huge = place.Child(KT_OBJ_ORGANISATION);
        for (uint32_t tag = 0; tag < kHugeTags; ++tag) huge.Tag(tag, words);

        // The additional set "flats": a premise that resolves member 4 of
        // the range, an Overlay level still to merge.
        AdsWriter ads(dict);
        auto four = ads.Below(range).Child(KT_OBJ_PREMISE).Tag(0, {"4"});

        DataFileBlock block;
        block.section = "GBR";
        const std::string dictionaryBlock = block.Text();
        block.keys = "OtherADS=flats\n";
        ASSERT_NO_FATAL_FAILURE(
            WriteCaptureDataSet(DataDir(), "gbr", tree, dict, block.Text(), dictionaryBlock, {{"flats", &ads}}));
        positions_["four"] = tree.TreeSize() + four.Local();

        const std::pair<const char *, TreeWriter::Node> named[] = {
            {"place", place}, {"street", street}, {"1", one},       {"3", three},     {"range", range},
            {"building", building}, {"flat1", flats[0]}, {"flat2", flats[1]}, {"flat3", flats[2]},
            {"acme", organisation}, {"box", box}, {"boxA", boxA}, {"boxB", boxB},   {"lane", lane},
            {"nine", nine}, {"row", row}, {"big", big}, {"deep", deep}, {"deepest", chain}, {"huge", huge}};
        for (const auto &[name, node] : named) positions_[name] = node.Position();
    }

    // Makes "GBR" current on the client's housekeeping instance at the
    // server (KTHouse code 11), as the capture framework does.
    StatusCode SelectDataSet(CommsConnection *client = nullptr) {
        HouseInstance *house = nullptr;
        HouseRequest prepare = HouseRequestBlock(KT_HOUSE_PREPARE_HOUSE, 1,
                                                 {AsSlot(client != nullptr ? client : client_)}, &house);
        StatusCode status = KTHouse(&prepare);
        if (status != KT_OK) return status;
        houses_.push_back(house);
        ClientDataSetInfo info{};
        HouseRequest describe = HouseRequestBlock(11, 1, {AsSlot("GBR"), 0, AsSlot(&info)}, house);
        return KTHouse(&describe);
    }

    static std::string Bytes(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

    // The short 2000 body the framework sends.
    Exchange OpenData(CommsConnection *client = nullptr, uint32_t maxMatches = 0xFFFFFFFF) {
        capture::UfOpenDataBody body;
        body.dataId = "GBR";
        body.longForm = maxMatches != 0xFFFFFFFF;
        body.maxMatches = maxMatches;
        std::vector<uint8_t> bytes;
        EXPECT_EQ(capture::EncodeUfOpenData(body, &bytes), KT_OK);
        return Send(KT_USG_MSG_OPEN_DATA, Bytes(bytes), KT_USG_MSG_VERSION, client);
    }

    // A 2002 of the kind for the references.
    Exchange GetData(uint32_t kind, std::vector<uint32_t> references, uint32_t threshold = 25,
                     CommsConnection *client = nullptr, std::vector<capture::UfElement> elements = {},
                     uint16_t dataIncomplete = 0) {
        capture::UfGetDataBody body;
        body.kind = kind;
        body.threshold = threshold;
        body.dataIncomplete = dataIncomplete;
        body.elements = std::move(elements);
        body.references = std::move(references);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(capture::EncodeUfGetData(KT_USG_MSG_GET_DATA, body, &bytes), KT_OK);
        return Send(KT_USG_MSG_GET_DATA, Bytes(bytes), KT_USG_MSG_VERSION, client);
    }

    // The only reply decoded (fails the test when there is not exactly one).
    static void Decode(const Exchange &exchange, capture::UfDataReplyBody *reply) {
        ASSERT_EQ(exchange.replies.size(), 1u) << exchange.status;
        EXPECT_EQ(exchange.replies[0].dwId, KT_USG_MSG_DATA_REPLY);
        const std::string &body = exchange.replies[0].sBody;
        ASSERT_EQ(capture::DecodeUfDataReply(reinterpret_cast<const uint8_t *>(body.data()), body.size(), reply),
                  KT_OK);
    }

    uint32_t Pos(const char *name) { return static_cast<uint32_t>(positions_.at(name)); }

    std::map<std::string, uint64_t> positions_;
    std::vector<HouseInstance *> houses_;
};

}  // namespace kt::test
