// The session entry itself: what a host gets for a missing block, codes
// without an operation, the codes that do nothing, and a session that Open
// never made.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <cstdint>

#include "kt_capture.h"
#include "kt_general.h"
#include "support/capture/capture_fixture.h"

namespace kt::test {
namespace {

class UFSessionDispatchTest : public CaptureTest {};

UFRequest DispatchBlock(uint32_t code, void *session, int64_t status) {
    UFRequest request{};
    request.qwSize = 64;
    request.dwVersion = 6;
    request.dwFunction = code;
    request.iStatus = status;
    request.pvInstance = session;
    return request;
}

TEST_F(UFSessionDispatchTest, AMissingBlockIsAnsweredByTheReturnValueAlone) {
    EXPECT_EQ(VODIZED(nullptr), KT_ERR_UF_NO_REQUEST);
}

// Codes without an operation set -4304 with an empty detail; codes 8 and 19
// leave the status the caller put in the block.
TEST_F(UFSessionDispatchTest, UnassignedCodesAreRefusedAndTheIdleCodesDoNothing) {
    struct Case {
        uint32_t code;
        int64_t status;
    } cases[] = {{11, KT_ERR_UF_UNKNOWN_CODE}, {66, KT_ERR_UF_UNKNOWN_CODE}, {1000, KT_ERR_UF_UNKNOWN_CODE},
                 {8, 777}, {19, -5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        UFRequest request = DispatchBlock(c.code, Session(), c.code == 19 ? -5 : 777);
        EXPECT_EQ(VODIZED(&request), c.status);
        EXPECT_EQ(request.iStatus, c.status);
        EXPECT_EQ(request.pvInstance, Session());
    }
}

// An operation on a block whose instance slot holds no session is refused
// as an operation on a session that is not open, never run on nothing.
TEST_F(UFSessionDispatchTest, OperationsWithoutASessionAreRefused) {
    for (uint32_t code : {KT_UF_FN_NOP, KT_UF_FN_SEARCH, KT_UF_FN_SET_COUNTRY, KT_UF_FN_DATA_REF}) {
        SCOPED_TRACE(code);
        UFRequest request = DispatchBlock(code, nullptr, 0);
        EXPECT_EQ(VODIZED(&request), KT_ERR_UF_NOT_OPEN);
        EXPECT_EQ(request.iStatus, KT_ERR_UF_NOT_OPEN);
    }
}

}  // namespace
}  // namespace kt::test
