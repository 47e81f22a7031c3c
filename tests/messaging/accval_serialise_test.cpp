// Typed values in their packed and sized serialised forms: golden bytes per
// type, round trips of mixed arrays, and bounded reads of truncated or
// malformed bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kt_accval.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/accval_test_support.h"
#include "support/kernel_fixture.h"
#include "support/memory_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kt::test::Describe;
using kt::test::HeldValue;
using kt::test::IsAllZero;

// Writes typed values with ACCVal_Serialise and reads them back with ACCVal_DeSerialise and
// ACCVal_DeSerialiseBounded, in the two forms chosen by their last argument. GoldenCases pins the
// exact bytes of single values, while WriteArray strings the values of MixedArray together and
// gives the offsets at which reads of cut copies have to stop. The readers move a position held by
// the caller past each value they take, so repeated calls walk an array. A refused value leaves
// that position alone and the value all zero. The last test lowers the heap limit to make a string
// allocation fail.
constexpr int kPacked = 0;
constexpr int kSized = 1;

Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Adds no NUL, so the rows append Bytes{0} themselves where the form has one.
Bytes TextBytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

const std::string kLong(200, 'x');  // 200 characters; the sized form keeps 127

// A value to write, its bytes in both forms, and what reading them back gives.
struct GoldenCase {
    const char *name;
    std::function<void(ACCVal *)> make;
    // Both begin with the same 8-byte header. The sized form then has a 4-byte data length, which
    // is 0 for a blank, where the packed form goes straight on to the data.
    Bytes packed, sized;
    std::function<void(ACCVal *)> readPacked, readSized;  // the value read back; empty: as made
};

// The length in the sized form counts the NUL: "abc" has 4, and the 200 characters are cut to 127
// and have 128. A quad word is two 4-byte numbers when packed but decimal text when sized, so
// 4294967295 and 2 become 12 characters and a NUL, length 13.
std::vector<GoldenCase> GoldenCases() {
    // The quad word row captures this array by value, because its maker runs after this function
    // has returned.
    const uint64_t counter[2] = {4294967295u, 2};
    // The number row shows what is lost on writing. Id 0x100000007 keeps its low four bytes, 7,
    // and number 0x123456789 becomes 0x23456789, so both readers need a value of their own to
    // compare with. The 6 in the header is the number type 2 with the transient flag 4, and the 5
    // after it is the attributes.
    return {
        {"number",
         [](ACCVal *v) { ACCVal_SetNumber(v, 0x123456789u, 0x100000007u, KT_ACCVAL_TRANSIENT, 5); },
         {7, 0, 0, 0, 6, 0, 5, 0, 0x89, 0x67, 0x45, 0x23},
         {7, 0, 0, 0, 6, 0, 5, 0, 4, 0, 0, 0, 0x89, 0x67, 0x45, 0x23},
         [](ACCVal *v) { ACCVal_SetNumber(v, 0x23456789u, 7, KT_ACCVAL_TRANSIENT, 5); },
         [](ACCVal *v) { ACCVal_SetNumber(v, 0x23456789u, 7, KT_ACCVAL_TRANSIENT, 5); }},
        {"string", [](ACCVal *v) { ACCVal_SetStringAnsi(v, "abc", 2, 0, 2); },
         {2, 0, 0, 0, 1, 0, 2, 0, 'a', 'b', 'c', 0},
         {2, 0, 0, 0, 1, 0, 2, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0}, nullptr, nullptr},
        {"empty string", [](ACCVal *v) { ACCVal_SetStringAnsi(v, "", 5, 0, 0); },
         {5, 0, 0, 0, 1, 0, 0, 0, 0},
         {5, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0}, nullptr, nullptr},
        {"200 characters", [](ACCVal *v) { ACCVal_SetStringAnsi(v, kLong.c_str(), 1, 0, 0); },
         Bytes{1, 0, 0, 0, 1, 0, 0, 0} + TextBytes(kLong) + Bytes{0},
         Bytes{1, 0, 0, 0, 1, 0, 0, 0, 128, 0, 0, 0} + TextBytes(kLong.substr(0, 127)) + Bytes{0}, nullptr,
         [](ACCVal *v) { ACCVal_SetStringAnsi(v, kLong.substr(0, 127).c_str(), 1, 0, 0); }},
        {"quad word",
         [counter](ACCVal *v) { ACCVal_SetQuadWord(v, counter, 3, KT_ACCVAL_TRANSIENT, 1); },
         {3, 0, 0, 0, 12, 0, 1, 0, 0xff, 0xff, 0xff, 0xff, 2, 0, 0, 0},
         Bytes{3, 0, 0, 0, 12, 0, 1, 0, 13, 0, 0, 0} + TextBytes("4294967295 2") + Bytes{0}, nullptr, nullptr},
        {"blank", [](ACCVal *v) { ACCVal_SetBlank(v, 4); },
         {4, 0, 0, 0, 16, 0, 0, 0},
         {4, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0}, nullptr, nullptr},
        {"cleared", [](ACCVal *v) { ACCVal_Init(v); },
         {0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr, nullptr},
    };
}

class ACCValSerialise : public kt::test::KernelTest {};

// Takes each row through size, write and read, in both forms and with both readers. The values are
// compared through Describe, which prints the string's characters and not its pointer, since the
// value read back has a string of its own.
TEST_F(ACCValSerialise, EveryTypeWritesAndReadsItsGoldenBytes) {
    for (const GoldenCase &c : GoldenCases()) {
        for (int form : {kPacked, kSized}) {
            SCOPED_TRACE(std::string(c.name) + (form == kSized ? " sized" : " packed"));
            const Bytes &golden = form == kSized ? c.sized : c.packed;
            HeldValue v;
            c.make(&v.v);
            EXPECT_EQ(ACCVal_CalcSerialiseSize(&v.v, form), golden.size());

            // Written after 3 bytes of something else, touching nothing beyond.
            Bytes buffer(3 + golden.size() + 4, 0xEE);
            // Starting at 3 shows that the writer begins at the position and adds to it. For
            // packed "abc" the buffer has 3 + 12 + 4 = 19 bytes and the position ends at 15.
            uint64_t position = 3;
            ASSERT_EQ(ACCVal_Serialise(&v.v, buffer.data(), &position, form), KT_OK);
            EXPECT_EQ(position, 3 + golden.size());
            EXPECT_EQ(Bytes(buffer.begin() + 3, buffer.begin() + 3 + golden.size()), golden);
            // The writer is not told the buffer's size, so a write past the computed size would
            // show up in these four bytes.
            EXPECT_EQ(Bytes(buffer.end() - 4, buffer.end()), Bytes(4, 0xEE));

            HeldValue want;
            // The 200 characters come back as made from the packed form but as 127 characters from
            // the sized one, so the expected value depends on the form.
            const auto &read = form == kSized ? c.readSized : c.readPacked;
            (read ? read : c.make)(&want.v);
            for (bool bounded : {true, false}) {
                HeldValue got;
                uint64_t at = 0;
                // The unbounded reader gets no length and relies on the bytes being whole, so it
                // is given complete values here and the cut or malformed ones go to the bounded
                // reader.
                const StatusCode status = bounded
                                              ? ACCVal_DeSerialiseBounded(&got.v, golden.data(), golden.size(), &at, form)
                                              : ACCVal_DeSerialise(&got.v, golden.data(), &at, form);
                ASSERT_EQ(status, KT_OK) << bounded;
                EXPECT_EQ(at, golden.size()) << bounded;
                EXPECT_EQ(Describe(got.v), Describe(want.v)) << bounded;
            }
        }
    }
}

// An array of every kind of value, blank and cleared ones in the middle.
std::vector<std::function<void(ACCVal *)>> MixedArray() {
    // Makers and not values, because HeldValue owns its string and cannot be copied. Each pass
    // builds its values afresh.
    return {
        [](ACCVal *v) { ACCVal_SetNumber(v, 1000, 1, 0, KT_ACCVAL_READONLY); },
        [](ACCVal *v) { ACCVal_SetBlank(v, 2); },
        [](ACCVal *v) { ACCVal_SetStringAnsi(v, "client 7", 3, KT_ACCVAL_TRANSIENT, 0); },
        [](ACCVal *v) { ACCVal_Init(v); },
        [](ACCVal *v) {
            const uint64_t pair[2] = {123456, 9};
            ACCVal_SetQuadWord(v, pair, 5, KT_ACCVAL_TRANSIENT, 0);
        },
        [](ACCVal *v) { ACCVal_SetStringAnsi(v, "", 6, 0, KT_ACCVAL_DELETABLE); },
        [](ACCVal *v) { ACCVal_SetBlank(v, 7); },
        [](ACCVal *v) { ACCVal_SetNumber(v, 0, 8, 0, 0); },
    };
}

// The array written one value after the other; offsets receives where each
// value begins, and the end.
Bytes WriteArray(int form, std::vector<uint64_t> *offsets = nullptr) {
    // Packed, the eight values begin at 0, 12, 20, 37, 45, 61, 70 and 78, and the end is 90.
    Bytes out;
    for (const auto &make : MixedArray()) {
        HeldValue v;
        make(&v.v);
        uint64_t position = out.size();
        if (offsets != nullptr) offsets->push_back(position);
        // Grown by just the computed size, so the check of the position below fails if
        // ACCVal_CalcSerialiseSize and ACCVal_Serialise disagree.
        out.resize(out.size() + ACCVal_CalcSerialiseSize(&v.v, form));
        EXPECT_EQ(ACCVal_Serialise(&v.v, out.data(), &position, form), KT_OK);
        EXPECT_EQ(position, out.size());
    }
    // The end is needed as a ninth entry because the truncation test looks at offsets[whole + 1]
    // for the last value too.
    if (offsets != nullptr) offsets->push_back(out.size());
    return out;
}

TEST_F(ACCValSerialise, MixedArraysRoundTripInBothForms) {
    for (int form : {kPacked, kSized}) {
        for (bool bounded : {true, false}) {
            SCOPED_TRACE(std::string(form == kSized ? "sized" : "packed") + (bounded ? " bounded" : " trusted"));
            const Bytes bytes = WriteArray(form);
            // Declared outside the loop over the values, so each read starts where the one before
            // it stopped. A wrong step in one value would spoil those after it.
            uint64_t position = 0;
            for (const auto &make : MixedArray()) {
                HeldValue want, got;
                make(&want.v);
                const StatusCode status = bounded
                                              ? ACCVal_DeSerialiseBounded(&got.v, bytes.data(), bytes.size(), &position, form)
                                              : ACCVal_DeSerialise(&got.v, bytes.data(), &position, form);
                ASSERT_EQ(status, KT_OK);
                EXPECT_EQ(Describe(got.v), Describe(want.v));
            }
            EXPECT_EQ(position, bytes.size());
        }
    }
}

// Cuts the array at each length short of the whole. Packed and cut at 15, the number ending at 12
// is whole and the blank ending at 20 is not: one read succeeds, the next is refused and the
// position stays at 12.
TEST_F(ACCValSerialise, EveryTruncationStopsAtTheValueItCuts) {
    for (int form : {kPacked, kSized}) {
        std::vector<uint64_t> offsets;
        const Bytes bytes = WriteArray(form, &offsets);
        // Stopping below bytes.size() keeps the last offset above cut, which is what ends the
        // search for whole values.
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(std::string(form == kSized ? "sized" : "packed") + " cut at " + std::to_string(cut));
            // A copy and not a shorter length over the full array, so that a memory checker can
            // notice a read past the cut. At cut 0 data() may be null, and the reader has to
            // refuse that as well.
            const Bytes part(bytes.begin(), bytes.begin() + cut);  // exactly cut bytes on the heap
            uint64_t position = 0;
            size_t whole = 0;
            while (offsets[whole + 1] <= cut) ++whole;  // values lying whole inside
            for (size_t i = 0; i < whole; ++i) {
                HeldValue v;
                ASSERT_EQ(ACCVal_DeSerialiseBounded(&v.v, part.data(), part.size(), &position, form), KT_OK);
            }
            HeldValue v;
            // Filled first, so that the all-zero check shows that the reader cleared the value and
            // did not merely leave a fresh one alone.
            ACCVal_SetNumber(&v.v, 1, 1, 0, 0);
            EXPECT_EQ(ACCVal_DeSerialiseBounded(&v.v, part.data(), part.size(), &position, form),
                      KT_ERR_COMMS_BAD_VALUE);
            EXPECT_EQ(position, offsets[whole]) << "position unchanged";
            EXPECT_TRUE(IsAllZero(v.v)) << Describe(v.v);
        }
    }
}

// Feeds the bounded reader one defect per row. A sized string's length has to count its NUL, so
// "ab" needs 3: with 2 it ends on 'b', and with 5 it runs past the end. A number needs a length of
// exactly 4.
TEST_F(ACCValSerialise, MalformedValuesAreRefused) {
    struct Case {
        const char *name;
        int form;
        // In the last row 12 + 0xffffffff would wrap to 11 in 32 bits and seem to lie inside the
        // 14 bytes, so the length has to be compared without such a sum.
        Bytes bytes;
    } cases[] = {
        {"packed string without its NUL", kPacked, {1, 0, 0, 0, 1, 0, 0, 0, 'a', 'b'}},
        {"sized string length 0", kSized, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'a', 0}},
        {"sized string length beyond the end", kSized, {1, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 'a', 'b', 0}},
        {"sized string not ending in NUL", kSized, {1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 0}},
        {"sized string with a NUL inside", kSized, {1, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 'a', 0, 0}},
        {"sized number length 3", kSized, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3, 4}},
        {"sized number length 8", kSized, {1, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"sized quad word length 0", kSized, {1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0}},
        {"sized blank length beyond the end", kSized, {1, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0}},
        {"sized length cut", kSized, {1, 0, 0, 0, 16, 0, 0, 0, 0, 0}},
        {"packed quad word cut", kPacked, {1, 0, 0, 0, 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7}},
        {"sized huge length", kSized, {1, 0, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 'a', 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HeldValue v;
        uint64_t position = 0;
        EXPECT_EQ(ACCVal_DeSerialiseBounded(&v.v, c.bytes.data(), c.bytes.size(), &position, c.form),
                  KT_ERR_COMMS_BAD_VALUE);
        EXPECT_EQ(position, 0u);
        EXPECT_TRUE(IsAllZero(v.v)) << Describe(v.v);
    }
    const Bytes blank = {1, 0, 0, 0, 16, 0, 0, 0};
    HeldValue v;
    // One past the end of 8 bytes. The unsigned difference 8 - 9 would wrap to a huge remainder,
    // so the position has to be checked before the rest is computed.
    uint64_t position = 9;
    EXPECT_EQ(ACCVal_DeSerialiseBounded(&v.v, blank.data(), blank.size(), &position, kPacked), KT_ERR_COMMS_BAD_VALUE)
        << "position beyond the buffer";
    EXPECT_EQ(position, 9u);
    // Back to a valid position, so that the null buffer is the only reason left to refuse.
    position = 0;
    EXPECT_EQ(ACCVal_DeSerialiseBounded(&v.v, nullptr, 8, &position, kPacked), KT_ERR_COMMS_BAD_VALUE);
}

TEST_F(ACCValSerialise, SizedDataOfBlankAndUnknownTypesIsPassedOver) {
    // Type 0x20 (unknown) with three bytes of data, then a blank.
    const Bytes bytes = {1, 0, 0, 0, 0x20, 0, 0, 0, 3, 0, 0, 0, 7, 7, 7, 2, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    uint64_t position = 0;
    HeldValue first, second;
    ASSERT_EQ(ACCVal_DeSerialiseBounded(&first.v, bytes.data(), bytes.size(), &position, kSized), KT_OK);
    // 8 bytes of header, 4 of length and 3 of data. The length is what lets the reader step over
    // data whose type it does not know.
    EXPECT_EQ(position, 15u);
    EXPECT_EQ(first.v.dwType, 0x20u);
    ASSERT_EQ(ACCVal_DeSerialiseBounded(&second.v, bytes.data(), bytes.size(), &position, kSized), KT_OK);
    EXPECT_EQ(position, bytes.size());
    EXPECT_TRUE(ACCVal_IsBlank(&second.v));
    // Id 2 shows that the second read began at byte 15, on the blank's own header.
    EXPECT_EQ(second.v.qwId, 2u);
}

TEST_F(ACCValSerialise, CounterTextUsesItsFirst127Characters) {
    // "5 " followed by 130 blanks and "9": the carries' digits lie beyond 127.
    const std::string text = "5 " + std::string(130, ' ') + "9";
    // The text has 2 + 130 + 1 = 133 characters, so its length with the NUL is 134 and still fits
    // the single byte written here.
    Bytes bytes = Bytes{1, 0, 0, 0, 8, 0, 0, 0, static_cast<uint8_t>(text.size() + 1), 0, 0, 0} + TextBytes(text) +
                  Bytes{0};
    HeldValue v;
    uint64_t position = 0;
    ASSERT_EQ(ACCVal_DeSerialiseBounded(&v.v, bytes.data(), bytes.size(), &position, kSized), KT_OK);
    // All 12 + 134 = 146 bytes are passed, although only the first 127 characters count towards
    // the value. Stopping at the cut would leave the next read in the middle of the text.
    EXPECT_EQ(position, bytes.size());
    EXPECT_EQ(v.v.u.tQuad.qwLow, 5u);
    EXPECT_EQ(v.v.u.tQuad.qwCarries, 0u);
}

class ACCValSerialiseMemory : public kt::test::MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }
};

TEST_F(ACCValSerialiseMemory, StringThatCannotBeAllocatedLeavesValueAndPosition) {
    const Bytes bytes = {2, 0, 0, 0, 1, 0, 0, 0, 'a', 'b', 'c', 0};
    HeldValue v;
    uint64_t position = 0;
    const uint64_t limit = gdwMaxMemBytes;
    // Leaves room for 8 more bytes. The string needs only 4, so the refusal relies on the
    // allocator counting more than 8 for it.
    gdwMaxMemBytes = kt::test::Usage().qwHeapBytes + 8;
    const StatusCode status = ACCVal_DeSerialiseBounded(&v.v, bytes.data(), bytes.size(), &position, kPacked);
    // Restored before the checks, so that a failing one cannot leave the low limit behind for
    // later tests.
    gdwMaxMemBytes = limit;
    EXPECT_EQ(status, KT_ERR_NO_MEMORY);
    // With the position still on the value, a caller can read it again once there is memory.
    EXPECT_EQ(position, 0u);
    EXPECT_TRUE(IsAllZero(v.v));
}

}  // namespace
