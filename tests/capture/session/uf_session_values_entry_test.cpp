// The value handlers reached through the session entry, as a host calls it.
// kt-test: own-unit
#include <gtest/gtest.h>

#include "kt_capture.h"
#include "support/capture/capture_fixture.h"

namespace kt::test {
namespace {

class UFSessionValuesEntryTest : public CaptureTest {};

TEST_F(UFSessionValuesEntryTest, NopClearsItsSlotAndAnswersZero) {
    UFNopRequest request{};
    request.tHeader.qwSize = KT_UF_NOP_SIZE;
    request.tHeader.dwVersion = 1;
    request.tHeader.dwFunction = KT_UF_FN_NOP;
    // The status and the slot start as non-zero junk, so the checks below can pass only if the
    // call wrote both: 555 has to become KT_OK and 0xdeadbeef has to become 0.
    request.tHeader.iStatus = 555;
    request.tHeader.pvInstance = Session();
    request.qwZero = 0xdeadbeef;
    VODIZED(&request.tHeader);
    EXPECT_EQ(request.qwZero, 0u);
    EXPECT_EQ(request.tHeader.iStatus, KT_OK);
    EXPECT_EQ(request.tHeader.pvInstance, Session());
}

TEST_F(UFSessionValuesEntryTest, LocalIOResetThenIOFlag) {
    UFIOResetRequest reset{};
    reset.tHeader.qwSize = KT_UF_IO_RESET_SIZE;
    // dwVersion stays 0 from the braces here, unlike the 1 set for Nop, and KT_OK is still
    // expected.
    reset.tHeader.dwFunction = KT_UF_FN_IO_RESET;
    reset.tHeader.pvInstance = Session();
    reset.qwLocalOnly = 1;
    VODIZED(&reset.tHeader);
    EXPECT_EQ(reset.tHeader.iStatus, KT_OK);
    // Reads the flag back through the same session, so it must follow the reset; dwValue starts at
    // 0, so the 1 expected below has to come from the call.
    UFValueRequest flag{};
    flag.tHeader.qwSize = KT_UF_VALUE_SIZE;
    flag.tHeader.dwFunction = KT_UF_FN_IO_FLAG;
    flag.tHeader.pvInstance = Session();
    VODIZED(&flag.tHeader);
    EXPECT_EQ(flag.tHeader.iStatus, KT_OK);
    EXPECT_EQ(flag.dwValue, 1u);
}

}  // namespace
}  // namespace kt::test
