// Writers and readers of the single-line search bodies 2200, 2201 and 2251.
// The layouts are in sl_messages.h above each writer. Readers go through
// ByteReader and check every count against the bytes left before they size
// anything; a body that does not hold what it says gives
// KT_ERR_COMMS_BAD_VALUE and leaves the caller's records untouched.
#include "dictionary/sl_messages.h"

#include <algorithm>
#include <new>
#include <span>

#include "kernel/log/kt_data_corrupt.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/strings/kt_bytes.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"

namespace kt::sl {
namespace {

void SlmPutU16(std::string &out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

void SlmPutU32(std::string &out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A text and its NUL; a text holding a NUL is written up to it (the reader
// could not tell the rest from the next field).
void SlmPutText(std::string &out, std::string_view text) {
    out.append(text.substr(0, text.find('\0')));
    out.push_back('\0');
}

bool SlmIsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

StatusCode SlmMalformed() { return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "malformed body"); }

// Reads an UnmatchedTermBlock (u16 count, per entry u16 term and a text
// with its NUL). Each entry takes at least 3 bytes.
bool SlmReadUnmatched(ByteReader &reader, std::vector<UnmatchedEntry> *entries) {
    const uint16_t count = reader.GetU16();
    if (!reader.Ok() || count > reader.Remaining() / 3) return false;
    entries->reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        UnmatchedEntry entry;
        entry.term = reader.GetU16();
        const std::string_view text = reader.GetCString();
        if (!reader.Ok()) return false;
        entry.text.assign(text);
        entries->push_back(std::move(entry));
    }
    return true;
}

// Reads the terms of a 2201 text (the bytes after the header) up to
// count terms or the end of the text: the end of the body or a NUL outside
// a filter. A filter is taken by its count byte, so its bytes may be ','
// or NUL. False for a filter the bytes cannot hold or one followed by
// anything but ',', NUL or the end.
bool SlmReadTerms(std::span<const uint8_t> text, uint16_t count, std::vector<SearchTerm> *terms) {
    size_t pos = 0;
    for (uint16_t n = 0; n < count && pos < text.size() && text[pos] != 0; ++n) {
        SearchTerm term;
        while (pos < text.size() && SlmIsBlank(text[pos])) ++pos;
        const size_t wordStart = pos;
        while (pos < text.size() && text[pos] != ',' && text[pos] != '@' && text[pos] != 0) ++pos;
        size_t wordEnd = pos;
        while (wordEnd > wordStart && SlmIsBlank(text[wordEnd - 1])) --wordEnd;
        term.word.assign(reinterpret_cast<const char *>(text.data()) + wordStart,
                         std::min(wordEnd - wordStart, kSlMaxWord));
        if (pos < text.size() && text[pos] == '@') {
            ++pos;
            if (pos >= text.size()) return false;
            const size_t filterBytes = 1 + size_t{text[pos]} * 3;
            if (filterBytes > text.size() - pos) return false;
            term.filter.assign(text.begin() + static_cast<std::ptrdiff_t>(pos),
                               text.begin() + static_cast<std::ptrdiff_t>(pos + filterBytes));
            pos += filterBytes;
            if (pos < text.size() && text[pos] != ',' && text[pos] != 0) return false;
        }
        terms->push_back(std::move(term));
        if (pos >= text.size() || text[pos] != ',') break;  // the text ends here
        ++pos;
    }
    return true;
}

}  // namespace

// 2200: u32 init flags; i8 out-of-order switch; u16 t; t templates, each
// with its NUL; u16 p; p x (u16 level, u16 tag).
StatusCode EncodeInit(const InitBody &body, std::string *out) {
    if (out == nullptr || body.templates.size() > UINT16_MAX || body.itemOrder.size() > UINT16_MAX)
        return SlmMalformed();
    return kt::NoMemoryStatus([&] {
        std::string bytes;
        SlmPutU32(bytes, body.flags);
        bytes.push_back(static_cast<char>(body.outOfOrder));
        SlmPutU16(bytes, static_cast<uint16_t>(body.templates.size()));
        for (const std::string &text : body.templates) SlmPutText(bytes, text);
        SlmPutU16(bytes, static_cast<uint16_t>(body.itemOrder.size()));
        for (const auto &[level, tag] : body.itemOrder) {
            SlmPutU16(bytes, level);
            SlmPutU16(bytes, tag);
        }
        out->append(bytes);
    });
}

StatusCode DecodeInit(const uint8_t *bytes, size_t size, InitBody *body) {
    if (body == nullptr) return SlmMalformed();
    return kt::NoMemoryStatus([&]() -> StatusCode {
        ByteReader reader(bytes, size);
        InitBody read;
        read.flags = reader.GetU32();
        read.outOfOrder = reader.GetI8();
        const uint16_t templateCount = reader.GetU16();
        // Each template takes at least its NUL.
        if (!reader.Ok() || templateCount > reader.Remaining()) return SlmMalformed();
        read.templates.reserve(templateCount);
        for (uint16_t i = 0; i < templateCount; ++i) {
            const std::string_view text = reader.GetCString();
            if (!reader.Ok()) return SlmMalformed();
            read.templates.emplace_back(text);
        }
        const uint16_t pairCount = reader.GetU16();
        if (!reader.Ok() || pairCount > reader.Remaining() / 4) return SlmMalformed();
        read.itemOrder.reserve(pairCount);
        for (uint16_t i = 0; i < pairCount; ++i) {
            const uint16_t level = reader.GetU16();
            const uint16_t tag = reader.GetU16();
            read.itemOrder.emplace_back(level, tag);
        }
        if (!reader.Ok()) return SlmMalformed();
        *body = std::move(read);
        return KT_OK;
    });
}

// 2201 (version 2): u16 minimum edits; u16 maximum edits; u32 maximum
// results; u32 progress ms; u32 time limit ms; u8 flags; u32 maximum data
// below; u16 n (scan term included); then the terms, separated by ',',
// each its word and optionally '@', a count byte k and k triples (object
// code, level, tag index). Version 0 has only the edits and n.
StatusCode EncodeSearchHeader(const SearchHeader &header, std::string *out) {
    if (out == nullptr) return SlmMalformed();
    return kt::NoMemoryStatus([&] {
        std::string bytes;
        SlmPutU16(bytes, header.minEdits);
        SlmPutU16(bytes, header.maxEdits);
        SlmPutU32(bytes, header.maxResults);
        SlmPutU32(bytes, header.progressMs);
        SlmPutU32(bytes, header.timeLimitMs);
        bytes.push_back(static_cast<char>(header.flags));
        SlmPutU32(bytes, header.maxDataBelow);
        SlmPutU16(bytes, header.termCount);
        out->append(bytes);
    });
}

StatusCode DecodeSearch(const uint8_t *bytes, size_t size, uint32_t version, SearchHeader *header,
                        std::vector<SearchTerm> *terms) {
    if (header == nullptr || terms == nullptr) return SlmMalformed();
    return kt::NoMemoryStatus([&]() -> StatusCode {
        ByteReader reader(bytes, size);
        SearchHeader read;
        read.minEdits = reader.GetU16();
        read.maxEdits = reader.GetU16();
        if (version != 0) {
            read.maxResults = reader.GetU32();
            read.progressMs = reader.GetU32();
            read.timeLimitMs = reader.GetU32();
            read.flags = reader.GetU8();
            read.maxDataBelow = reader.GetU32();
        }
        read.termCount = reader.GetU16();
        if (!reader.Ok()) return SlmMalformed();

        std::vector<SearchTerm> readTerms;
        // Each term takes at least one byte.
        readTerms.reserve(std::min<size_t>(read.termCount, reader.Remaining()));
        if (!SlmReadTerms(reader.GetBytes(reader.Remaining()), read.termCount, &readTerms)) return SlmMalformed();
        *header = read;
        *terms = std::move(readTerms);
        return KT_OK;
    });
}

// UnmatchedTermBlock: u16 count; per entry u16 term index and its text
// with the NUL.
StatusCode EncodeUnmatchedBlock(const std::vector<UnmatchedEntry> &entries, std::string *out) {
    if (out == nullptr || entries.size() > UINT16_MAX) return SlmMalformed();
    return kt::NoMemoryStatus([&] {
        std::string bytes;
        SlmPutU16(bytes, static_cast<uint16_t>(entries.size()));
        for (const UnmatchedEntry &entry : entries) {
            SlmPutU16(bytes, entry.term);
            SlmPutText(bytes, entry.text);
        }
        out->append(bytes);
    });
}

// 2251 (version 2): u32 m; u16 rank count; u16 rank second key; m records
// (u16 score, u8 flags, u8 0, the UnmatchedTermBlock or u16 0); then m
// LLDStrings. The glue appends the LLDStrings after this part.
StatusCode EncodeMatchHead(const MatchHeader &header, std::span<const MatchRecordBytes> records, std::string *out) {
    if (out == nullptr || header.count != records.size()) return SlmMalformed();
    return kt::NoMemoryStatus([&] {
        size_t size = 8;
        for (const MatchRecordBytes &record : records)
            size += 4 + (record.blockLength == 0 ? 2 : size_t{record.blockLength});
        std::string bytes;
        bytes.reserve(size);
        SlmPutU32(bytes, header.count);
        SlmPutU16(bytes, header.rankCount);
        SlmPutU16(bytes, header.rankSecond);
        for (const MatchRecordBytes &record : records) {
            SlmPutU16(bytes, record.score);
            bytes.push_back(static_cast<char>(record.flags));
            bytes.push_back('\0');
            if (record.blockLength == 0 || record.block == nullptr)
                SlmPutU16(bytes, 0);
            else
                bytes.append(reinterpret_cast<const char *>(record.block), record.blockLength);
        }
        out->append(bytes);
    });
}

// Version 0: one match, u16 score and u16 flags at 0, the rank key at 4
// and 6, its LLDString at 8. Version 1: the version 2 layout without the
// unmatched blocks.
StatusCode DecodeMatchHead(const uint8_t *bytes, size_t size, uint32_t version, MatchHeader *header,
                           std::vector<MatchRecord> *records, size_t *lldOffset) {
    if (header == nullptr || records == nullptr || lldOffset == nullptr) return SlmMalformed();
    return kt::NoMemoryStatus([&]() -> StatusCode {
        ByteReader reader(bytes, size);
        MatchHeader read;
        std::vector<MatchRecord> readRecords;
        if (version == 0) {
            MatchRecord record;
            record.score = reader.GetU16();
            record.flags = static_cast<uint8_t>(reader.GetU16() & 0xff);
            read.count = 1;
            read.rankCount = reader.GetU16();
            read.rankSecond = reader.GetU16();
            if (!reader.Ok()) return SlmMalformed();
            readRecords.push_back(std::move(record));
        } else {
            read.count = reader.GetU32();
            read.rankCount = reader.GetU16();
            read.rankSecond = reader.GetU16();
            // A record takes 4 bytes, 6 with its (possibly empty) block.
            const size_t recordMin = version >= 2 ? 6 : 4;
            if (!reader.Ok() || read.count > reader.Remaining() / recordMin) return SlmMalformed();
            readRecords.reserve(read.count);
            for (uint32_t i = 0; i < read.count; ++i) {
                MatchRecord record;
                record.score = reader.GetU16();
                record.flags = reader.GetU8();
                reader.GetU8();
                if (version >= 2 && !SlmReadUnmatched(reader, &record.unmatched)) return SlmMalformed();
                if (!reader.Ok()) return SlmMalformed();
                readRecords.push_back(std::move(record));
            }
        }
        *header = read;
        *records = std::move(readRecords);
        *lldOffset = reader.Position();
        return KT_OK;
    });
}

}  // namespace kt::sl
