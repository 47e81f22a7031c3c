// A record Address hands out is read only through the session that gave
// it: Format (and Element) of a record whose session is closed, or of a
// record of another open session, answers -4315 with no lines and reads
// nothing of it; the session's own record after its next Address is the
// newer pick. Each case on the single-line, drill-down and verification
// engines, through VODIZED on the GBR sample set, under AddressSanitizer in
// the test run (a closed session's memory is freed). The truth is the set
// writer's own records of 10 DOWNING STREET and 5 DALSTON LANE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_single_line.h"
#include "support/capture/capture_host_fixture.h"

namespace kt::test {
namespace {

constexpr uint64_t kOwnerFuzzyFlags = KT_UF_SEARCH_NO_TAB | KT_UF_FUZZY_EXPAND_MATCHES | KT_UF_FUZZY_BEST_ONLY;
constexpr uint32_t kOwnerEngines[] = {KT_UF_ENGINE_FUZZY, KT_UF_ENGINE_SIEVE, KT_UF_ENGINE_VERIFY};

// What a Format gave back.
struct OwnerFormat {
    StatusCode status = 0;
    std::vector<std::string> lines;
    bool linesHandedOut = false;  // ppsLines was set
};

class SessionRecordOwner : public CaptureHostTest {
protected:
    // The writer's record of the street's address on one line.
    std::string Truth(const std::string &street) const {
        for (const EngineGbrAddress &a : gbr_.addresses)
            if (a.street == street) return a.premise + " " + a.street + " " + a.place + " " + a.postcode;
        ADD_FAILURE() << "no " << street << " in the set";
        return "";
    }

    // Searches the engine's way to a list whose entry 0 is the address of
    // the street (DOWNING STREET, SW1A; DALSTON LANE, EC8A) and picks it.
    AddressRecord *PickOn(uint32_t engine, bool downing) {
        if (engine == KT_UF_ENGINE_SIEVE) {
            EXPECT_EQ(Search("", KT_UF_SEARCH_NO_TAB), KT_OK);
            EXPECT_EQ(Refine(downing ? "SW1A" : "EC8A"), KT_OK);
            EXPECT_GE(Count(), 1u);
            EXPECT_EQ(StepIn(0), KT_OK);
        } else if (engine == KT_UF_ENGINE_FUZZY) {
            EXPECT_EQ(Search(downing ? "10 DOWNING STREET*" : "5 DALSTON LANE*", kOwnerFuzzyFlags), KT_OK);
        } else {
            EXPECT_EQ(Search(downing ? "10 DOWNING STREET, LONDON" : "5 DALSTON LANE, LONDON"), KT_OK);
        }
        EXPECT_GE(Count(), 1u);
        EXPECT_NE(Item(0).text.find(downing ? "DOWNING STREET" : "DALSTON LANE"), std::string::npos)
            << Item(0).text;
        UFAddressRequest address = Block<UFAddressRequest>(KT_UF_FN_ADDRESS, KT_UF_ADDRESS_SIZE, 6);
        address.dwFinal = 1;
        EXPECT_EQ(Call(address), KT_OK);
        EXPECT_NE(address.ptAddress, nullptr);
        return address.ptAddress;
    }

    // Format of the record through the current session's layout.
    OwnerFormat Format(AddressRecord *record) {
        UFFormatRequest format = Block<UFFormatRequest>(KT_UF_FN_FORMAT, KT_UF_FORMAT_SIZE, 6);
        format.ptAddress = record;
        format.dwMode = KT_UF_FORMAT_LAYOUT;
        OwnerFormat answer;
        answer.status = Call(format);
        answer.linesHandedOut = format.ppsLines != nullptr;
        for (uint32_t n = 0; n < format.dwLineCount; ++n) answer.lines.emplace_back(format.ppsLines[n]);
        return answer;
    }

    // Element 0 of the record: its status.
    StatusCode Element(AddressRecord *record) {
        char name[64] = "";
        char value[160] = "";
        UFElementRequest element = Block<UFElementRequest>(KT_UF_FN_ELEMENT, KT_UF_ELEMENT_SIZE);
        element.ptAddress = record;
        element.psName = name;
        element.dwNameSize = sizeof name;
        element.psValue = value;
        element.dwValueSize = sizeof value;
        return Call(element);
    }

    StatusCode CloseCurrent() {
        UFRequest close = Block<UFRequest>(KT_UF_FN_CLOSE, sizeof(UFRequest));
        return Call(close);
    }
};

TEST_F(SessionRecordOwner, RecordOfAClosedSessionIsRefusedUnread) {
    for (const uint32_t engine : kOwnerEngines) {
        SCOPED_TRACE(engine);
        void *first = CurrentSession();
        void *other = nullptr;
        ASSERT_NO_FATAL_FAILURE(OpenSession(&other));
        UseSession(other);
        UseEngine(engine);
        AddressRecord *record = PickOn(engine, true);
        const OwnerFormat live = Format(record);
        EXPECT_EQ(live.status, KT_OK);
        EXPECT_EQ(live.lines, std::vector<std::string>{Truth("DOWNING STREET")});
        EXPECT_EQ(CloseCurrent(), KT_OK);
        // Through its own closed handle: the session is not open.
        EXPECT_EQ(Format(record).status, KT_ERR_UF_NOT_OPEN);
        UseSession(first);
        if (record == nullptr) continue;
        // The record stays readable memory, emptied at Close.
        EXPECT_EQ(record->ptData, nullptr);
        // Through a live session: refused, no lines.
        const OwnerFormat closed = Format(record);
        EXPECT_EQ(closed.status, KT_ERR_UF_NO_ADDRESS);
        EXPECT_TRUE(closed.lines.empty());
        EXPECT_FALSE(closed.linesHandedOut);
        EXPECT_EQ(Element(record), KT_ERR_UF_NO_ADDRESS);
        // A session opened after the Close does not take the record over.
        void *later = nullptr;
        ASSERT_NO_FATAL_FAILURE(OpenSession(&later));
        UseSession(later);
        EXPECT_EQ(Format(record).status, KT_ERR_UF_NO_ADDRESS);
        EXPECT_EQ(CloseCurrent(), KT_OK);
        UseSession(first);
    }
}

TEST_F(SessionRecordOwner, RecordOfAnotherOpenSessionIsRefused) {
    void *first = CurrentSession();
    void *other = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenSession(&other));
    for (const uint32_t engine : kOwnerEngines) {
        SCOPED_TRACE(engine);
        ASSERT_NO_FATAL_FAILURE(UseEngine(engine));
        AddressRecord *mine = PickOn(engine, false);
        UseSession(other);
        UseEngine(engine);
        AddressRecord *theirs = PickOn(engine, true);
        EXPECT_NE(theirs, mine);
        const OwnerFormat foreign = Format(mine);
        EXPECT_EQ(foreign.status, KT_ERR_UF_NO_ADDRESS);
        EXPECT_TRUE(foreign.lines.empty());
        EXPECT_EQ(Element(mine), KT_ERR_UF_NO_ADDRESS);
        EXPECT_EQ(Format(theirs).lines, std::vector<std::string>{Truth("DOWNING STREET")});
        UseSession(first);
        EXPECT_EQ(Format(theirs).status, KT_ERR_UF_NO_ADDRESS);
        const OwnerFormat own = Format(mine);
        EXPECT_EQ(own.status, KT_OK);
        EXPECT_EQ(own.lines, std::vector<std::string>{Truth("DALSTON LANE")});
        EXPECT_EQ(Element(mine), KT_OK);
    }
    UseSession(other);
    EXPECT_EQ(CloseCurrent(), KT_OK);
    UseSession(first);
}

// The session keeps one record: the next Address makes it the newer pick,
// whichever pointer the host kept.
TEST_F(SessionRecordOwner, NextAddressMakesTheRecordTheNewerPick) {
    for (const uint32_t engine : kOwnerEngines) {
        SCOPED_TRACE(engine);
        ASSERT_NO_FATAL_FAILURE(UseEngine(engine));
        AddressRecord *before = PickOn(engine, true);
        AddressRecord *after = PickOn(engine, false);
        EXPECT_EQ(before, after);
        const OwnerFormat kept = Format(before);
        EXPECT_EQ(kept.status, KT_OK);
        EXPECT_EQ(kept.lines, std::vector<std::string>{Truth("DALSTON LANE")});
        ASSERT_EQ(EndSearch(), KT_OK);
    }
}

}  // namespace
}  // namespace kt::test
