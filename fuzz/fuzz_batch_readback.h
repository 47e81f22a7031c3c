// What the batch targets read back of one search, into buffers of sizes the
// input chooses: the formatted and layout lines, the match information, the
// unused lines and unused inputs. Every call must answer; every text must
// be terminated within the length given and nothing may be written past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_checks.h"
#include "kt_batch.h"

namespace kt::fuzz {

// Bytes after each buffer that no call may write.
inline constexpr size_t kBatchGuard = 16;
inline constexpr char kBatchGuardByte = '\x7e';
// Lines read back at most, of each kind.
inline constexpr int kBatchMaxLines = 12;

// A buffer of a given length followed by guard bytes.
class BatchBuffer {
public:
    explicit BatchBuffer(int length) : length_(length) { std::memset(bytes_, kBatchGuardByte, sizeof bytes_); }
    char *data() { return bytes_; }
    int length() const { return length_; }
    // Nothing written past the length; with ok, a text ended within it.
    void CheckText(bool ok) const {
        for (size_t n = static_cast<size_t>(length_); n < static_cast<size_t>(length_) + kBatchGuard; ++n) {
            Check(bytes_[n] == kBatchGuardByte);
        }
        if (ok && length_ > 0) Check(std::memchr(bytes_, '\0', static_cast<size_t>(length_)) != nullptr);
    }

private:
    int length_;
    char bytes_[512 + kBatchGuard];
};

// A buffer length: the usual size, one byte, or a small one.
inline int BatchLength(uint8_t choice, int usual) {
    switch (choice % 4) {
    case 0: return 1;
    case 1: return 1 + (choice >> 2) % 16;
    default: return usual;
    }
}

// Reads back everything of the search; lines chooses the buffer lengths.
inline void BatchReadBack(int search, uint8_t lines) {
    int count = 0;
    if (KTBatchGX_FormattedLineCount(search, &count) == KT_OK) {
        Check(count >= 0);
        for (int n = -1; n < count + 1 && n < kBatchMaxLines; ++n) {
            BatchBuffer line(BatchLength(lines, 256));
            line.CheckText(KTBatchGX_GetFormattedLine(search, n, line.data(), line.length()) == KT_OK);
            BatchBuffer layout(BatchLength(lines >> 2, 256));
            layout.CheckText(KTBatchGX_GetLayoutLine(search, n, layout.data(), layout.length()) == KT_OK);
        }
    }
    BatchBuffer iso(4), type(2);
    int confidence = 0, postcodeAction = 0, addressAction = 0;
    long generic = 0, country = 0, country2 = 0;
    const bool info = KTBatchGX_GetMatchInfo(search, iso.data(), type.data(), &confidence, &postcodeAction,
                                             &addressAction, &generic, &country, &country2) == KT_OK;
    iso.CheckText(info);
    type.CheckText(false);
    count = 0;
    if (KTBatchGX_UnusedLineCount(search, &count) == KT_OK) {
        Check(count >= 0);
        for (int n = 0; n < count + 1 && n < kBatchMaxLines; ++n) {
            BatchBuffer line(BatchLength(lines >> 4, 256));
            line.CheckText(KTBatchGX_GetUnusedLine(search, n, line.data(), line.length()) == KT_OK);
            BatchBuffer input(BatchLength(lines >> 6, 256));
            long completeness = 0, kind = 0, position = 0;
            int careOf = 0, premSuffix = 0;
            input.CheckText(KTBatchGX_GetUnusedInput(search, n, input.data(), input.length(), &completeness, &kind,
                                                     &position, &careOf, &premSuffix) == KT_OK);
        }
    }
}

// Cleans (mode bit 0 clear) or searches the text on the handle, checks the
// postcode, country and match code buffers (their lengths chosen by mode),
// reads everything back and ends the search.
inline void BatchCleanAndReadBack(int handle, const char *text, uint8_t mode, uint8_t lines) {
    int search = KT_BATCH_NO_HANDLE;
    BatchBuffer postcode(BatchLength(mode >> 1, 32));
    BatchBuffer iso(4);
    BatchBuffer code(BatchLength(mode >> 3, 29));
    int status;
    if ((mode & 1u) == 0) {
        status = KTBatchGX_Clean(handle, text, &search, postcode.data(), postcode.length(), iso.data(), code.data(),
                                 code.length());
    } else {
        status = KTBatchGX_Search(handle, text, &search, postcode.data(), postcode.length(), iso.data(), code.data(),
                                  code.length());
    }
    postcode.CheckText(status == KT_OK);
    iso.CheckText(false);
    code.CheckText(status == KT_OK);
    if (search != KT_BATCH_NO_HANDLE) {
        BatchReadBack(search, lines);
        Check(KTBatchGX_EndSearch(search) == KT_OK);
    }
}

}  // namespace kt::fuzz
