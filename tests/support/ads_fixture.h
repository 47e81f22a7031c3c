// Store instances with additional data sets for tests: the set files are
// written beside the data set, sets are added and listed through the
// requests of KTLL2Access, and instances are moved and positioned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datastore/ads/store_ads.h"
#include "datastore/store_instance.h"
#include "datastore/tree/store_tree.h"
#include "kt_status_store.h"
#include "support/writers/ads_writer.h"
#include "support/store_fixture.h"

namespace kt::test {

class AdsTest : public StoreTest {
protected:
    // Writes name.ads, and name.tpx when the set's dictionary is not inside it.
    void WriteSet(AdsWriter &ads, const std::string &name, bool separateDictionary = false) {
        const std::vector<uint8_t> file = ads.Build();
        WriteBytes(name + ".ads", file);
        if (separateDictionary) WriteBytes(name + ".tpx", ads.BuildDictionary());
    }
    void WriteBytes(const std::string &fileName, const std::vector<uint8_t> &bytes) {
        dir_.WriteFile(fileName, std::string(bytes.begin(), bytes.end()));
    }

    // Code 17; *record receives the new set when given.
    static StatusCode AddSet(store::StoreInstance *instance, const char *name, store::AdsRecord **record = nullptr) {
        LL2Request request = Request(KT_LL2_ADS_ADD, instance, {reinterpret_cast<uint64_t>(name),
                                                                 reinterpret_cast<uint64_t>(record)});
        return Run(request);
    }
    static StatusCode DeleteSet(store::AdsRecord *record) {
        LL2Request request = Request(KT_LL2_ADS_DELETE, record);
        return Run(request);
    }
    // Code 19: the open sets in chain order.
    static std::vector<AdsInfoEntry> Sets(store::StoreInstance *instance) {
        LL2Request request = Request(KT_LL2_ADS_INFO, instance);
        EXPECT_EQ(Run(request), KT_OK);
        const auto *entries = reinterpret_cast<const AdsInfoEntry *>(KT_LL2_SLOT(&request, 6));
        return std::vector<AdsInfoEntry>(entries, entries + KT_LL2_SLOT(&request, 5));
    }
    static store::AdsRecord *SetNamed(store::StoreInstance *instance, const std::string &name) {
        for (store::AdsRecord *record = instance->ptAdsChain; record != nullptr; record = record->ptNext) {
            if (name == record->sName) return record;
        }
        return nullptr;
    }

    // A move (codes 3 to 5) or positioning (code 6).
    static StatusCode Move(store::StoreInstance *instance, uint32_t code, uint64_t position = 0) {
        LL2Request request = Request(code, instance, {position});
        return Run(request);
    }
    static uint64_t Current(const store::StoreInstance *instance) {
        return instance->ptStack != nullptr ? instance->ptStack->qwPos : ~0ull;
    }
    static uint32_t CurrentCode(const store::StoreInstance *instance) {
        return instance->ptStack != nullptr ? instance->ptStack->wObjectCode : ~0u;
    }
};

// The contents of a range of one item of type 0 (its start word, step code
// 0, tag number 0 in one bit).
inline BitWriter RangeOfOneItem(const WordRef &start) {
    BitWriter bits;
    tree_codes::RangeType(bits, 0);
    bits.PutBit(false);  // child flag
    tree_codes::MemberCount(bits, 1);
    bits.Put(0, 2);  // index type
    tree_codes::Word(bits, start.kind, start.payload);
    tree_codes::Step(bits, 0, 0);
    bits.PutBit(false);  // no further item
    bits.PutBit(true);   // tag numbers of one bit
    bits.Put(0, 1);
    return bits;
}

// A data set with two additional data sets:
//   root
//     place LONDON
//       street HIGH (high_): premise 1 (one_), premise 2 (two_)
//       street ELM (elm_): organisation ACME (acme_): premise 3 (three_)
// Set "pers" (flags 1, dictionary inside the file), blocks in this order:
//   below one_:  person SMITH (level 0) with an ancillary object (explicit
//                code 12) tagged with the main dictionary's word HIGH
//   below one_:  persons BROWN and GREEN
//   below acme_: person MARY with an ancillary object NOTE, person JONES
// Set "notes" (flags 4, dictionary in notes.tpx):
//   below high_: note (code 13) NOTE2
//   below one_:  note NOTE1
//   below two_:  a range of the start word 5 with its premise FLAT
class AdsScenarioTest : public AdsTest {
protected:
    void SetUp() override {
        AdsTest::SetUp();
        pers_.SetFlags(1);
        notes_.SetFlags(4);
        notes_.EmbedDictionary(false);
        WriteDataSet(tree_, dict_);
        WriteSet(pers_, "pers");
        WriteSet(notes_, "notes", true);
    }
    store::StoreInstance *OpenWithSets(const char *names = "pers,notes") {
        OpenOptions options;
        options.adsNames = names;
        return OpenOk(options);
    }
    uint64_t InPers(const AdsWriter::Node &node) const { return tree_.TreeSize() + node.Local(); }
    uint64_t InNotes(const AdsWriter::Node &node) const {
        return tree_.TreeSize() + pers_.DataLength() + node.Local();
    }
    DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    TreeWriter::Node london_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    TreeWriter::Node high_ = london_.Child(KT_OBJ_STREET).Tag(0, {"HIGH"});
    TreeWriter::Node one_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
    TreeWriter::Node two_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"2"});
    TreeWriter::Node elm_ = london_.Child(KT_OBJ_STREET).Tag(0, {"ELM"});
    TreeWriter::Node acme_ = elm_.Child(KT_OBJ_ORGANISATION).Tag(0, {"ACME"});
    TreeWriter::Node three_ = acme_.Child(KT_OBJ_PREMISE).Tag(0, {"3"});

    AdsWriter pers_{dict_};
    AdsWriter::Node smith_ = pers_.Below(one_).Child(KT_OBJ_PERSON).Level(0).Tag(0, {"SMITH"});
    AdsWriter::Node smithNote_ =
        smith_.Child(store::kObjAncillary).ExplicitCode().Tag(0, std::vector<TreeWord>{pers_.MainWord("HIGH")});
    AdsWriter::Node brownBlock_ = pers_.Below(one_);
    AdsWriter::Node brown_ = brownBlock_.Child(KT_OBJ_PERSON).Tag(0, {"BROWN"});
    AdsWriter::Node green_ = brownBlock_.Child(KT_OBJ_PERSON).Tag(0, {"GREEN"});
    AdsWriter::Node acmeBlock_ = pers_.Below(acme_);
    AdsWriter::Node mary_ = acmeBlock_.Child(KT_OBJ_PERSON).Tag(0, {"MARY"});
    AdsWriter::Node maryNote_ = mary_.Child(store::kObjAncillary).ExplicitCode().Tag(0, {"NOTE"});
    AdsWriter::Node jones_ = acmeBlock_.Child(KT_OBJ_PERSON).Tag(0, {"JONES"});

    AdsWriter notes_{dict_};
    AdsWriter::Node note2_ = notes_.Below(high_).Child(13).Tag(0, {"NOTE2"});
    AdsWriter::Node note1_ = notes_.Below(one_).Child(13).Tag(0, {"NOTE1"});
    TreeWord five_ = notes_.Word("5");
    AdsWriter::Node range_ = notes_.Below(two_).Child(KT_OBJ_RANGE).Contents(RangeOfOneItem(WordRef{0, five_.entry}));
    AdsWriter::Node flat_ = range_.Child(KT_OBJ_PREMISE).Tag(0, {"FLAT"});
};

}  // namespace kt::test
