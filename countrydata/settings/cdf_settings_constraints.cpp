// The packed row arrays of the verification settings: item constraints
// ("element:digit:number:digit", certified and non-certified) and mistake
// checks ("element:digit:number"). The verification client hands the rows
// to the engine as they are.
#include <cstddef>
#include <cstring>

#include "countrydata/settings/cdf_settings_load.h"
#include "countrydata/settings/cdf_settings_read.h"
#include "countrydata/model/cdf_specifier.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// The rows go to the engine as raw bytes, so the build pins their layout: after the four element
// bytes come one digit byte at 4, the number at 5 to 8 and the second digit at 9. A field added,
// widened or moved has to fail here rather than shift what the engine reads.
static_assert(sizeof(KTCDFItemConstraint) == 10 && offsetof(KTCDFItemConstraint, byEditDistance) == 4 &&
              offsetof(KTCDFItemConstraint, abyFlags) == 5 && offsetof(KTCDFItemConstraint, byCeiling) == 9);
static_assert(sizeof(KTCDFMistakeCheck) == 9 && offsetof(KTCDFMistakeCheck, byDigit) == 4 &&
              offsetof(KTCDFMistakeCheck, abyNumber) == 5);

constexpr size_t kSettingsRowFieldSize = 12;  // at most 11 characters a field
constexpr size_t kSettingsMaxRowFields = 4;

// The ':' fields of a line, each cut to 11 characters; count says how many
// the line has (up to kSettingsMaxRowFields).
struct SettingsRowFields {
    char text[kSettingsMaxRowFields][kSettingsRowFieldSize] = {};
    size_t count = 0;
};

SettingsRowFields SplitSettingsRowFields(const char *line) {
    SettingsRowFields fields;
    // KTStrCpyDelim hands back the place after the ':' or null once the text is used up, so the
    // last field is still copied and counted before the loop ends. "a:1:20" gives count 3. The
    // walk stops after four fields, so anything behind a fourth ':' is dropped unseen.
    for (const char *p = line; p != nullptr && fields.count < kSettingsMaxRowFields; ++fields.count) {
        p = KTStrCpyDelim(fields.text[fields.count], p, kSettingsRowFieldSize, ':');
    }
    return fields;
}

// Bytes 0-3 of a row: object, level, item and sub-item as low bytes (0xff
// where the specifier gives none).
template <typename Row>
void PutElementBytes(const char *specifier, Row *row) {
    uint32_t object = kNone, level = kNone, item = kNone, sub = kNone;
    ParseSpecifier(specifier, &object, &level, &item, &sub, nullptr);
    row->byObject = static_cast<uint8_t>(object & 0xFF);
    row->byLevel = static_cast<uint8_t>(level & 0xFF);
    row->byItem = static_cast<uint8_t>(item & 0xFF);
    row->bySubItem = static_cast<uint8_t>(sub & 0xFF);
}

// Looks at the first character alone: "7" gives 7, and "12" gives 1.
uint8_t SettingsDigitByte(const char *field) { return static_cast<uint8_t>(field[0] - '0'); }

void PutNumberBytes(const char *field, uint8_t *bytes) {
    const auto value = static_cast<uint32_t>(KTStrVal(field, nullptr));
    // Stores the number lowest byte first, whatever the machine's own byte order: 300 (0x12C)
    // becomes 2C 01 00 00. Writing single bytes also avoids a 32-bit store at offset 5, which is
    // not aligned.
    for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Grows the array by one zeroed row; the new row, or null with -1001.
template <typename Row>
Row *AppendSettingsRow(Row **rows, uint32_t count, const char *failureText, StatusCode *status) {
    // No capacity is kept, so the array is resized for each row. The count is widened to 64 bits
    // before 1 is added, which keeps the size from wrapping at the top of the 32-bit range.
    void *grown = _ReAllocFixed(*rows, KT_ALLOC_ZERO, (static_cast<uint64_t>(count) + 1) * sizeof(Row));
    // *rows is assigned only after this test, so on failure the caller's pointer and count stay as
    // they were.
    if (grown == nullptr) {
        *status = SettingNoMemory(failureText);
        return nullptr;
    }
    *rows = static_cast<Row *>(grown);
    // The new row lies just past the counted ones. The caller raises the count once the row is
    // filled, and must not hold row pointers across calls, because growing may move the array.
    Row *row = &(*rows)[count];
    std::memset(row, 0, sizeof(Row));
    *status = KT_OK;
    return row;
}

StatusCode AddConstraintLine(KTCDFItemConstraint **rows, uint32_t *count, const char *line) {
    const SettingsRowFields fields = SplitSettingsRowFields(line);
    // Tested before the array grows, so a short line changes neither rows nor count. An empty
    // continuation line counts as one field and therefore fails here too.
    if (fields.count < 4) {
        return SettingMalformed("Item constraint line needs four fields: element:digit:number:digit");
    }
    StatusCode status = KT_OK;
    KTCDFItemConstraint *row = AppendSettingsRow(rows, *count, "Extending Batch constraints", &status);
    if (row == nullptr) return status;
    PutElementBytes(fields.text[0], row);
    row->byEditDistance = SettingsDigitByte(fields.text[1]);
    PutNumberBytes(fields.text[2], row->abyFlags);
    row->byCeiling = SettingsDigitByte(fields.text[3]);
    // Counted last, when all ten bytes are set; nothing after the append can fail, so no
    // half-filled row is ever counted.
    ++*count;
    return KT_OK;
}

// Works as AddConstraintLine does, but with three fields and no closing digit. A fourth field is
// split off and then ignored.
StatusCode AddMistakeLine(KTCDFMistakeCheck **rows, uint32_t *count, const char *line) {
    const SettingsRowFields fields = SplitSettingsRowFields(line);
    if (fields.count < 3) {
        return SettingMalformed("Mistake check line needs three fields: element:digit:number");
    }
    StatusCode status = KT_OK;
    KTCDFMistakeCheck *row = AppendSettingsRow(rows, *count, "Extending Batch address element checks", &status);
    if (row == nullptr) return status;
    PutElementBytes(fields.text[0], row);
    row->byDigit = SettingsDigitByte(fields.text[1]);
    PutNumberBytes(fields.text[2], row->abyNumber);
    ++*count;
    return KT_OK;
}

// The side picks the array and its count together, and both are passed by address so that growth
// shows on the handle at once. New rows go behind those the side already holds.
StatusCode LoadConstraintKey(CountryData *cd, HINI cdf, const char *section, const char *key, CertSide side) {
    SettingsBlock &s = cd->tSettings;
    return ForEachSettingsLine(
        cd, cdf, section, key, kSettingsLookup, kSettingsLineSize, EmptyLine::kPassOn, [&s, side](const char *text) {
            return AddConstraintLine(&s.aptItemConstraints[side], &s.adwItemConstraintCount[side], text);
        });
}

}  // namespace

StatusCode LoadItemConstraints(CountryData *cd, HINI cdf, const char *section) {
    StatusCode status = LoadConstraintKey(cd, cdf, section, "ItemConstraints", kSideCertified);
    if (status == KT_OK) status = LoadConstraintKey(cd, cdf, section, "NonCertItemConstraints", kSideNonCertified);
    return status;
}

StatusCode LoadMistakeChecks(CountryData *cd, HINI cdf, const char *section) {
    SettingsBlock &s = cd->tSettings;
    return ForEachSettingsLine(
        cd, cdf, section, "FlagMistakes", kSettingsLookup, kSettingsLineSize, EmptyLine::kPassOn,
        [&s](const char *text) { return AddMistakeLine(&s.ptMistakeChecks, &s.dwMistakeCheckCount, text); });
}

}  // namespace kt::cdf
