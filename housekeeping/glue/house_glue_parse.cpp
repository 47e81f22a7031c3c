// The request bodies of the housekeeping messages parsed into their fields:
// pure functions of the body bytes, each reading through the bounded
// request reader.
// kt-build: own-unit

#include "housekeeping/glue/house_glue.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_status_comms.h"

namespace kt::house::glue {

namespace {

// The least length accepted: the options start at byte 4 and take four bytes, 4 + 4 = 8.
constexpr size_t kDataSetInfoBody = 8;
constexpr size_t kDataIdOffset = 0;
constexpr size_t kDataIdLength = 3;
// Byte 3, between the id and the options, is not read.
constexpr size_t kDataSetInfoOptions = 4;
constexpr size_t kValueWidth = 256;
constexpr size_t kCacheKeyBytes = 4;
// Longer ids are cut to this many characters by SplitDataIdList, not refused.
constexpr size_t kBulkIdLength = 15;

// How the texts of a request are taken: cut to their fields (a read), or
// refused when they do not fit (a write, which must not store a cut text).
enum class Fit { kCut, kWhole };

StatusCode ReadText(GlueRequestReader &reader, Fit fit, char *out, size_t width) {
    return fit == Fit::kCut ? reader.Text(out, width) : reader.WholeText(out, width);
}

// Reads the part that the read and write requests share, in the order it is sent. The texts vary
// in length, so a field's position is known only once those before it are read; reordering these
// lines changes the message format.
StatusCode ReadKeyFields(GlueRequestReader &reader, Fit fit, ReadIniFields *fields) {
    // Each field is read only after the one before it succeeded.
    StatusCode status = ReadText(reader, fit, fields->sFileName, sizeof fields->sFileName);
    if (status == KT_OK) status = ReadText(reader, fit, fields->sSection, sizeof fields->sSection);
    if (status == KT_OK) status = ReadText(reader, fit, fields->sKeyPrefix, sizeof fields->sKeyPrefix);
    if (status == KT_OK) status = ReadText(reader, fit, fields->sKey, sizeof fields->sKey);
    if (status == KT_OK) status = reader.U32(&fields->dwOptions);
    return status;
}

}  // namespace

// The fields are reset before reading, so a failure midway leaves the ones not reached in their
// initial state.
StatusCode ParseReadIni(const uint8_t *body, size_t length, ReadIniFields *fields) {
    *fields = ReadIniFields{};
    GlueRequestReader reader(body, length);
    return ReadKeyFields(reader, Fit::kCut, fields);
}

StatusCode ParseMatchFiles(const uint8_t *body, size_t length, MatchFilesFields *fields) {
    *fields = MatchFilesFields{};
    GlueRequestReader reader(body, length);
    StatusCode status = reader.Text(fields->sSpec, sizeof fields->sSpec);
    if (status == KT_OK) status = reader.U32(&fields->dwFlags);
    return status;
}

StatusCode ParseCountryList(const uint8_t *body, size_t length, CountryListFields *fields) {
    *fields = CountryListFields{};
    // The length is judged before any text is read, so a short text followed by too many bytes is
    // refused too.
    if (length > kCountryListBodyMax) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "country list body too long");
    // The text is not read by the engine: an empty body stands for an
    // empty text.
    if (length == 0) return KT_OK;
    GlueRequestReader reader(body, length);
    return reader.Text(fields->sText, sizeof fields->sText);
}

StatusCode ParseIsCountryValid(const uint8_t *body, size_t length, IsCountryValidFields *fields) {
    *fields = IsCountryValidFields{};
    GlueRequestReader reader(body, length);
    StatusCode status = reader.Text(fields->sFileName, sizeof fields->sFileName);
    if (status == KT_OK) status = reader.U32(&fields->dwOptions);
    return status;
}

// Reads the key fields, a u16 count and then that many texts. On failure, values may already hold
// the entries read before the bad one, so a caller must go by the status.
StatusCode ParseWriteIni(const uint8_t *body, size_t length, WriteIniFields *fields) {
    fields->tKey = ReadIniFields{};
    fields->values.clear();
    GlueRequestReader reader(body, length);
    StatusCode status = ReadKeyFields(reader, Fit::kWhole, &fields->tKey);
    uint16_t count = 0;
    if (status == KT_OK) status = reader.U16(&count);
    // This one test covers the key fields and the count, since each read is skipped once status
    // holds a failure.
    if (status != KT_OK) return status;
    // Each value takes at least its NUL.
    if (count > reader.Remaining()) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "value count larger than its body");
    fields->values.reserve(count);
    char value[kValueWidth];
    for (uint16_t i = 0; i < count; ++i) {
        status = reader.WholeText(value, sizeof value);
        if (status != KT_OK) return status;
        fields->values.emplace_back(value);
    }
    return KT_OK;
}

StatusCode ParseDataSetInfo(const uint8_t *body, size_t length, DataSetInfoFields *fields) {
    *fields = DataSetInfoFields{};
    // Needed before the direct indexing below, and before the subtraction for the options, which
    // would wrap for a length under 4.
    if (body == nullptr || length < kDataSetInfoBody) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "data set body cut short");
    // The data id field is fixed: at most three characters before a NUL,
    // whatever follows them.
    size_t i = 0;
    // The bytes "GB", NUL, "R" give "GB", and "GBRX" gives "GBR".
    while (i < kDataIdLength && body[kDataIdOffset + i] != 0) {
        fields->sDataId[i] = static_cast<char>(body[kDataIdOffset + i]);
        ++i;
    }
    // The index is at most 3 here, so sDataId must have room for four characters.
    fields->sDataId[i] = '\0';
    // The options are read from their fixed offset, however short the id was; bytes after the
    // eighth are ignored.
    GlueRequestReader options(body + kDataSetInfoOptions, length - kDataSetInfoOptions);
    return options.U32(&fields->dwOptions);
}

// Reads the options, a u16 count, that many u32 keys and, if the options ask for it, a data set
// name.
StatusCode ParseReadIniEnv(const uint8_t *body, size_t length, ReadIniEnvFields *fields) {
    fields->dwOptions = 0;
    fields->keys.clear();
    fields->sDataSet[0] = '\0';
    GlueRequestReader reader(body, length);
    uint16_t count = 0;
    StatusCode status = reader.U32(&fields->dwOptions);
    if (status == KT_OK) status = reader.U16(&count);
    if (status != KT_OK) return status;
    // Makes sure all keys are present before the resize: a count of 3 needs 12 bytes, so 11 left
    // is refused. The product is formed in size_t, where even 65535 keys fit.
    if (static_cast<size_t>(count) * kCacheKeyBytes > reader.Remaining()) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "key count past the body");
    fields->keys.resize(count);
    // The check above guarantees four bytes for each key, which is why these statuses are not
    // tested.
    for (uint16_t i = 0; i < count; ++i) reader.U32(&fields->keys[i]);
    // Without the option sDataSet stays empty, and bytes after the keys are not looked at.
    if ((fields->dwOptions & KT_HOUSE_OPT_DATA_FILE) != 0) {
        status = reader.Text(fields->sDataSet, sizeof fields->sDataSet);
    }
    return status;
}

// Reads pairs of name and text until the body ends or a closing name appears; whatever follows
// that name is ignored.
StatusCode ParseWriteIniEnv(const uint8_t *body, size_t length, WriteIniEnvFields *fields) {
    fields->sections.clear();
    GlueRequestReader reader(body, length);
    while (!reader.AtEnd()) {
        IniEnvSection section{};
        StatusCode status = reader.Text(section.sName, sizeof section.sName);
        if (status != KT_OK) return status;
        // A name beginning with '=' ends the list.
        if (section.sName[0] == '=') break;
        status = reader.Text(&section.text);
        if (status != KT_OK) return status;
        // Added only once both name and text were read, so a failure never leaves half a section
        // in the list.
        fields->sections.push_back(section);
    }
    return KT_OK;
}

// Only the length is judged; the body pointer is not touched.
StatusCode ParseReleaseIniEnv(const uint8_t *body, size_t length) {
    return length > kReleaseIniEnvBodyMax ? kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "release body too long") : KT_OK;
}

StatusCode ParseBulkInfo(const uint8_t *body, size_t length, BulkInfoFields *fields) {
    *fields = BulkInfoFields{};
    GlueRequestReader reader(body, length);
    StatusCode status = reader.Text(fields->sList, sizeof fields->sList);
    if (status == KT_OK) status = reader.U32(&fields->dwOptions);
    return status;
}

// Splits at commas, keeping order and duplicates. "GBR,,USA" gives "GBR", skips the empty piece
// and then gives "USA"; an empty list gives no ids.
kt::Vector<kt::String> SplitDataIdList(std::string_view list) {
    kt::Vector<kt::String> ids;
    while (true) {
        const size_t comma = list.find(',');
        // With no comma left, find gives npos and substr takes the whole rest, so the last id
        // needs no case of its own.
        const std::string_view piece = list.substr(0, comma);
        if (!piece.empty()) ids.emplace_back(piece.substr(0, kBulkIdLength));
        if (comma == std::string_view::npos) break;
        // A trailing comma leaves an empty list here; the next pass adds nothing and ends the
        // loop.
        list.remove_prefix(comma + 1);
    }
    return ids;
}

// Runs the parser that belongs to a message id and gives back only its status; the parsed fields
// are local and dropped on return. A new message needs its case here, or it is answered as not
// served.
StatusCode ParseGlueRequest(uint32_t id, const uint8_t *body, size_t length) {
    switch (id) {
    case kMsgReadIni: {
        ReadIniFields fields;
        return ParseReadIni(body, length, &fields);
    }
    case kMsgMatchFiles: {
        MatchFilesFields fields;
        return ParseMatchFiles(body, length, &fields);
    }
    case kMsgCountryList: {
        CountryListFields fields;
        return ParseCountryList(body, length, &fields);
    }
    case kMsgIsCountryValid: {
        IsCountryValidFields fields;
        return ParseIsCountryValid(body, length, &fields);
    }
    case kMsgWriteIni: {
        WriteIniFields fields;
        return ParseWriteIni(body, length, &fields);
    }
    case kMsgDataSetInfo:
    // Both ids share one body layout.
    case kMsgDataSetInfoA: {
        DataSetInfoFields fields;
        return ParseDataSetInfo(body, length, &fields);
    }
    case kMsgReadIniEnv: {
        ReadIniEnvFields fields;
        return ParseReadIniEnv(body, length, &fields);
    }
    case kMsgWriteIniEnv: {
        WriteIniEnvFields fields;
        return ParseWriteIniEnv(body, length, &fields);
    }
    case kMsgReleaseIniEnv: return ParseReleaseIniEnv(body, length);
    case kMsgDataSetBulkInfo: {
        BulkInfoFields fields;
        const StatusCode status = ParseBulkInfo(body, length, &fields);
        // Split only after a successful parse; the ids are dropped, as the split has no status to
        // add.
        if (status == KT_OK) SplitDataIdList(fields.sList);
        return status;
    }
    case kMsgForceServerIOReset: return KT_OK;  // the body is not read
    // An unknown id is told apart from a malformed body, which the checks above report as
    // KT_ERR_COMMS_BAD_VALUE.
    default: return KT_ERR_COMMS_NOT_SERVED;
    }
}

}  // namespace kt::house::glue
