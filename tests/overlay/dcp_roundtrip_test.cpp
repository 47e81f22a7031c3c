// The Overlay client against the real server glue, as a host runs them: the
// housekeeping and Overlay glues on a server in this process (requests
// served in the client's thread, or by the server's workers) or in the peer
// program over TCP; the data set selected on the connection with the
// housekeeping client; then KTDCPApi: start-up, create, list, open, lookup
// by positions and by references, close, destroy, shut down. Two
// connections at once each get their own glue handles and results.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kt_overlay.h"
#include "kt_status_overlay.h"
#include "support/writers/lld_builder.h"
#include "support/hosts/overlay_glue_fixture.h"
#include "support/hosts/tcp_peer_process.h"

namespace kt::test {
namespace {

enum class DrtTransport { kInline, kWorkers, kTcp };

std::string DrtName(const ::testing::TestParamInfo<DrtTransport> &info) {
    switch (info.param) {
        case DrtTransport::kInline: return "Inline";
        case DrtTransport::kWorkers: return "Workers";
        case DrtTransport::kTcp: return "Tcp";
    }
    return "Unknown";
}

OverlayRequest DrtRequest(uint32_t code, void *handle, std::initializer_list<uint64_t> slots = {}) {
    OverlayRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = 1;
    request.dwFunction = code;
    request.iStatus = 12345;
    request.pvHandle = handle;
    size_t i = 0;
    for (uint64_t slot : slots) request.aSlot[i++] = slot;
    return request;
}

uint64_t DrtSlot(const void *pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// One value of an item as "field=text" (field "?" when the client knows no
// field of that code).
std::string DrtValue(const OverlayValue &value) {
    const OverlayFieldInfo *field = value.uField.ptInfo;
    return std::string(field != nullptr ? field->psCode : "?") + "=" + (value.psValue != nullptr ? value.psValue : "");
}

// Every result as "SET status: v1 | v2 ; ..." in result order.
std::string DrtResults(const OverlayResult *results, uint64_t count) {
    std::string text;
    for (uint64_t r = 0; r < count; ++r) {
        const OverlayResult &result = results[r];
        text += std::string(result.ptSet != nullptr ? result.ptSet->psCode : "?") + " " +
                std::to_string(result.iStatus) + ":";
        for (uint64_t i = 0; i < result.qwItemCount; ++i) {
            const OverlayItem &item = result.ptItems[i];
            for (uint64_t v = 0; v < item.qwValueCount; ++v) text += (v == 0 ? " " : " | ") + DrtValue(item.ptValues[v]);
            text += ";";
        }
    }
    return text;
}

// A client and one handle on the data set GBR, made and freed through the
// entry on one connection.
class DrtSession {
public:
    explicit DrtSession(CommsConnection *connection) {
        OverlayRequest startup = DrtRequest(KT_DCP_STARTUP, &client_, {DrtSlot(connection)});
        status_ = KTDCPApi(&startup);
        if (status_ != KT_OK) return;
        OverlayRequest create = DrtRequest(KT_DCP_CREATE, client_, {DrtSlot("GBR"), DrtSlot("044")});
        status_ = KTDCPApi(&create);
        handle_ = reinterpret_cast<OverlayHandle *>(create.aSlot[2]);
    }
    ~DrtSession() {
        if (client_ == nullptr) return;
        OverlayRequest shutdown = DrtRequest(KT_DCP_SHUTDOWN, client_);
        EXPECT_EQ(KTDCPApi(&shutdown), KT_OK);
    }
    DrtSession(const DrtSession &) = delete;
    DrtSession &operator=(const DrtSession &) = delete;

    StatusCode status() const { return status_; }
    OverlayHandle *handle() const { return handle_; }

    // The codes of the listed sets, blank-separated.
    std::string List(StatusCode *status) {
        OverlayRequest list = DrtRequest(KT_DCP_LIST, handle_);
        *status = KTDCPApi(&list);
        const auto *sets = reinterpret_cast<const OverlaySetInfo *>(list.aSlot[1]);
        std::string codes;
        for (uint64_t i = 0; i < list.aSlot[0] && sets != nullptr; ++i) codes += (i == 0 ? "" : " ") + std::string(sets[i].psCode);
        return codes;
    }
    StatusCode Code(uint32_t code, const char *setCode) {
        OverlayRequest request = DrtRequest(code, handle_, {DrtSlot(setCode)});
        return KTDCPApi(&request);
    }
    // A lookup with the entries; the results as DrtResults gives them.
    std::string Lookup(std::vector<OverlayLookupEntry> entries, StatusCode *status) {
        OverlayRequest lookup = DrtRequest(KT_DCP_LOOKUP, handle_,
                                           {DrtSlot(entries.data()), 0, 0, KT_DCP_NO_ITEM_LIMIT, 0, entries.size()});
        *status = KTDCPApi(&lookup);
        return DrtResults(reinterpret_cast<const OverlayResult *>(lookup.aSlot[2]), lookup.aSlot[1]);
    }

private:
    OverlayClient *client_ = nullptr;
    OverlayHandle *handle_ = nullptr;
    StatusCode status_ = 12345;
};

OverlayRef DrtReference(uint64_t position) {
    OverlayRef ref{};
    std::snprintf(ref.sDataId, sizeof ref.sDataId, "GBR");
    ref.bDtsLeaf = 1;
    ref.adwPos[0] = position;
    ref.dwMergedRangeOffset = KT_LLD_NONE;
    return ref;
}

const char *const kDrtGridAt2 = "GRIDGB 0: Grid Info=12345 67890 | Easting=12345 | Northing=67890;";

class DcpRoundTrip : public OverlayGlueServerTest, public ::testing::WithParamInterface<DrtTransport> {
protected:
    void SetUp() override {
        OverlayGlueServerTest::SetUp();
        WriteSampleDataSet();
        if (GetParam() == DrtTransport::kTcp) {
            peer_ = std::make_unique<TcpPeerProcess>(std::vector<std::string>{
                "--port", "0", "--glue", "overlay", "--program-dir", prog_.path(), "--data-dir", DataDir(),
                "--work-dir", prog_.path()});
            ASSERT_TRUE(peer_->running()) << "kt_tcp_peer did not start";
            remoteAddress_ = peer_->Address();
        }
        connection_ = ConnectForTest();
        ASSERT_NE(connection_, nullptr);
        ASSERT_EQ(SelectDataSet(connection_), KT_OK);
    }

    void TearDown() override {
        // The housekeeping clients go before the connections they use.
        OverlayGlueServerTest::TearDown();
        if (peer_ != nullptr) {
            EXPECT_TRUE(peer_->Stop()) << "kt_tcp_peer did not end by itself";
        }
        peer_.reset();
    }

    bool ServeInline() const override { return GetParam() == DrtTransport::kInline; }

    // A connection to the server of the test's transport.
    CommsConnection *ConnectForTest() {
        if (peer_ == nullptr) return Connect();
        CommsConnection *client = nullptr;
        CommsRequest request = CommsBlock(KT_COMMS_CONNECT, 4);
        request.aSlot[0] = AsSlot(&client);
        request.aSlot[1] = AsSlot(remoteAddress_.c_str());
        EXPECT_EQ(KTComms(&request), KT_OK);
        if (client != nullptr) clients_.push_back(client);
        return client;
    }

    std::unique_ptr<TcpPeerProcess> peer_;
    std::string remoteAddress_;
    CommsConnection *connection_ = nullptr;
};

TEST_P(DcpRoundTrip, ListOpenLookupCloseAndDestroy) {
    StatusCode status = 12345;
    {
        DrtSession session(connection_);
        ASSERT_EQ(session.status(), KT_OK);
        ASSERT_NE(session.handle(), nullptr);
        EXPECT_EQ(session.List(&status), "GRIDGB FIVE FIVE supb GBRBAR");
        EXPECT_EQ(status, KT_OK);
        ASSERT_EQ(session.Code(KT_DCP_OPEN_SET, "gridgb"), KT_OK);

        const uint64_t positions[] = {2, 0};
        OverlayLookupEntry byPosition{};
        byPosition.pqwPositions = positions;
        EXPECT_EQ(session.Lookup({byPosition}, &status), kDrtGridAt2);
        EXPECT_EQ(status, KT_OK);

        const OverlayRef ref = DrtReference(5);
        OverlayLookupEntry byReference{};
        byReference.ptRef = &ref;
        EXPECT_EQ(session.Lookup({byReference}, &status),
                  "GRIDGB 0: Grid Info=52345 21456 | Easting=52345 | Northing=21456;");
        EXPECT_EQ(status, KT_OK);

        // A closed set takes no part in a lookup; closing it again fails.
        // The caller's spelling of the code does not matter to the server.
        EXPECT_EQ(session.Code(KT_DCP_CLOSE_SET, "gridGB"), KT_OK);
        EXPECT_EQ(session.Lookup({byPosition}, &status), "");
        EXPECT_EQ(status, KT_OK);
        EXPECT_EQ(session.Code(KT_DCP_CLOSE_SET, "GRIDGB"), KT_ERR_DCP_BAD_SET);

        // The suppression set supb (set index 3, one client field) is
        // opened without the server and completed by the client's
        // suppression plugin from the engine's values in the address.
        ASSERT_EQ(session.Code(KT_DCP_OPEN_SET, "supb"), KT_OK);
        LLDBuilder engine("GBR");
        engine.Object(15).Level(3, 0).Tag(0, "Y");
        const LLDPtr address = engine.Build();
        OverlayLookupEntry withAddress = byPosition;
        withAddress.ptLLD = address.get();
        EXPECT_EQ(session.Lookup({withAddress}, &status), "supb 0: MPS=Y;");
        EXPECT_EQ(status, KT_OK);
        ASSERT_EQ(session.Code(KT_DCP_CLOSE_SET, "supb"), KT_OK);

        OverlayRequest destroy = DrtRequest(KT_DCP_DESTROY, session.handle());
        EXPECT_EQ(KTDCPApi(&destroy), KT_OK);
    }
    // The glue freed the handle: a new session gets glue handle 0 again and
    // lists the same sets.
    DrtSession again(connection_);
    ASSERT_EQ(again.status(), KT_OK);
    EXPECT_EQ(again.List(&status), "GRIDGB FIVE FIVE supb GBRBAR");
}

INSTANTIATE_TEST_SUITE_P(Transports, DcpRoundTrip,
                         ::testing::Values(DrtTransport::kInline, DrtTransport::kWorkers, DrtTransport::kTcp), DrtName);

// Two connections at once, each in a thread of its own with its own
// handle, lookups interleaved with the other's.
class DcpRoundTripThreads : public DcpRoundTrip {};

TEST_P(DcpRoundTripThreads, TwoConnectionsLookUpAtOnce) {
    CommsConnection *second = ConnectForTest();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(SelectDataSet(second), KT_OK);
    constexpr int kLookups = 40;
    auto run = [](CommsConnection *connection, uint64_t position, std::string expected, std::string *failure) {
        DrtSession session(connection);
        StatusCode status = 12345;
        if (session.status() != KT_OK || session.List(&status).empty() || status != KT_OK ||
            session.Code(KT_DCP_OPEN_SET, "GRIDGB") != KT_OK) {
            *failure = "session did not start";
            return;
        }
        const uint64_t positions[] = {position, 0};
        OverlayLookupEntry entry{};
        entry.pqwPositions = positions;
        for (int i = 0; i < kLookups && failure->empty(); ++i) {
            const std::string results = session.Lookup({entry}, &status);
            if (status != KT_OK || results != expected) *failure = "lookup " + std::to_string(i) + ": " + results;
        }
    };
    std::string failure1;
    std::string failure2;
    std::thread first(run, connection_, 2, kDrtGridAt2, &failure1);
    std::thread other(run, second, 5, "GRIDGB 0: Grid Info=52345 21456 | Easting=52345 | Northing=21456;", &failure2);
    first.join();
    other.join();
    EXPECT_EQ(failure1, "");
    EXPECT_EQ(failure2, "");
}

INSTANTIATE_TEST_SUITE_P(Transports, DcpRoundTripThreads,
                         ::testing::Values(DrtTransport::kWorkers, DrtTransport::kTcp), DrtName);

}  // namespace
}  // namespace kt::test
