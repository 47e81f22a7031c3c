// The bounded little-endian byte reader and writers.
#include <gtest/gtest.h>

#include "kernel/strings/kt_bytes.h"

namespace {

TEST(ByteReader, ReadsLittleEndianValuesOfEveryWidth) {
    // The widths are laid end to end, lowest byte first: 34 12 reads as 0x1234, and the final FE
    // FF FF FF is 0xFFFFFFFE, which is -2 when signed. 1 + 2 + 4 + 8 + 4 uses up all 19 bytes.
    const uint8_t bytes[] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89,
                             0x67, 0x45, 0x23, 0x01, 0xFE, 0xFF, 0xFF, 0xFF};
    kt::ByteReader r(bytes, sizeof bytes);
    EXPECT_EQ(r.GetU8(), 0x01);
    EXPECT_EQ(r.GetU16(), 0x1234);
    EXPECT_EQ(r.GetU32(), 0x12345678u);
    EXPECT_EQ(r.GetU64(), 0x0123456789ABCDEFull);
    EXPECT_EQ(r.GetI32(), -2);
    EXPECT_TRUE(r.Ok());
    EXPECT_TRUE(r.AtEnd());
}

TEST(ByteReader, RunningOutFailsAndStaysFailed) {
    const uint8_t bytes[] = {1, 2, 3};
    kt::ByteReader r(bytes, sizeof bytes);
    EXPECT_EQ(r.GetU32(), 0u);  // only three bytes
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Position(), 0u);  // nothing consumed by the failed read
    // Three bytes are still unread, so it is the earlier failure and not a lack of data that gives
    // 0.
    EXPECT_EQ(r.GetU8(), 0u);     // later reads fail too
    EXPECT_FALSE(r.Ok());
}

TEST(ByteReader, CStringNeedsItsTerminatorWithinTheLimit) {
    const char text[] = {'a', 'b', 'c', 0, 'd', 'e'};
    struct Case {
        size_t limit;
        // The limit counts characters without the terminator: "abc" passes with 3 and fails with
        // 2. A limit of 10, beyond the buffer's six bytes, does no harm because the terminator
        // comes first.
        bool ok;
    } cases[] = {{3, true}, {10, true}, {2, false}};
    for (const Case &c : cases) {
        kt::ByteReader r(text, sizeof text);
        std::string_view s = r.GetCString(c.limit);
        EXPECT_EQ(r.Ok(), c.ok) << c.limit;
        if (c.ok) {
            EXPECT_EQ(s, "abc");
            // Three characters and the terminator are consumed.
            EXPECT_EQ(r.Position(), 4u);
        }
    }
    kt::ByteReader unterminated(text + 4, 2);
    EXPECT_TRUE(unterminated.GetCString().empty());
    EXPECT_FALSE(unterminated.Ok());

    // An empty view, with or without storage behind it, holds no text.
    kt::ByteReader noStorage(std::span<const uint8_t>{});
    EXPECT_TRUE(noStorage.GetCString().empty());
    EXPECT_FALSE(noStorage.Ok());
    // The pointer is valid but the size is 0, so the 'a' behind it must not be read.
    kt::ByteReader atEnd(text, 0);
    EXPECT_TRUE(atEnd.GetCString().empty());
    EXPECT_FALSE(atEnd.Ok());
}

TEST(ByteReader, BytesSkipAndSeekStayInside) {
    const uint8_t bytes[] = {9, 8, 7, 6};
    kt::ByteReader r(bytes, sizeof bytes);
    EXPECT_EQ(r.GetBytes(2).size(), 2u);
    EXPECT_TRUE(r.Seek(4));
    EXPECT_TRUE(r.AtEnd());
    // The size itself, 4, is a valid position, the end; one more is refused and marks the reader
    // as failed.
    EXPECT_FALSE(r.Seek(5));
    EXPECT_FALSE(r.Ok());

    // A new reader is needed because r stays failed.
    kt::ByteReader s(bytes, sizeof bytes);
    EXPECT_FALSE(s.Skip(5));
    EXPECT_TRUE(s.GetBytes(1).empty());
}

TEST(ByteReader, NullBufferIsEmpty) {
    kt::ByteReader r(nullptr, 100);
    // With a null pointer the stated length of 100 is ignored.
    EXPECT_EQ(r.Size(), 0u);
    EXPECT_EQ(r.GetU8(), 0u);
    EXPECT_FALSE(r.Ok());
}

TEST(ByteWriter, WritesWhatTheReaderReadsBack) {
    std::vector<uint8_t> out;
    kt::ByteWriter w(out);
    w.PutU8(0xAB);
    w.PutU16(0x1234);
    // Placeholder at offset 1 + 2 = 3, filled in by PatchU32 below.
    w.PutU32(0);
    w.PutI64(-3);
    w.PutCString("hi");
    ASSERT_TRUE(w.PatchU32(3, 0xDEADBEEF));
    // The output has 18 bytes, so offset 15 leaves three where four are needed. The refused patch
    // must change nothing, as the comparison shows.
    EXPECT_FALSE(w.PatchU32(out.size() - 3, 1));
    const std::vector<uint8_t> expected = {0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 0xFD, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'h',  'i',  0};
    EXPECT_EQ(out, expected);

    kt::ByteReader r(out.data(), out.size());
    EXPECT_EQ(r.GetU8(), 0xAB);
    EXPECT_EQ(r.GetU16(), 0x1234);
    EXPECT_EQ(r.GetU32(), 0xDEADBEEFu);
    EXPECT_EQ(r.GetI64(), -3);
    EXPECT_EQ(r.GetCString(), "hi");
    EXPECT_TRUE(r.AtEnd());
}

TEST(FixedByteWriter, RefusesWhatDoesNotFit) {
    uint8_t buffer[6] = {};
    kt::FixedByteWriter w(buffer, sizeof buffer);
    w.PutU32(0x01020304);
    EXPECT_TRUE(w.Ok());
    w.PutCString("ab");  // needs three bytes, two remain
    EXPECT_FALSE(w.Ok());
    EXPECT_EQ(w.Position(), 4u);
    // The text is refused whole: its 'a' would have fitted but was not written.
    EXPECT_EQ(buffer[4], 0);
    // Two bytes are free, so only the earlier failure refuses this one.
    w.PutU8(1);  // stays failed
    EXPECT_EQ(w.Position(), 4u);
}

}  // namespace
