// Typed values: setters, type and attribute tests, and the getters'
// neutral results on values of another type.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "kt_accval.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "messaging/accval_test_support.h"
#include "support/kernel_fixture.h"
#include "support/memory_fixture.h"

namespace {

using kt::test::HeldValue;
using kt::test::IsAllZero;

// Sets, tests and reads typed values that HeldValue clears when it goes. A setter replaces what
// the value held, so one value can pass through several types, and the getters return KT_OK for
// any of the kinds tried here, giving zero, an empty text or null where the type does not fit. The
// kGetterCases table lists those results for each kind. The last test lowers the heap limit to see
// what a setter leaves behind when it cannot copy its string.
class ACCValTest : public kt::test::KernelTest {};

TEST_F(ACCValTest, SettersFillTypeIdAndAttributes) {
    HeldValue v;
    ASSERT_EQ(ACCVal_SetNumber(&v.v, 42, 0x100000007u, KT_ACCVAL_TRANSIENT, KT_ACCVAL_READONLY), KT_OK);
    // The number type 2 with the transient flag 4. Code that compares dwType directly would miss
    // this number, so the type tests have to leave the flag out.
    EXPECT_EQ(v.v.dwType, 6u);
    EXPECT_TRUE(ACCVal_IsNumber(&v.v)) << "the transient flag is not part of the type";
    EXPECT_TRUE(ACCVal_IsTransient(&v.v));
    EXPECT_TRUE(ACCVal_IsReadOnly(&v.v));
    EXPECT_FALSE(ACCVal_IsDeletable(&v.v));
    // In memory the id keeps its full 64 bits; it is the serialised forms that cut it to 32.
    EXPECT_EQ(ACCVal_GetValueHandle(&v.v), 0x100000007u);

    const uint64_t pair[2] = {5, 6};
    ASSERT_EQ(ACCVal_SetQuadWord(&v.v, pair, 9, 0, KT_ACCVAL_DELETABLE), KT_OK);
    // Plain 8 shows that the setter replaces the type field: the transient flag of the number
    // before it has not been carried over.
    EXPECT_EQ(v.v.dwType, 8u);
    EXPECT_TRUE(ACCVal_IsQuadWord(&v.v));
    EXPECT_FALSE(ACCVal_IsTransient(&v.v));
    EXPECT_TRUE(ACCVal_IsDeletable(&v.v));

    ASSERT_EQ(ACCVal_SetStringAnsi(&v.v, "text", 3, KT_ACCVAL_TRANSIENT, KT_ACCVAL_SETTABLE), KT_OK);
    EXPECT_EQ(v.v.dwType, 5u);
    EXPECT_EQ(v.v.dwAttributes, 2u);
    EXPECT_TRUE(ACCVal_IsString(&v.v));

    ASSERT_EQ(ACCVal_SetBlank(&v.v, 11), KT_OK);  // frees the string
    EXPECT_EQ(v.v.dwType, 16u);
    EXPECT_EQ(v.v.dwAttributes, 0u);
    EXPECT_EQ(v.v.qwId, 11u);
    EXPECT_TRUE(ACCVal_IsBlank(&v.v));

    ASSERT_EQ(ACCVal_Clear(&v.v), KT_OK);
    EXPECT_TRUE(IsAllZero(v.v));
    // A cleared value has type 0 and so fits no type test. It differs from a blank, which has type
    // 16 and keeps an id.
    EXPECT_FALSE(ACCVal_IsBlank(&v.v) || ACCVal_IsNumber(&v.v) || ACCVal_IsString(&v.v) || ACCVal_IsQuadWord(&v.v));
}

TEST_F(ACCValTest, InitNumberFillsWithoutClearing) {
    ACCVal v;
    // Stands for a record on the stack with arbitrary content. ACCVal_Init has to overwrite it
    // without taking the old bytes for a value, or it might free a pointer that was never
    // allocated.
    std::memset(&v, 0x5A, sizeof v);
    ASSERT_EQ(ACCVal_Init(&v), KT_OK);
    EXPECT_TRUE(IsAllZero(v));
    ASSERT_EQ(ACCVal_InitNumber(&v, 77, 1, 0, 0), KT_OK);
    uint64_t number = 0;
    ASSERT_EQ(ACCVal_GetNumber(&v, &number), KT_OK);
    EXPECT_EQ(number, 77u);
}

TEST_F(ACCValTest, EmptyTextMakesAStringValue) {
    HeldValue v;
    ASSERT_EQ(ACCVal_SetStringAnsi(&v.v, "", 1, 0, 0), KT_OK);
    EXPECT_TRUE(ACCVal_IsString(&v.v));
    char *text = nullptr;
    // The text still belongs to the value, so it is not freed here.
    ASSERT_EQ(ACCVal_GetStringAnsi(&v.v, &text), KT_OK);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    uint64_t length = 9;
    ASSERT_EQ(ACCVal_GetStringLength(&v.v, &length), KT_OK);
    EXPECT_EQ(length, 0u);
}

TEST_F(ACCValTest, FreeTakesTheStringAndTheRecord) {
    // Taken from the library's heap because ACCVal_Free gives back the record as well as its
    // string. A HeldValue would not do, as its destructor would clear the record again.
    auto *v = static_cast<ACCVal *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(ACCVal)));
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(ACCVal_SetStringNative(v, "owned", 1, 0, 0), KT_OK);
    EXPECT_EQ(ACCVal_Free(v), KT_OK);
    EXPECT_EQ(ACCVal_Free(nullptr), KT_OK);
}

// What every getter gives for a value; the text getters for non-strings
// give an empty text and NULL.
struct GetterCase {
    const char *name;
    void (*make)(ACCVal *);
    // A quad word gives its low half as a number only while its carries are 0: 7/0 gives 7, but
    // 7/2 gives 0 and not a misleading 7. The other way round, the number 42 reads as the quad
    // word 42/0.
    uint64_t number;
    uint64_t low, carries;
    const char *text;  // NULL: not a string
};

const GetterCase kGetterCases[] = {
    {"number", [](ACCVal *v) { ACCVal_SetNumber(v, 42, 1, 0, 0); }, 42, 42, 0, nullptr},
    {"quad word without carries",
     [](ACCVal *v) {
         // Gone when the maker returns, so the setter has to copy both halves into the value.
         const uint64_t pair[2] = {7, 0};
         ACCVal_SetQuadWord(v, pair, 1, 0, 0);
     },
     7, 7, 0, nullptr},
    {"quad word with carries",
     [](ACCVal *v) {
         const uint64_t pair[2] = {7, 2};
         ACCVal_SetQuadWord(v, pair, 1, 0, 0);
     },
     0, 7, 2, nullptr},
    {"string", [](ACCVal *v) { ACCVal_SetStringAnsi(v, "hello", 1, 0, 0); }, 0, 0, 0, "hello"},
    {"blank", [](ACCVal *v) { ACCVal_SetBlank(v, 1); }, 0, 0, 0, nullptr},
    {"cleared", [](ACCVal *v) { ACCVal_Init(v); }, 0, 0, 0, nullptr},
};

TEST_F(ACCValTest, GettersGiveNeutralResultsForOtherTypes) {
    for (const GetterCase &c : kGetterCases) {
        SCOPED_TRACE(c.name);
        HeldValue v;
        c.make(&v.v);
        // None of the rows expects 99, so a getter that returned KT_OK without writing its result
        // would be caught.
        uint64_t number = 99, pair[2] = {99, 99}, length = 99;
        EXPECT_EQ(ACCVal_GetNumber(&v.v, &number), KT_OK);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(ACCVal_GetQuadWord(&v.v, pair), KT_OK);
        EXPECT_EQ(pair[0], c.low);
        EXPECT_EQ(pair[1], c.carries);
        EXPECT_EQ(ACCVal_GetStringLength(&v.v, &length), KT_OK);
        EXPECT_EQ(length, c.text != nullptr ? std::strlen(c.text) : 0u);

        char copy[16] = "xyz";
        EXPECT_EQ(ACCVal_CopyStringAnsi(&v.v, copy, sizeof copy), KT_OK);
        EXPECT_STREQ(copy, c.text != nullptr ? c.text : "");
        // Filled again, since the first copy has overwritten it and would hide a second call that
        // wrote nothing.
        std::strcpy(copy, "xyz");
        EXPECT_EQ(ACCVal_CopyStringNative(&v.v, copy, sizeof copy), KT_OK);
        EXPECT_STREQ(copy, c.text != nullptr ? c.text : "");

        // An address that no getter can return, so a null seen afterwards was written by the call.
        char *own = reinterpret_cast<char *>(1);
        EXPECT_EQ(ACCVal_GetStringAnsi(&v.v, &own), KT_OK);
        char *alloc = reinterpret_cast<char *>(1);
        EXPECT_EQ(ACCVal_AllocStringNative(&v.v, &alloc), KT_OK);
        if (c.text == nullptr) {
            EXPECT_EQ(own, nullptr);
            EXPECT_EQ(alloc, nullptr);
        } else {
            EXPECT_EQ(own, v.v.u.psString) << "the value's own string";
            ASSERT_NE(alloc, nullptr);
            EXPECT_NE(alloc, own) << "a copy for the caller";
            EXPECT_STREQ(alloc, c.text);
            // The allocated copy is the caller's to free, while own goes with the value when
            // HeldValue clears it.
            KTFreeFixed(alloc);
        }
    }
}

TEST_F(ACCValTest, CopiesAreCutToTheBuffer) {
    HeldValue v;
    ASSERT_EQ(ACCVal_SetStringAnsi(&v.v, "hello", 1, 0, 0), KT_OK);
    // Holds no NUL, so the copy has to end the text itself: two characters and the NUL fill the
    // three bytes.
    char copy[3] = {'x', 'x', 'x'};
    ASSERT_EQ(ACCVal_CopyStringAnsi(&v.v, copy, sizeof copy), KT_OK);
    EXPECT_STREQ(copy, "he");
    // A size of 1 has room for the NUL alone.
    ASSERT_EQ(ACCVal_CopyStringNative(&v.v, copy, 1), KT_OK);
    EXPECT_STREQ(copy, "");
}

class ACCValMemory : public kt::test::MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }
};

TEST_F(ACCValMemory, StringThatCannotBeCopiedLeavesTheValueCleared) {
    HeldValue v;
    // Gives the setter something to lose. The old number is gone even though the new string could
    // not be stored, so a caller cannot fall back on it after a failure.
    ASSERT_EQ(ACCVal_SetNumber(&v.v, 5, 1, 0, 0), KT_OK);
    const uint64_t limit = gdwMaxMemBytes;
    // "a text" needs 7 bytes with its NUL and 8 are left, so the refusal relies on the allocator
    // counting more than the text itself.
    gdwMaxMemBytes = kt::test::Usage().qwHeapBytes + 8;
    const StatusCode status = ACCVal_SetStringAnsi(&v.v, "a text", 1, 0, 0);
    gdwMaxMemBytes = limit;
    EXPECT_EQ(status, KT_ERR_NO_MEMORY);
    EXPECT_TRUE(IsAllZero(v.v));
}

}  // namespace
