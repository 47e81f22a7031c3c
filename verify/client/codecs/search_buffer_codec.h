// The bodies of the search request (message 2803) and of the delivery
// position request (2804): the parts the client writes as it walks the
// tokens (header, components, trailer, extra strings, USA lines), the
// decoder that reads a whole body back as the engine does, and a field
// dump (one line per field) for golden files and diagnostics.
//
// Byte layout of 2803. Numbers little-endian and unaligned, texts
// NUL-terminated; an element is three u16 (object, level, item).
//   header     u32 address component count (components minus names)
//              u32 name component count (user pattern exactly 0x800)
//              u32 overall time limit (ms, 0 none)
//              u32 maximum matches
//              u16 flatten flag
//   component  (address count + name count times, the last token first)
//              u16 filter entry count n (0 unless ScoreUnfiltered)
//              n times {u16 start, u16 input position, u16 length, text}
//              text normalised text
//              u16 token number, u16 input line,
//              u16 postcode state, u16 postcode flag
//              u32 batch object pattern, u16 m, m elements
//              u32 user object pattern, u16 k, k elements
//              text first word-rule text, text second word-rule text
//              text unfiltered text, u16 unfiltered value (ScoreUnfiltered)
//   trailer    6 u32 close-suppression masks, u16 PO box format mask,
//              u16 FRX flag (engine country 8 only)
//   extras     u16 count c, c texts
//   USA        (engine country 14 with Certification) seven texts
//              (StandardizedOutputFile, firm, urbanization, primary,
//              secondary, last line, ZIP), u16 MatchToDTSWanted
// Byte layout of 2804: two texts, the ZIP and its four-digit add-on.
//
// The writer streams: it writes the header with both counts 0, then each
// component as it goes, then the trailer and the rest, and finally patches
// the counts. The encoders below take views, so the hot path builds no
// owning copies; the decoder gives owning records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/client/init/vrc_send_buffer.h"

namespace kt::vrc {

inline constexpr uint32_t kSearchNameObjectPattern = 0x800;
inline constexpr size_t kSearchHeaderSize = 18;
inline constexpr size_t kSearchUsaLines = 7;
// Elements of one list the engine holds.
inline constexpr uint32_t kSearchMaxElements = 624;

// What the reader must know to read a 2803 body.
struct SearchContext {
    bool scoreUnfiltered = false;
    bool frx = false;           // engine country 8
    bool usaCertified = false;  // engine country 14 with Certification
};

struct SearchHeader {
    uint32_t addressCount = 0;
    uint32_t nameCount = 0;
    uint32_t timeLimit = 0;
    uint32_t maxMatches = 0;
    uint16_t flatten = 0;
};

struct SearchFilterEntryView {
    uint16_t start = 0, inputPosition = 0, length = 0;
    std::string_view text;
};

// One component as the writer hands it over (views into the token and the
// applied-filter records; elements as the token holds them, sent as their
// low 16 bits).
struct SearchComponentView {
    std::span<const SearchFilterEntryView> filters;
    std::string_view text;
    uint16_t tokenNumber = 0, inputLine = 0, postcodeState = 0, postcodeFlag = 0;
    uint32_t batchPattern = 0;
    std::span<const OLT> batch;
    uint32_t userPattern = 0;
    std::span<const OLT> user;
    std::string_view wordRule1, wordRule2;
    std::string_view unfiltered;  // written only with ScoreUnfiltered
    uint16_t unfilteredValue = 0;
};

struct SearchTrailer {
    std::array<uint32_t, 6> masks{};  // CloseSupp, Ext, Ext2, PremPart, StreetPart, PlacePart
    uint16_t poBoxMask = 0;
    uint16_t frxFlag = 0;             // written only for FRX
};

// ---- Encoders: each appends to the buffer; 0 or -1001 "VRC: Couldn't
// extend send buffer" (nothing of that part appended). A count beyond its
// u16 field, or an element list beyond 624, gives -8619 with a "VRC: "
// detail instead of wrapping.
StatusCode EncodeSearchHeader(SendBuffer &buffer, const SearchHeader &header);
// Rewrites the two counts of the header that begins at byte offset.
void PatchSearchCounts(SendBuffer &buffer, size_t offset, uint32_t addressCount, uint32_t nameCount);
StatusCode EncodeSearchComponent(SendBuffer &buffer, const SearchComponentView &component,
                                 const SearchContext &context);
StatusCode EncodeSearchTrailer(SendBuffer &buffer, const SearchTrailer &trailer, const SearchContext &context);
StatusCode EncodeSearchExtras(SendBuffer &buffer, std::span<const std::string_view> extras);
StatusCode EncodeSearchUsaBlock(SendBuffer &buffer, std::span<const std::string_view, kSearchUsaLines> lines,
                                uint16_t matchToDTSWanted);
StatusCode EncodeMatchToDTS(SendBuffer &buffer, std::string_view zip, std::string_view addOn);

// ---- Decoded records --------------------------------------------------------

struct SearchFilterEntry {
    uint16_t start = 0, inputPosition = 0, length = 0;
    std::string text;
};

struct SearchComponent {
    std::vector<SearchFilterEntry> filters;
    std::string text;
    uint16_t tokenNumber = 0, inputLine = 0, postcodeState = 0, postcodeFlag = 0;
    uint32_t batchPattern = 0;
    std::vector<OLT> batch;
    uint32_t userPattern = 0;
    std::vector<OLT> user;
    std::string wordRule1, wordRule2, unfiltered;
    uint16_t unfilteredValue = 0;
};

struct SearchRecord {
    SearchHeader header;
    std::vector<SearchComponent> components;  // in the order sent (last token first)
    SearchTrailer trailer;
    std::vector<std::string> extras;
    std::array<std::string, kSearchUsaLines> usaLines;
    uint16_t matchToDTSWanted = 0;
};

struct MatchToDTSRecord {
    std::string zip, addOn;
};

// Reads a whole 2803 body into record, replacing what it held (its storage
// is reused; a failed read leaves it empty): header, address count + name
// count components (at least one), trailer, extras and, when the context
// says so, the USA block. True when it reads to exactly the end;
// false for a short body, a text without its NUL, an element list beyond
// 624, or bytes left over. Never reads outside the bytes and never
// allocates more than they can hold.
bool DecodeSearchBody(const uint8_t *data, size_t size, const SearchContext &context, SearchRecord &record);
bool DecodeMatchToDTSBody(const uint8_t *data, size_t size, MatchToDTSRecord &record);

// Writes the decoded record again (the views of its fields through the
// encoders above), for round trips.
StatusCode EncodeSearchRecord(SendBuffer &buffer, const SearchRecord &record, const SearchContext &context);

// One line per field: "<part> <name> <value>\n", texts quoted with
// non-printing bytes as \xNN.
std::string DumpSearchRecord(const SearchRecord &record, const SearchContext &context);
std::string DumpMatchToDTSRecord(const MatchToDTSRecord &record);

}  // namespace kt::vrc
