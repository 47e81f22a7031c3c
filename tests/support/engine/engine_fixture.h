// A host of the verification engine's glue as a client reaches it: a
// server with the housekeeping glue and the engine glue, served in process
// or by a server process over TCP (kt_tcp_peer --glue vireon on the same
// program and data directories), one client connection to it with the
// small GBR data set (the post town of sig_post_datasets.h, whose store
// tree opens) made current through the housekeeping client, raw 2802, 2803
// and 2804 senders, and the replies (2851-2857) recorded in order.
//
// Use: derive (or use EngineGlueTest directly), call StartHost(transport)
// in the test or in SetUp, then SelectDataSet(connection_) unless the test
// wants a connection without a data set. Seam hooks (engine_seams.h) act
// only in process; TearDown removes them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_house_glue.h"
#include "kt_vireon_glue.h"
#include "support/writers/datafile_writer.h"
#include "support/hosts/glue_host_fixture.h"
#include "support/datasets/sieve_dataset.h"
#include "support/datasets/sig_post_datasets.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/client/codecs/search_buffer_codec.h"
#include "verify/engine/engine_seams.h"

namespace kt::test {

using EngineTransport = GlueTransport;

inline std::string EngineTransportName(const ::testing::TestParamInfo<EngineTransport> &info) {
    return GlueTransportName(info);
}

// The replies of one request in the order they came, and its status.
struct EngineExchange {
    StatusCode status = 12345;
    std::vector<ReceivedMessage> replies;

    std::vector<uint32_t> Ids() const {
        std::vector<uint32_t> ids;
        for (const ReceivedMessage &reply : replies) ids.push_back(reply.dwId);
        return ids;
    }
    // The bodies of the replies with the id, in order.
    std::vector<std::string> Bodies(uint32_t id) const {
        std::vector<std::string> bodies;
        for (const ReceivedMessage &reply : replies) {
            if (reply.dwId == id) bodies.push_back(reply.sBody);
        }
        return bodies;
    }
    // The search reply put together: every 2857 piece, then the 2851.
    std::string SearchReply() const {
        std::string whole;
        for (const ReceivedMessage &reply : replies) {
            if (reply.dwId == KT_VRG_MSG_REPLY_PIECE || reply.dwId == KT_VRG_MSG_REPLY_LAST) whole += reply.sBody;
        }
        return whole;
    }
};

class EngineGlueTest : public GlueHostTest<0> {
protected:
    const char *PeerGlueName() const override { return "vireon"; }

    void SetUp() override {
        GlueHostTest::SetUp();
        if (HasFatalFailure()) return;
        SieveDataSet set(DataDir(), "gbr");
        town_ = WritePostTown(set);
        // Housekeeping knows a data set by the tail blocks of its files.
        const std::string block = "[GBR]\nDate=01/02/2024\n";
        for (const char *file : {"/gbr.dts", "/gbr.tpx"}) {
            ASSERT_EQ(SaveTailBlock(DataDir() + file, block), KT_OK) << file;
        }
    }

    void TearDown() override {
        kt::engine::SetEngineSeamHooks(nullptr);
        GlueHostTest::TearDown();
    }

    void StartGlues(CommsConnection *server) override {
        ASSERT_EQ(KTHousekeepingServerGlue(server), KT_OK);
        ASSERT_EQ(KTVireonServerGlue(server), KT_OK);
    }

    // Sends one raw message (version 0) and records every reply.
    EngineExchange Request(uint32_t id, std::string_view body, CommsConnection *connection = nullptr) {
        EngineExchange exchange;
        exchange.status = Transact(connection != nullptr ? connection : connection_, id, body,
                                   [&exchange](CommsConnection *reply) {
                                       if (reply != nullptr) exchange.replies.push_back(ReceiveMessage(reply));
                                   },
                                   0, 0);
        return exchange;
    }
    // The smallest request the engine reads: GBR with its fourteen rules
    // empty and every list empty.
    static std::string MinimalInitialiseBody() {
        kt::vrc::InitialiseRecord record;
        record.countryCode = "GBR";
        record.engineCountry = 9;
        record.resultRules.assign(kt::vrc::kInitResultRules, {});
        kt::vrc::SendBuffer buffer;
        if (kt::vrc::EncodeInitialiseBody(record, buffer) != KT_OK) return {};
        return std::string(reinterpret_cast<const char *>(buffer.Data()), buffer.Position());
    }
    EngineExchange Initialise(std::string_view body = MinimalInitialiseBody(), CommsConnection *connection = nullptr) {
        return Request(KT_VRG_MSG_INITIALISE, body, connection);
    }
    // The smallest search request the engine reads: one address component
    // "LONDON", written for the instance's context (GBR of
    // MinimalInitialiseBody by default).
    static std::string MinimalSearchBody(const kt::vrc::SearchContext &context = {}) {
        kt::vrc::SearchRecord record;
        record.header.addressCount = 1;
        record.header.timeLimit = 5000;
        record.header.maxMatches = 10;
        kt::vrc::SearchComponent component;
        component.text = component.wordRule1 = component.wordRule2 = "LONDON";
        component.batchPattern = 0x40;
        component.batch = {{6, 0, 0}};
        record.components.push_back(component);
        kt::vrc::SendBuffer buffer;
        if (kt::vrc::EncodeSearchRecord(buffer, record, context) != KT_OK) return {};
        return std::string(reinterpret_cast<const char *>(buffer.Data()), buffer.Position());
    }
    // An empty body stands for MinimalSearchBody().
    EngineExchange Search(std::string_view body = {}, CommsConnection *connection = nullptr) {
        if (body.empty()) return Request(KT_VRG_MSG_SEARCH, MinimalSearchBody(), connection);
        return Request(KT_VRG_MSG_SEARCH, body, connection);
    }
    EngineExchange ZipToDts(std::string_view body = {}, CommsConnection *connection = nullptr) {
        return Request(KT_VRG_MSG_ZIP_TO_DTS, body, connection);
    }

    // Installs stand-ins for the initialise decoder and/or the search (in
    // process only).
    static void SetHooks(StatusCode (*readInitialise)(kt::engine::EngineInstance *, const uint8_t *, uint64_t),
                         StatusCode (*search)(kt::engine::EngineInstance *)) {
        const kt::engine::EngineSeamHooks hooks{readInitialise, search};
        kt::engine::SetEngineSeamHooks(&hooks);
    }

    PostTown town_;
};

// The fixture run over both transports.
class EngineGlueHostTest : public EngineGlueTest, public ::testing::WithParamInterface<EngineTransport> {};

}  // namespace kt::test
