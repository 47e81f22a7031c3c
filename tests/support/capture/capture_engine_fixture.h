// A zeroed capture session (CaptureTest) with two scripted engines, the
// verification engine and the drill-down engine, one of them current, and
// request blocks addressed to the session.
#pragma once

#include <cstdint>

#include "kt_capture.h"
#include "support/capture/capture_fixture.h"
#include "support/capture/fake_engine.h"

namespace kt::test {

class CaptureEngineTest : public CaptureTest {
protected:
    // Makes engine id (the drill-down or the verification engine) the
    // session's current one.
    FakeEngine &Use(uint64_t id) {
        FakeEngine &engine = id == KT_UF_ENGINE_SIEVE ? sieve_ : verify_;
        Session()->dwCurrentEngineID = id;
        Session()->pvEngineInstance = engine.Instance();
        return engine;
    }
    // A zeroed block of the code and size for the session, its status
    // preset to blockStatus_.
    template <typename T>
    T Block(uint32_t code, uint64_t size) {
        T request{};
        UFRequest *header = reinterpret_cast<UFRequest *>(&request);
        header->qwSize = size;
        header->dwFunction = code;
        header->iStatus = blockStatus_;
        header->pvInstance = Session();
        return request;
    }

    int64_t blockStatus_ = 0;
    FakeEngine verify_{KT_UF_ENGINE_VERIFY};
    FakeEngine sieve_{KT_UF_ENGINE_SIEVE};
};

}  // namespace kt::test
