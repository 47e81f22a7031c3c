// The writer and the reader of the search request body (message 2803) and
// of the delivery position request (2804); the byte layout is in the
// header. Every encoder works out the size of its part first, makes room
// once, and then writes the part whole, so a failure leaves nothing of it
// in the buffer.
#include "verify/client/codecs/search_buffer_codec.h"

#include "kernel/strings/kt_bytes.h"
#include "kt_general.h"
#include "kt_status_verify.h"

namespace kt::vrc {
namespace {

// Turns the parts of a search request into bytes at the end of a SendBuffer, and reads a finished
// body back into owning records. Each part encoder adds up its size, gets a FixedByteWriter from
// Reserve, fills it and ends in Commit, which alone moves the buffer's position. Both directions
// need the same SearchContext, because the bytes do not say which optional fields are present.
// Decoding goes from DecodeSearchBody through ReadBody, ReadComponent and ReadElements, which
// share one ByteReader and check each count against the bytes left before resizing.
// EncodeSearchRecord feeds a decoded record back through the encoders.
constexpr size_t kElementBytes = 6;
constexpr size_t kFilterEntryFixedBytes = 6;
constexpr size_t kTrailerMaskBytes = 6 * 4;

// The fewest bytes one component takes: filter count, empty text, four
// numbers, two empty element lists with their patterns, two empty texts;
// with ScoreUnfiltered an empty text and a number more.
constexpr size_t kComponentMinBytes = 2 + 1 + 8 + (4 + 2) * 2 + 1 + 1;
// The minimum is thus 25 bytes for a component, and 28 with ScoreUnfiltered. ReadBody divides the
// remaining bytes by it, so it must never exceed what the smallest real component takes, or valid
// bodies would be turned down.
constexpr size_t kComponentUnfilteredMinBytes = 1 + 2;
constexpr size_t kFilterEntryMinBytes = kFilterEntryFixedBytes + 1;

// All the limits share one status code, so only the detail text tells which was exceeded. The
// encoders call this before Reserve, while the buffer is still untouched.
StatusCode Refuse(const char *detail) { return _ErrorSignal(KT_ERR_VRC_COUNTRY_NOT_SUPPORTED, detail, 1); }

// The extra byte is the closing NUL: an empty text takes 1 byte, a five-character ZIP takes 6.
size_t TextBytes(std::string_view text) { return text.size() + 1; }

// Makes room for size bytes and hands out a writer over exactly them.
StatusCode Reserve(SendBuffer &buffer, size_t size, FixedByteWriter &writer) {
    const StatusCode status = CheckSendBuffer(buffer, size);
    if (status != KT_OK) return status;
    // The end address is taken only after room has been made, so it holds even if making room
    // moves the storage. The buffer's position stays where it is until Commit.
    writer = FixedByteWriter(buffer.End(), size);
    return KT_OK;
}

// Moves the buffer over what the writer wrote (the size was worked out
// exactly beforehand, so the writer never runs short).
StatusCode Commit(SendBuffer &buffer, const FixedByteWriter &writer) {
    buffer.Advance(writer.Position());
    return KT_OK;
}

// The count is narrowed to 16 bits unchecked, so the caller must have limited the list first;
// EncodeSearchComponent does so with kSearchMaxElements. A field value above 16 bits loses its
// upper part: 0x10005 goes out as 5.
void PutElements(FixedByteWriter &writer, std::span<const OLT> elements) {
    writer.PutU16(static_cast<uint16_t>(elements.size()));
    for (const OLT &element : elements) {
        writer.PutU16(static_cast<uint16_t>(element.wObjectCode));
        writer.PutU16(static_cast<uint16_t>(element.wLevel));
        writer.PutU16(static_cast<uint16_t>(element.wTag));
    }
}

}  // namespace

// The counts are written as given. A caller that does not know them yet notes the buffer position
// before this call and passes it to PatchSearchCounts as the offset later.
StatusCode EncodeSearchHeader(SendBuffer &buffer, const SearchHeader &header) {
    FixedByteWriter writer(nullptr, 0);
    const StatusCode status = Reserve(buffer, kSearchHeaderSize, writer);
    if (status != KT_OK) return status;
    writer.PutU32(header.addressCount);
    writer.PutU32(header.nameCount);
    writer.PutU32(header.timeLimit);
    writer.PutU32(header.maxMatches);
    writer.PutU16(header.flatten);
    return Commit(buffer, writer);
}

void PatchSearchCounts(SendBuffer &buffer, size_t offset, uint32_t addressCount, uint32_t nameCount) {
    // The order of the two tests matters: the subtraction is unsigned and would wrap if offset lay
    // beyond the position. With 18 bytes written, offset 10 leaves exactly 8 and is patched, while
    // offset 11 leaves 7 and the call returns without changing anything.
    if (offset > buffer.Position() || buffer.Position() - offset < 8) return;
    // The counts are the first 8 bytes EncodeSearchHeader writes, so they are overwritten in
    // place, in the same order, and the position does not move.
    FixedByteWriter writer(buffer.Data() + offset, 8);
    writer.PutU32(addressCount);
    writer.PutU32(nameCount);
}

StatusCode EncodeSearchComponent(SendBuffer &buffer, const SearchComponentView &component,
                                 const SearchContext &context) {
    // The limits come before any size is worked out: the filter count must fit its u16 field, and
    // the element lists must stay within what ReadElements accepts.
    if (component.filters.size() > UINT16_MAX) return Refuse("VRC: Too many filter entries for one component");
    if (component.batch.size() > kSearchMaxElements) return Refuse("VRC: Too many batch elements for one component");
    if (component.user.size() > kSearchMaxElements) return Refuse("VRC: Too many user elements for one component");

    // This sum must mirror the writes below term by term, since the writer gets exactly this many
    // bytes. With empty texts and lists it gives 2 + 1 + 8 + 6 + 6 + 1 + 1 = 25, and one batch
    // element makes it 31. A field added below needs its bytes added here and in the reader's
    // minimum.
    size_t size = 2 + TextBytes(component.text) + 8 + 4 + 2 + kElementBytes * component.batch.size() + 4 + 2 +
                  kElementBytes * component.user.size() + TextBytes(component.wordRule1) +
                  TextBytes(component.wordRule2);
    for (const SearchFilterEntryView &entry : component.filters) size += kFilterEntryFixedBytes + TextBytes(entry.text);
    if (context.scoreUnfiltered) size += TextBytes(component.unfiltered) + 2;

    FixedByteWriter writer(nullptr, 0);
    const StatusCode status = Reserve(buffer, size, writer);
    if (status != KT_OK) return status;
    writer.PutU16(static_cast<uint16_t>(component.filters.size()));
    for (const SearchFilterEntryView &entry : component.filters) {
        writer.PutU16(entry.start);
        writer.PutU16(entry.inputPosition);
        writer.PutU16(entry.length);
        writer.PutCString(entry.text);
    }
    writer.PutCString(component.text);
    writer.PutU16(component.tokenNumber);
    writer.PutU16(component.inputLine);
    writer.PutU16(component.postcodeState);
    writer.PutU16(component.postcodeFlag);
    writer.PutU32(component.batchPattern);
    PutElements(writer, component.batch);
    writer.PutU32(component.userPattern);
    PutElements(writer, component.user);
    writer.PutCString(component.wordRule1);
    writer.PutCString(component.wordRule2);
    // Must follow the same flag as the size above and as ReadComponent. If the two sides
    // disagreed, the reader would take these bytes for the start of the next component or of the
    // trailer.
    if (context.scoreUnfiltered) {
        writer.PutCString(component.unfiltered);
        writer.PutU16(component.unfilteredValue);
    }
    return Commit(buffer, writer);
}

StatusCode EncodeSearchTrailer(SendBuffer &buffer, const SearchTrailer &trailer, const SearchContext &context) {
    FixedByteWriter writer(nullptr, 0);
    // The size is 24 + 2 = 26 bytes, or 28 with the FRX flag; the condition has to match the one
    // on the write below.
    const StatusCode status = Reserve(buffer, kTrailerMaskBytes + 2 + (context.frx ? 2 : 0), writer);
    if (status != KT_OK) return status;
    for (uint32_t mask : trailer.masks) writer.PutU32(mask);
    writer.PutU16(trailer.poBoxMask);
    if (context.frx) writer.PutU16(trailer.frxFlag);
    return Commit(buffer, writer);
}

StatusCode EncodeSearchExtras(SendBuffer &buffer, std::span<const std::string_view> extras) {
    if (extras.size() > UINT16_MAX) return Refuse("VRC: Too many extra strings for the search request");
    // Starts at 2 for the count field, which is written even when there are no extras, because
    // ReadBody expects it in every body.
    size_t size = 2;
    for (std::string_view text : extras) size += TextBytes(text);
    FixedByteWriter writer(nullptr, 0);
    const StatusCode status = Reserve(buffer, size, writer);
    if (status != KT_OK) return status;
    writer.PutU16(static_cast<uint16_t>(extras.size()));
    for (std::string_view text : extras) writer.PutCString(text);
    return Commit(buffer, writer);
}

// Writes no line count: the span's fixed extent makes the caller supply exactly kSearchUsaLines
// texts, and the reader relies on that number. Empty lines still take their NUL.
StatusCode EncodeSearchUsaBlock(SendBuffer &buffer, std::span<const std::string_view, kSearchUsaLines> lines,
                                uint16_t matchToDTSWanted) {
    size_t size = 2;
    for (std::string_view text : lines) size += TextBytes(text);
    FixedByteWriter writer(nullptr, 0);
    const StatusCode status = Reserve(buffer, size, writer);
    if (status != KT_OK) return status;
    for (std::string_view text : lines) writer.PutCString(text);
    writer.PutU16(matchToDTSWanted);
    return Commit(buffer, writer);
}

StatusCode EncodeMatchToDTS(SendBuffer &buffer, std::string_view zip, std::string_view addOn) {
    FixedByteWriter writer(nullptr, 0);
    const StatusCode status = Reserve(buffer, TextBytes(zip) + TextBytes(addOn), writer);
    if (status != KT_OK) return status;
    writer.PutCString(zip);
    writer.PutCString(addOn);
    return Commit(buffer, writer);
}

// ---- Reader -----------------------------------------------------------------

namespace {

bool ReadElements(ByteReader &reader, std::vector<OLT> &elements) {
    const uint16_t count = reader.GetU16();
    // Besides the fixed limit, the count must fit the bytes left: with 20 bytes remaining at most
    // 3 elements pass, since 20 / 6 is 3. Dividing the remainder avoids a multiplication, and
    // testing before resize keeps a false count from causing an allocation.
    if (!reader.Ok() || count > kSearchMaxElements || count > reader.Remaining() / kElementBytes) return false;
    elements.resize(count);
    for (OLT &element : elements) {
        element.wObjectCode = reader.GetU16();
        element.wLevel = reader.GetU16();
        element.wTag = reader.GetU16();
    }
    return reader.Ok();
}

bool ReadText(ByteReader &reader, std::string &text) {
    const std::string_view view = reader.GetCString();
    // Copies the bytes out of the input, so the record does not depend on the body after decoding;
    // assign can reuse the string's capacity.
    text.assign(view);
    return reader.Ok();
}

bool ReadComponent(ByteReader &reader, const SearchContext &context, SearchComponent &component) {
    const uint16_t filterCount = reader.GetU16();
    // Each entry takes at least 7 bytes, its three numbers and a NUL, so 70 remaining bytes admit
    // at most 10 entries.
    if (!reader.Ok() || filterCount > reader.Remaining() / kFilterEntryMinBytes) return false;
    component.filters.resize(filterCount);
    for (SearchFilterEntry &entry : component.filters) {
        entry.start = reader.GetU16();
        entry.inputPosition = reader.GetU16();
        entry.length = reader.GetU16();
        if (!ReadText(reader, entry.text)) return false;
    }
    if (!ReadText(reader, component.text)) return false;
    component.tokenNumber = reader.GetU16();
    component.inputLine = reader.GetU16();
    component.postcodeState = reader.GetU16();
    component.postcodeFlag = reader.GetU16();
    component.batchPattern = reader.GetU32();
    if (!ReadElements(reader, component.batch)) return false;
    component.userPattern = reader.GetU32();
    if (!ReadElements(reader, component.user)) return false;
    if (!ReadText(reader, component.wordRule1) || !ReadText(reader, component.wordRule2)) return false;
    if (context.scoreUnfiltered) {
        if (!ReadText(reader, component.unfiltered)) return false;
        component.unfilteredValue = reader.GetU16();
    } else {
        // A reused record may still hold these from an earlier body read with ScoreUnfiltered, so
        // they are reset when the body has no such fields.
        component.unfiltered.clear();
        component.unfilteredValue = 0;
    }
    return reader.Ok();
}

bool ReadBody(ByteReader &reader, const SearchContext &context, SearchRecord &record) {
    SearchHeader &header = record.header;
    header.addressCount = reader.GetU32();
    header.nameCount = reader.GetU32();
    header.timeLimit = reader.GetU32();
    header.maxMatches = reader.GetU32();
    header.flatten = reader.GetU16();
    if (!reader.Ok()) return false;

    // Adds in 64 bits because two u32 counts can overflow 32: 0xFFFFFFFF + 1 would wrap to 0, but
    // here stays 4294967296 and fails the size test.
    const uint64_t components = uint64_t{header.addressCount} + header.nameCount;
    const size_t componentMin = kComponentMinBytes + (context.scoreUnfiltered ? kComponentUnfilteredMinBytes : 0);
    // The quotient is the most components the rest of the body could hold, so the resize below is
    // bounded by the input. 100 bytes allow 4 at 25 bytes each, but only 3 at 28.
    if (components == 0 || components > reader.Remaining() / componentMin) return false;
    record.components.resize(static_cast<size_t>(components));
    for (SearchComponent &component : record.components) {
        if (!ReadComponent(reader, context, component)) return false;
    }

    for (uint32_t &mask : record.trailer.masks) mask = reader.GetU32();
    record.trailer.poBoxMask = reader.GetU16();
    if (context.frx) record.trailer.frxFlag = reader.GetU16();

    const uint16_t extraCount = reader.GetU16();
    // One byte per text is the least possible, the NUL alone, so the bytes left are themselves the
    // upper limit.
    if (!reader.Ok() || extraCount > reader.Remaining()) return false;
    record.extras.resize(extraCount);
    for (std::string &text : record.extras) {
        if (!ReadText(reader, text)) return false;
    }

    if (context.usaCertified) {
        for (std::string &text : record.usaLines) {
            if (!ReadText(reader, text)) return false;
        }
        record.matchToDTSWanted = reader.GetU16();
    } else {
        for (std::string &text : record.usaLines) text.clear();
        record.matchToDTSWanted = 0;
    }
    // Leftover bytes count as failure too, which catches a body written with optional parts that
    // this context does not expect.
    return reader.Ok() && reader.AtEnd();
}

}  // namespace

bool DecodeSearchBody(const uint8_t *data, size_t size, const SearchContext &context, SearchRecord &record) {
    // Every field of a body that reads whole is written, the components,
    // filters, element lists, extras and texts into the storage the record
    // already has, so that a record decoded into again and again (the
    // engine keeps one for its searches) allocates only to grow; what a
    // body cut short leaves is cleared.
    record.header = SearchHeader{};
    // Needed for the FRX flag: ReadBody leaves it alone when the context has no frx, and an
    // earlier body's value would otherwise survive.
    record.trailer = SearchTrailer{};
    ByteReader reader(data, size);
    if (ReadBody(reader, context, record)) return true;
    record = SearchRecord{};
    return false;
}

// Unlike DecodeSearchBody, a false return can leave texts already read in the record, so its
// fields count only after true. ZIP 12345 with add-on 6789 is a body of 6 + 5 = 11 bytes.
bool DecodeMatchToDTSBody(const uint8_t *data, size_t size, MatchToDTSRecord &record) {
    record = MatchToDTSRecord{};
    ByteReader reader(data, size);
    return ReadText(reader, record.zip) && ReadText(reader, record.addOn) && reader.AtEnd();
}

// The header counts are taken from record.header, not from the number of components, so the two
// must agree for the result to decode again. The first failing part stops the work, but parts
// appended before it stay in the buffer.
StatusCode EncodeSearchRecord(SendBuffer &buffer, const SearchRecord &record, const SearchContext &context) {
    StatusCode status = EncodeSearchHeader(buffer, record.header);
    std::vector<SearchFilterEntryView> filters;
    for (size_t i = 0; status == KT_OK && i < record.components.size(); ++i) {
        const SearchComponent &from = record.components[i];
        // The vector is kept across components to reuse its storage. The view is set only after
        // the last push_back, since growth would move the entries it points to.
        filters.clear();
        for (const SearchFilterEntry &entry : from.filters)
            filters.push_back({entry.start, entry.inputPosition, entry.length, entry.text});
        SearchComponentView view;
        view.filters = filters;
        view.text = from.text;
        view.tokenNumber = from.tokenNumber;
        view.inputLine = from.inputLine;
        view.postcodeState = from.postcodeState;
        view.postcodeFlag = from.postcodeFlag;
        view.batchPattern = from.batchPattern;
        view.batch = from.batch;
        view.userPattern = from.userPattern;
        view.user = from.user;
        view.wordRule1 = from.wordRule1;
        view.wordRule2 = from.wordRule2;
        view.unfiltered = from.unfiltered;
        view.unfilteredValue = from.unfilteredValue;
        status = EncodeSearchComponent(buffer, view, context);
    }
    if (status == KT_OK) status = EncodeSearchTrailer(buffer, record.trailer, context);
    if (status == KT_OK) {
        std::vector<std::string_view> extras(record.extras.begin(), record.extras.end());
        status = EncodeSearchExtras(buffer, extras);
    }
    if (status == KT_OK && context.usaCertified) {
        std::array<std::string_view, kSearchUsaLines> lines;
        for (size_t i = 0; i < kSearchUsaLines; ++i) lines[i] = record.usaLines[i];
        status = EncodeSearchUsaBlock(buffer, lines, record.matchToDTSWanted);
    }
    return status;
}

}  // namespace kt::vrc
