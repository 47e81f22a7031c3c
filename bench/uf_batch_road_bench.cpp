// The batch road's two framework calls per address, as a host makes them
// once the framework holds a one-match result: Count, then Address of
// entry 0 with the final flag (its final address fetched from the
// framework's own server glue, message 2002 kind 0). The session is opened
// as a host opens it (Open on "KTLOCAL:", the in-process server with the
// housekeeping glue and the framework's glue, SetCountry "GBR") over a
// small written town; each iteration starts from a fresh result (the
// entry's final child dropped), as every batch search does.
//
// Yardstick in the same run: the data request alone (GetUFSingleData of
// the same position). Addresses per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "bench_library.h"
#include "capture/client/uf_data.h"
#include "capture/navigation/uf_nav.h"
#include "capture/uf_session.h"
#include "capture/uf_instance.h"
#include "kt_capture.h"
#include "kt_general.h"
#include "kt_house.h"
#include "support/writers/datafile_writer.h"
#include "support/writers/dictionary_writer.h"
#include "support/writers/lld_builder.h"
#include "support/writers/picklist_builder.h"
#include "support/datasets/sieve_dataset.h"
#include "support/temp_dir.h"
#include "support/writers/tree_writer.h"

namespace {

constexpr const char kBatchRoadCountryKeys[] =
    "CountryName=Britain\nComment=Standard\nDefaultItemOrder=S11 L11\nStreetLevels=1,1\n+Street\n"
    "PlaceLevels=1,1\n+Town\nAddressLineCount=2\nAddressLine1=S11\nAddressLine2=L11\n";

// One opened session over the written town, holding a one-match result
// whose entry names premise 1 of HIGH STREET.
class BatchRoadSession {
public:
    BatchRoadSession() {
        failed_ = "library or directory";
        if (!kt::bench::BenchLibrary::Started() || !directory_.ok()) return;
        std::snprintf(gsProgDir, sizeof gsProgDir, "%s", directory_.path().c_str());
        std::snprintf(gsDataDir, sizeof gsDataDir, "%s", directory_.path().c_str());
        setenv("KTXSERVE", directory_.path().c_str(), 1);
        failed_ = "housekeeping";
        if (KTHouseInit() != KT_OK) return;
        directory_.WriteFile("ktxserve.ini", "[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n");
        failed_ = "writing the town";
        if (!WriteTown()) return;
        failed_ = "Open or SetCountry";
        if (!Open()) return;
        failed_ = "first Count and Address";
        ok_ = MakeResult();
    }
    ~BatchRoadSession() {
        if (session_ != nullptr) {
            UFRequest close{};
            close.qwSize = sizeof close;
            close.dwFunction = KT_UF_FN_CLOSE;
            close.pvInstance = session_;
            kt::capture::UFClose(&close);
        }
        KTHouseDeInit();
    }

    bool ok() const { return ok_; }
    // The step that failed when not ok.
    const char *Failed() const { return failed_; }
    uint64_t Premise() const { return premise_; }
    UFInstance *get() const { return session_; }

    // Count then Address 0 (final) on a fresh result; false on a failure.
    bool CountAndAddress() {
        PicklistItem *entry = &session_->tBase.ptItems[0];
        ClearMatchHead(&entry->tChild);
        kt::capture::UFCountRequest count{};
        count.tHeader.qwSize = kt::capture::kCountRequestSize;
        count.tHeader.dwFunction = KT_UF_FN_COUNT;
        count.tHeader.pvInstance = session_;
        if (kt::capture::UFGetResultCount(session_, &count.tHeader) != KT_OK || count.qwResultCount != 1) return false;
        UFAddressRequest address{};
        address.tHeader.qwSize = KT_UF_ADDRESS_SIZE;
        address.tHeader.dwFunction = KT_UF_FN_ADDRESS;
        address.tHeader.pvInstance = session_;
        address.iIndex = 0;
        address.dwFinal = 1;
        if (kt::capture::UFGetAddress(session_, &address.tHeader) != KT_OK || address.ptAddress == nullptr) return false;
        benchmark::DoNotOptimize(address.ptAddress->ptData);
        return address.ptAddress->ptData != nullptr;
    }

private:
    bool WriteTown() {
        const std::string dir = directory_.path() + "/";
        const std::string block = "[GBR]\nDate=01/02/2024\n";
        if (kt::test::WriteTailBlockFile(dir + "gbr.mvx", "payload bytes", block) != KT_OK) return false;
        kt::test::DictionaryWriter dictionary;
        kt::test::TreeWriter tree(dictionary);
        auto street =
            tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"TOWN"}).Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"});
        auto premise = street.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
        kt::test::SieveDataSet set(dir, "gbr");
        set.WriteTree(tree);
        set.WriteDictionary(dictionary, nullptr);
        premise_ = premise.Position();
        street_ = street.Position();
        const std::string treeBlock = std::string("[GBR]\nDate=01/02/2024\n") + kBatchRoadCountryKeys +
                                      "[KTDefault]\nDate=01/02/2024\n";
        return kt::test::SaveTailBlock(set.Directory() + "gbr.tpx", block) == KT_OK &&
               kt::test::SaveTailBlock(set.Directory() + "gbr.dts", treeBlock) == KT_OK;
    }

    bool Open() {
        UFOpenRequest open{};
        open.tHeader.qwSize = sizeof open;
        open.tHeader.dwVersion = 6;
        open.tHeader.dwFunction = KT_UF_FN_OPEN;
        open.psServerAddress = "KTLOCAL:";
        open.qwOpenValue = 1000;
        open.psSection = "Capture";
        if (kt::capture::UFOpen(&open) != KT_OK) return false;
        session_ = static_cast<UFInstance *>(open.tHeader.pvInstance);
        if (session_ == nullptr) return false;
        UFSetCountryRequest country{};
        country.tHeader.qwSize = sizeof country;
        country.tHeader.dwVersion = 7;
        country.tHeader.dwFunction = KT_UF_FN_SET_COUNTRY;
        country.tHeader.pvInstance = session_;
        country.psIdentifier = "GBR";
        country.psName = name_;
        country.dwNameSize = sizeof name_;
        country.psVersion = version_;
        country.dwVersionSize = sizeof version_;
        country.psFileDescription = description_;
        country.dwFileDescriptionSize = sizeof description_;
        country.psCountryCode = code_;
        country.dwCountryCodeSize = sizeof code_;
        return kt::capture::SelectCountry(session_, &country) == KT_OK;
    }

    // The framework holds one bottom entry naming the premise.
    bool MakeResult() {
        kt::test::LLDBuilder b("GBR");
        b.Object(KT_OBJ_STREET).Level(0, street_).Tag(0, "HIGH\x05STREET");
        ClearMatchHead(&session_->tBase);
        kt::test::PicklistBuilder(&session_->tBase)
            .Entry("1 HIGH STREET")
            .Flags(KT_UF_ITEM_BOTTOM)
            .Score(100)
            .Refs({premise_})
            .Data(b.Build());
        session_->ptCurrent = session_->ptCrude = &session_->tBase;
        session_->bHandling = 1;
        return CountAndAddress();
    }

    kt::test::TempDir directory_;
    UFInstance *session_ = nullptr;
    uint64_t premise_ = 0;
    uint64_t street_ = 0;
    char name_[64] = "";
    char version_[80] = "";
    char description_[64] = "";
    char code_[8] = "";
    bool ok_ = false;
    const char *failed_ = "";
};

BatchRoadSession &BatchRoadShared() {
    static BatchRoadSession session;
    return session;
}

void BM_BatchRoadCountAddress(benchmark::State &state) {
    BatchRoadSession &session = BatchRoadShared();
    if (!session.ok()) {
        state.SkipWithError(session.Failed());
        return;
    }
    for (auto _ : state) {
        if (!session.CountAndAddress()) {
            state.SkipWithError("Count or Address failed");
            return;
        }
    }
    state.counters["addresses_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BatchRoadCountAddress)->Unit(benchmark::kMicrosecond);

// The yardstick: the final address's data request alone.
void BM_BatchRoadSingleDataOnly(benchmark::State &state) {
    BatchRoadSession &session = BatchRoadShared();
    if (!session.ok()) {
        state.SkipWithError(session.Failed());
        return;
    }
    for (auto _ : state) {
        LLD *data = nullptr;
        if (kt::capture::GetUFSingleData(session.get(), session.Premise(), &data) != KT_OK || data == nullptr) {
            state.SkipWithError("data request failed");
            return;
        }
        benchmark::DoNotOptimize(data);
        KTLL2_DestroyLLData(&data);
    }
    state.counters["addresses_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BatchRoadSingleDataOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
