// The batch road's read of one search through the framework: the take-over
// of 1, 10 and 100 results of a scripted engine (every entry fetched, its
// address copied and formatted through one pick-list layout per list,
// sorted and merged), then Item 0 and Format of entry 0's address through
// the session's layout. Searches per second; the counter entries_per_s
// gives the entries taken over per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_library.h"
#include "capture/format/uf_format.h"
#include "capture/picklist/uf_takeover.h"
#include "capture/uf_instance.h"
#include "countrydata/cdf_create.h"
#include "kt_capture.h"
#include "kt_countrydata.h"
#include "kt_format.h"
#include "kt_memory.h"
#include "support/capture/fake_engine.h"
#include "support/ini_text.h"
#include "support/writers/lld_builder.h"

namespace {

// The section name must match the "GBR" given when the country data and the layout are created.
// One street level and one place level are enough for the results built below, which hold one
// object of each kind.
constexpr const char kTakeoverBenchCountry[] =
    "[GBR]\nCountryName=Britain\nComment=Standard\nDefaultItemOrder=S11 L11\nStreetLevels=1,1\n+Street\n"
    "PlaceLevels=1,1\n+Town\nAddressLineCount=2\nAddressLine1=S11\nAddressLine2=L11\n";

// A session of its own over a small country data and its layout, with a
// scripted engine 4 that holds count results and asks for the take-over.
class TakeoverBenchSession {
public:
    explicit TakeoverBenchSession(uint64_t count) : cdfText_(kTakeoverBenchCountry), session_(new UFInstance()) {
        session_->ptCrude = &session_->tBase;
        session_->ptCurrent = &session_->tBase;
        session_->tStepLevelHead.swLevel = -1;
        // The steps run in order and stop at the first failure, since the layout is built from the
        // country data. The constructor carries on either way, so callers must check ok() before
        // reading.
        ok_ = kt::cdf::CreateCountryData(&cd_, cdfText_.get(), "GBR", nullptr, 0, nullptr) == KT_OK &&
              KTFormat_CreateSpecEx(&layout_.ptSpec, cd_, cdfText_.get(), "GBR", "") == KT_OK &&
              layout_.ptSpec != nullptr;
        // The session only borrows the country data and the layout; this class owns both and
        // deletes them in its destructor.
        session_->hCDF = cd_;
        session_->ptLayouts = &layout_;
        session_->dwLayoutCount = 1;
        // The same engine code as the scripted engine below is made with.
        session_->dwCurrentEngineID = KT_UF_ENGINE_VERIFY_BATCH;
        session_->pvEngineInstance = engine_.Instance();
        // Each result has its own street in one shared town: i = 0 gives "STREET 1" at 1000, i =
        // 99 gives "STREET 100" at 1099.
        for (uint64_t i = 0; i < count; ++i) {
            kt::test::LLDBuilder b("GBR");
            char street[32];
            std::snprintf(street, sizeof street, "STREET %llu", static_cast<unsigned long long>(i + 1));
            b.Object(KT_OBJ_STREET).Level(0, 1000 + i).Tag(0, street);
            b.Object(KT_OBJ_PLACE).Level(0, 10).Tag(0, "TOWN");
            addresses_.push_back(b.Build());
        }
        // The handlers capture this, so the object must stay where it was built while the engine
        // can be called.
        engine_.OnCode(KT_UFE_RESULT_COUNT, [this](UFEngineRequest *request) {
            auto *reply = reinterpret_cast<UFEngineCountReply *>(request);
            reply->qwCount = reply->qwTotal = addresses_.size();
            reply->dwTakeOver = 1;
            request->iStatus = 0;
        });
        // The reply lends a pointer that addresses_ goes on owning, so the same results serve
        // every read. Scores fall from 100 at index 0 to 51 at index 49 and start again at 100 at
        // index 50, so only the list of 100 arrives with its scores out of descending order.
        engine_.OnCode(KT_UFE_GET_RESULT, [this](UFEngineRequest *request) {
            auto *reply = reinterpret_cast<UFEngineResultReply *>(request);
            reply->ptLLD = addresses_.at(reply->qwIndex).get();
            reply->dwScore = 100 - static_cast<uint32_t>(reply->qwIndex % 50);
            request->iStatus = 0;
        });
    }
    ~TakeoverBenchSession() {
        // The entries go first, while the layout and country data the session points to still
        // exist. The country data is null if its creation failed, hence the check.
        ClearMatchHead(&session_->tBase);
        kt::capture::ClearAllocations(session_.get());
        KTFreeFixed(session_->ptMatchedByEngine);
        KTFreeFixed(session_->psCompareText1);
        KTFreeFixed(session_->psCompareText2);
        KTFormat_DeleteSpec(layout_.ptSpec);
        if (cd_ != nullptr) KTCDF_Delete(cd_);
    }

    bool ok() const { return ok_; }

    // One search's read: take-over, Item 0, Format; false on a failure.
    bool Read() {
        UFInstance *s = session_.get();
        // Each read starts from an empty list and a cleared handling flag, so every iteration does
        // a full take-over. The entries of the last read stay until the next one or the
        // destructor.
        ClearMatchHead(&s->tBase);
        s->bHandling = 0;
        uint64_t total = 0;
        uint64_t count = 0;
        // Only a negative status is a failure. An empty list is refused as well, because entry 0
        // is read below.
        if (kt::capture::BringToUF(s, &total, &count, nullptr, nullptr) < 0 || count == 0) return false;

        char text[KT_UF_TEXT_SIZE];
        // The request is zero-filled and no index is set, which selects entry 0.
        UFItemRequest item{};
        item.tHeader.qwSize = KT_UF_ITEM_SIZE;
        item.tHeader.dwVersion = 6;
        item.tHeader.pvInstance = s;
        item.psText = text;
        item.dwTextSize = sizeof text;
        if (kt::capture::FormatPicklistItem(s, &item.tHeader) < 0) return false;

        AddressRecord record{};
        // The record borrows the entry's data and must not free it; the list still owns it.
        record.ptData = s->tBase.ptItems[0].ptData;
        UFFormatRequest format{};
        format.tHeader.qwSize = sizeof format;
        format.tHeader.dwVersion = 6;
        format.tHeader.pvInstance = s;
        format.ptAddress = &record;
        format.dwMode = KT_UF_FORMAT_LAYOUT;
        if (kt::capture::FormatAddress(s, &format.tHeader) < 0) return false;
        benchmark::DoNotOptimize(format.ppsLines);
        return format.dwLineCount > 0;
    }

private:
    kt::test::IniText cdfText_;
    std::unique_ptr<UFInstance> session_;
    kt::test::FakeEngine engine_{KT_UF_ENGINE_VERIFY_BATCH};
    CountryData *cd_ = nullptr;
    UFLayout layout_{};
    std::vector<kt::test::LLDPtr> addresses_;
    bool ok_ = false;
};

void BM_TakeoverItemFormat(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("library did not start");
        return;
    }
    const auto count = static_cast<uint64_t>(state.range(0));
    TakeoverBenchSession session(count);
    // One untimed read proves that the whole path works before anything is measured.
    if (!session.ok() || !session.Read()) {
        state.SkipWithError("session or first read failed");
        return;
    }
    for (auto _ : state) {
        // SkipWithError does not leave the loop by itself, so the break is needed.
        if (!session.Read()) {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    // One iteration is one search, so entries are iterations times list length: 1,000 searches
    // over 100 results count as 100,000 entries.
    state.counters["entries_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * count), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TakeoverItemFormat)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
