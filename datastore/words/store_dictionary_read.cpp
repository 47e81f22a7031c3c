// ReadDict: turns a word reference (index kind and word number) into the
// word's text. The word value comes from the mixed word index (or is the
// record offset itself for kind 7); the word is then assembled backwards from
// its chain of records, read from the table's image or, through a window of
// 512 bytes, from its file. Every record must lie inside the word records and
// inside the bytes present; anything else is -2405.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "datastore/words/store_dictionary.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kernel/strings/kt_bytes.h"
#include "kernel/files/kt_file_positional.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

constexpr uint64_t kWindowSize = 512;
constexpr uint64_t kWholeRecord = 256;  // a record is at most 255 bytes
constexpr uint8_t kExtraHeader = 0x40;

// Record bytes taken straight from an image.
class ImageSource {
public:
    ImageSource(const uint8_t *image, uint64_t end) : image_(image), end_(end) {}
    // The bytes at offset (offset below the end): *available of them.
    bool Fetch(uint64_t offset, const uint8_t **bytes, uint64_t *available) {
        *bytes = image_ + offset;
        *available = end_ - offset;
        return true;
    }
    uint64_t End() const { return end_; }

private:
    const uint8_t *image_;
    uint64_t end_;
};

// Record bytes read from the file through a 512-byte window. Whenever fewer
// than 256 bytes remain in the window past the asked offset (and the data
// goes on), the rest moves to the front and the window is filled up again.
class FileSource {
public:
    FileSource(int hFile, uint64_t base, uint64_t end) : hFile_(hFile), base_(base), end_(end) {}
    bool Fetch(uint64_t offset, const uint8_t **bytes, uint64_t *available) {
        const uint64_t windowEnd = start_ + length_;
        if (offset < start_ || offset > windowEnd) {
            start_ = offset;
            length_ = 0;
            atEnd_ = false;
        } else if (windowEnd - offset < kWholeRecord && !atEnd_) {
            const uint64_t rest = windowEnd - offset;
            std::memmove(window_, window_ + (offset - start_), rest);
            start_ = offset;
            length_ = rest;
        }
        if (length_ - (offset - start_) < kWholeRecord && !atEnd_ && !Refill()) return false;
        *bytes = window_ + (offset - start_);
        *available = start_ + length_ - offset;
        return true;
    }
    uint64_t End() const { return end_; }

private:
    bool Refill() {
        const uint64_t from = start_ + length_;
        const uint64_t want = std::min(kWindowSize - length_, end_ - from);
        const int64_t got = want == 0 ? 0 : kt::files::ReadAt(hFile_, base_ + from, window_ + length_, want);
        if (got < 0) return false;
        length_ += static_cast<uint64_t>(got);
        atEnd_ = static_cast<uint64_t>(got) < want || start_ + length_ == end_;
        // Nothing at all at the word's offset: the word cannot be read.
        return length_ != 0;
    }

    int hFile_;
    uint64_t base_;
    uint64_t end_;
    uint64_t start_ = 0;
    uint64_t length_ = 0;
    bool atEnd_ = false;
    uint8_t window_[kWindowSize];
};

// Assembles the word whose first record is at offset into word (at most
// kMaxWordLength characters and a terminator); *length receives its length.
template <class Source>
StatusCode AssembleWord(Source &source, uint64_t offset, uint64_t boundary, char *word, uint64_t *length) {
    const uint64_t baseHeader = offset < boundary ? 6 : 2;
    uint64_t wordLength = 0;
    uint64_t fill = 0;
    bool first = true;
    for (uint64_t at = offset;;) {
        if (at >= source.End()) return kt::DataCorrupt(KT_ERR_LL2_BAD_WORD, "word record past the words");
        const uint8_t *bytes = nullptr;
        uint64_t available = 0;
        if (!source.Fetch(at, &bytes, &available) || available < 2) {
            return kt::DataCorrupt(KT_ERR_LL2_BAD_WORD, "word record cut short");
        }
        const uint64_t recordLength = bytes[0];
        const uint8_t flags = bytes[1];
        const uint64_t header = baseHeader + ((flags & kExtraHeader) != 0 ? 4 : 0);
        if (recordLength < header || recordLength > available) {
            return kt::DataCorrupt(KT_ERR_LL2_BAD_WORD, "word record length");
        }
        const char *text = reinterpret_cast<const char *>(bytes + header);
        const uint64_t textLength = recordLength - header;
        const uint64_t prefix = flags & kPrefixMask;
        if (first) {
            wordLength = std::min<uint64_t>(prefix + textLength, kMaxWordLength);
            if (prefix < wordLength) std::memcpy(word + prefix, text, wordLength - prefix);
            word[wordLength] = '\0';
            fill = prefix;
            first = false;
        } else if (prefix < fill) {
            if (textLength < fill - prefix) {
                return kt::DataCorrupt(KT_ERR_LL2_BAD_WORD, "word text shorter than its prefix");
            }
            if (prefix < wordLength) std::memcpy(word + prefix, text, std::min(fill, wordLength) - prefix);
            fill = prefix;
        }
        if (prefix == 0) break;
        if ((flags & kLastRecord) != 0) return kt::DataCorrupt(KT_ERR_LL2_BAD_WORD, "word past the last record");
        at += recordLength;
    }
    *length = wordLength;
    return KT_OK;
}

// The word value of a reference: the mixed index entry for kinds 0 to 5, the
// number itself for kind 7.
StatusCode WordValue(uint64_t wordNumber, uint32_t kind, const MutTable *table, uint32_t *value) {
    if (kind == kKindDirectOffset) {
        if (wordNumber > UINT32_MAX) return kt::DataCorrupt(KT_ERR_LL2_BAD_WORD, "word number");
        *value = static_cast<uint32_t>(wordNumber);
        return KT_OK;
    }
    static constexpr uint64_t kFirstEntry[6] = {0, 512, 0, 1024, 0, 2048};
    const uint64_t first = kFirstEntry[kind];
    if (table->pbyIndex == nullptr || first >= table->qwIndexEntries || wordNumber >= table->qwIndexEntries - first) {
        return kt::DataCorrupt(KT_ERR_LL2_BAD_WORD, "word record");
    }
    ByteReader reader(table->pbyIndex + (first + wordNumber) * 4, 4);
    *value = reader.GetU32() ^ kWordIndexMixing;
    return KT_OK;
}

StatusCode ReadWordText(uint64_t offset, const MutTable *table, char *word, uint64_t *length) {
    if (offset >= table->qwWordEnd) return kt::DataCorrupt(KT_ERR_LL2_BAD_WORD, "word offset past the words");
    if (table->pbyImage != nullptr) {
        ImageSource source(table->pbyImage, std::min(table->qwWordEnd, table->qwImageSize));
        return AssembleWord(source, offset, table->qwBoundary, word, length);
    }
    FileSource source(table->hFile, table->qwBase, table->qwWordEnd);
    return AssembleWord(source, offset, table->qwBoundary, word, length);
}

}  // namespace

StatusCode ReadDict(uint64_t wordNumber, uint32_t kind, char *buffer, uint64_t bufferSize, const MutTable *table) {
    if (buffer == nullptr || bufferSize == 0 || table == nullptr || kind > kKindDirectOffset) {
        return kt::DataCorrupt(KT_ERR_LL2_BAD_WORD, "word record");
    }
    if (kind == kKindEmptyWord) {
        buffer[0] = '\0';
        return KT_OK;
    }
    uint32_t value = 0;
    StatusCode status = WordValue(wordNumber, kind, table, &value);
    if (status != KT_OK) return status;

    const MutTable *reading = table;
    const MutTable *flagTable = table->ptSecondary != nullptr ? table->ptSecondary : table;
    if (table->ptSecondary != nullptr && (value & 0x80000000u) != 0) {
        value &= 0x7fffffffu;
        reading = table->ptSecondary;
    }
    if (flagTable->bDisplay != 0) {
        const uint64_t shown = reading == flagTable ? (value | 0x80000000u) : value;
        std::snprintf(buffer, bufferSize, "%" PRIu64, shown);
        return KT_OK;
    }

    char word[kMaxWordLength + 1];
    uint64_t length = 0;
    status = ReadWordText(value, reading, word, &length);
    if (status != KT_OK) return status;
    const char *text = word;
    if (length != 0 && word[0] == '\1') {
        ++text;
        --length;
    }
    length = std::min(length, bufferSize - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return KT_OK;
}

}  // namespace kt::store
