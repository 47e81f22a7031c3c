// The message SetCountry sends to the server glue to name the data set the
// connection works on: the identifier's first three characters and a NUL,
// message 2000 of version 2. A glue server of the test (housekeeping and
// Overlay glues, and a recorder in place of the framework's glue) serves a
// session whose connection and housekeeping client are the test's.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "capture/uf_session.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_house_glue.h"
#include "kt_ini.h"
#include "kt_list.h"
#include "kt_overlay_glue.h"
#include "support/capture/capture_fixture.h"
#include "support/writers/hex_bytes.h"
#include "support/hosts/overlay_glue_fixture.h"

namespace kt::test {
namespace {

struct CountryBodySeen {
    uint32_t id;
    uint32_t version;
    std::string body;
};

class UFSessionCountryBody : public OverlayGlueServerTest {
protected:
    void StartGlues(CommsConnection *server) override {
        OverlayGlueServerTest::StartGlues(server);
        const CommsHandler recorder = HandlerTable::Add([this](CommsConnection *connection, const ReceivedMessage &) {
            const ReceivedMessage request = ReceiveMessage(connection);
            std::lock_guard<std::mutex> guard(mutex_);
            seen_.push_back({request.dwId, request.dwVersion, request.sBody});
            return KT_OK;
        });
        ASSERT_EQ(RegisterHandler(server, recorder, 2000, 2054), KT_OK);
    }

    void TearDown() override {
        if (session_ != nullptr) {
            UFInstance *s = session_->get();
            kt::capture::DestroyCDF(s);
            s->hUSAStreetDesc = KTListDelete(s->hUSAStreetDesc);
            s->hUSASubPremDesc = KTListDelete(s->hUSASubPremDesc);
            HouseRequest destroy = HouseRequestBlock(KT_HOUSE_DESTROY, 1, {}, s->hHouse);
            KTHouse(&destroy);
            KTIniCloseEx(&s->tServerIniCache.tEnv);
            session_.reset();
        }
        OverlayGlueServerTest::TearDown();
    }

    // A session on the test's client: its own housekeeping client and an
    // empty server configuration.
    UFInstance *MakeSession() {
        session_ = std::make_unique<CaptureSession>();
        UFInstance *s = session_->get();
        s->hComms = client_;
        std::snprintf(s->sLanguage, sizeof s->sLanguage, "044");
        HouseRequest prepare = HouseRequestBlock(KT_HOUSE_PREPARE_HOUSE, 1, {AsSlot(client_)}, &s->hHouse);
        EXPECT_EQ(KTHouse(&prepare), KT_OK);
        EXPECT_EQ(KTIniOpenEx(&s->tServerIniCache.tEnv, nullptr), KT_OK);
        return s;
    }

    std::vector<CountryBodySeen> Seen() {
        std::lock_guard<std::mutex> guard(mutex_);
        return seen_;
    }

    std::unique_ptr<CaptureSession> session_;
    std::mutex mutex_;
    std::vector<CountryBodySeen> seen_;
};

TEST_F(UFSessionCountryBody, SetCountrySendsTheFirstThreeCharactersAndANul) {
    DataFileBlock block;
    block.keys = CaptureCountryData() + "[KTDefault]\nDate=" + block.date + "\n";
    WriteDataSet(DataDir(), "gbr", block);
    UFInstance *s = MakeSession();
    UFSetCountryRequest request{};
    request.tHeader.qwSize = sizeof request;
    request.tHeader.dwVersion = 7;
    request.psIdentifier = "GBR";
    ASSERT_EQ(kt::capture::SelectCountry(s, &request), KT_OK);
    const std::vector<CountryBodySeen> seen = Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, 2000u);
    EXPECT_EQ(seen[0].version, 2u);
    EXPECT_EQ(seen[0].body, HexBytes("47 42 52 00"));
}

}  // namespace
}  // namespace kt::test
