// The moniker's building blocks shared by its writer and readers: the text
// form (six-bit characters and the check character), a bounded body writer
// with the bit stream of references, a body reader that answers zeros past
// the end, and the reference record in both directions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kt_base.h"
#include "kt_capture_records.h"
#include "kt_moniker.h"

namespace kt::capture {

inline constexpr size_t kMonikerBodyMax = 512;       // the body is built in a buffer this size
inline constexpr size_t kMonikerTextMax = 79;        // search, extra and pick-list texts
inline constexpr size_t kMonikerRangeMax = 19;       // range texts
inline constexpr uint64_t kMonikerEngineSieve = 2;   // the Sieve engine writes no moniker
inline constexpr uint64_t kMonikerReferenceLimit = 0x80000000ull;  // references travel as 31 bits

// ---- Text form (uf_moniker_text.cpp) ---------------------------------------
// The check character of a moniker text: the CRC-32 of everything after
// position 0 (rest, n characters) picks one of the 64 characters.
char MonikerCheckCharacter(const char *rest, size_t n);
// Characters of the six-bit text form of n body bytes (pads included).
size_t MonikerBodyTextLength(size_t n);
// Writes the six-bit text form of the bytes to out (room for
// MonikerBodyTextLength(n) characters; no NUL).
void MonikerEncodeBody(const uint8_t *bytes, size_t n, char *out);
// The six-bit value of an alphabet character, or -1 for any other.
int MonikerCharacterValue(char c);

// A search text of 80 or more characters cut to 79: the longest comma term
// (the first of equally long ones) shortened and ended with '*', or emptied
// in turn until one can be shortened.
std::string MonikerCutSearchText(std::string_view text);

// ---- Body writer (uf_moniker_body.cpp) --------------------------------------
// Writes into a fixed buffer up to a limit; anything past the limit marks
// the writer as overflowed and is dropped.
class MonikerBodyWriter {
public:
    explicit MonikerBodyWriter(size_t limit) : limit_(limit < kMonikerBodyMax ? limit : kMonikerBodyMax) {}
    void PutByte(uint8_t value);
    void PutU16(uint32_t value);
    void PutU32(uint32_t value);
    // At most max characters of text and a NUL.
    void PutText(const char *text, size_t max);
    // Bits most significant first, from the next byte on; EndBits pads the
    // last byte with zero bits.
    void PutBits(uint32_t value, uint32_t bits);
    void EndBits();
    void Fail() { overflow_ = true; }

    bool Overflowed() const { return overflow_; }
    const uint8_t *Bytes() const { return bytes_; }
    size_t Size() const { return used_; }

private:
    uint8_t bytes_[kMonikerBodyMax] = {};
    size_t limit_;
    size_t used_ = 0;
    uint32_t bitFill_ = 8;  // bits used of the last byte; 8: none open
    bool overflow_ = false;
};

// Reads a body; numbers past the end read as 0, texts as empty.
class MonikerBodyReader {
public:
    MonikerBodyReader(const uint8_t *bytes, size_t size) : bytes_(bytes), size_(size) {}
    uint8_t Byte();
    uint32_t U16();
    uint32_t U32();
    // A NUL-terminated text into out (size characters with the NUL); the
    // rest of a longer text is skipped.
    void Text(char *out, size_t size);
    uint32_t Bits(uint32_t bits);
    void EndBits();
    // Bytes not read yet (0 past the end).
    size_t BytesLeft() const { return pos_ < size_ ? size_ - pos_ : 0; }

private:
    const uint8_t *bytes_;
    size_t size_;
    size_t pos_ = 0;
    uint32_t bitFill_ = 8;
};

// ---- References (uf_moniker_reference.cpp) ---------------------------------
// The reference of an entry (nullptr: the empty reference). Marks the
// writer as overflowed for a reference it cannot carry: more references
// than fit the body, or one of 0x80000000 and above.
void WriteMonikerReference(MonikerBodyWriter &writer, const PicklistItem *entry);
// Fills *reference (cleared by the caller); the counts are cut to what the
// bytes left can hold. Answers 0 or -1001.
StatusCode ReadMonikerReference(MonikerBodyReader &reader, MonikerReference *reference);
void FreeMonikerReference(MonikerReference *reference);

}  // namespace kt::capture
