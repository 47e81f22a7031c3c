// A host of the drill-down glue as a client reaches it: a server with the
// housekeeping glue and the drill-down glue, served in process or by a
// server process over TCP (kt_tcp_peer --glue sieve on the same program
// and data directories), one client connection to it, data sets made
// current on a connection through the housekeeping client, and raw 1200,
// 1201 and 1204 messages sent on it. A deriving fixture writes its data
// sets and the server's settings in WriteData, before the server process
// starts; the transport is given to StartHost.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "drilldown/sig_messages.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_house_glue.h"
#include "kt_sieve_glue.h"
#include "support/hosts/glue_host_fixture.h"

namespace kt::test {

using SigGlueTransport = GlueTransport;

inline std::string SigGlueTransportName(const ::testing::TestParamInfo<SigGlueTransport> &info) {
    return GlueTransportName(info);
}

class SigGlueHostTest : public GlueHostTest<KT_SIG_MSG_VERSION> {
protected:
    const char *PeerGlueName() const override { return "sieve"; }

    void StartGlues(CommsConnection *server) override {
        ASSERT_EQ(KTHousekeepingServerGlue(server), KT_OK);
        ASSERT_EQ(KTSieveServerGlue(server), KT_OK);
    }

    Exchange On(uint32_t id, const std::string &body, uint32_t version = KT_SIG_MSG_VERSION) {
        return Send(id, body, version, connection_);
    }
};

}  // namespace kt::test
