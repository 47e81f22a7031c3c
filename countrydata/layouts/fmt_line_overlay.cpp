// Overlay item tokens of a layout line ("SETCODE.ITEM" with an optional
// ".N" or ".I" mark): the set and item they name among the country data's
// Overlay sets, and what a usable one adds to the layout: its output
// pattern, the line's label tag, the set code and the Overlay item record.
#include <algorithm>
#include <cstring>

#include "countrydata/model/cdf_model.h"
#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "countrydata/layouts/fmt_line.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// Turns an Overlay token into set and item numbers, then into layout data. ResolveOverlayToken
// splits the token at its first two dots, brings the set part to at most six characters and
// searches the country data, without touching the layout. RecordOverlayItem takes a usable result
// and extends the layout: the line's label tag grows with each tagged set, while the set code and
// item lists skip what they already hold. An unusable result must not be passed on, since its
// numbers are not valid indexes.
constexpr size_t kSetPartSize = 16;     // at most 15 characters
constexpr size_t kItemPartSize = 64;    // at most 63 characters
constexpr size_t kSetCodeLength = 6;
constexpr uint64_t kItemKindDate = 0x1000000;
constexpr uint64_t kItemKindBarcode = 0x2000000;

struct SetCodeMapping {
    const char *from;
    const char *to;
};
// Applied before the cut to six characters: a plain cut would turn AUSGCCD into AUSGCC, while the
// mapping yields AUSGCD.
constexpr SetCodeMapping kSetCodeMappings[] = {{"AUSGCCD", "AUSGCD"}, {"AUSGHSE", "AUSGHS"}};

// The first n characters of text (up to its end) into out (size bytes).
void CopyPart(char *out, size_t size, const char *text, size_t n) {
    // The size given to KTStrCpyMax counts the terminator, so copying 6 characters takes a size of
    // 7. A part too long for out is cut to size - 1.
    const size_t length = std::min(n, std::strlen(text));
    KTStrCpyMax(out, text, std::min(length + 1, size));
}

// The text after the character 0x01 of a set description, or null.
const char *DescriptionTag(const char *description) {
    if (description == nullptr) return nullptr;
    const char *mark = std::strchr(description, '\x01');
    return mark != nullptr ? mark + 1 : nullptr;
}

// Appends an owned copy of the code unless the list already has it. The copy is made first and
// freed if the list cannot grow, so a failure leaves the list and its count unchanged.
StatusCode AddSetCode(FormatSpec *spec, const char *code) {
    const size_t length = std::strlen(code);
    for (uint32_t i = 0; i < spec->dwOverlaySetCount; ++i) {
        if (std::strncmp(spec->ppsOverlaySets[i], code, length) == 0) return KT_OK;
    }
    auto *copy = static_cast<char *>(_AllocFixed(0, length + 1));
    if (copy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Adding string to set list", 1);
    std::memcpy(copy, code, length + 1);
    const uint64_t size = sizeof(char *) * (static_cast<uint64_t>(spec->dwOverlaySetCount) + 1);
    auto *grown = static_cast<char **>(_ReAllocFixed(spec->ppsOverlaySets, 0, size));
    if (grown == nullptr) {
        KTFreeFixed(copy);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Adding to set list", 1);
    }
    spec->ppsOverlaySets = grown;
    grown[spec->dwOverlaySetCount++] = copy;
    return KT_OK;
}

// Tokens are compared without regard to case, and a repeat keeps the names stored first. The token
// includes its mark, so SET.ITEM and SET.ITEM.N get separate records.
StatusCode AddOverlayItem(FormatSpec *spec, const char *token, const char *setName, const char *itemName) {
    for (uint32_t i = 0; i < spec->dwOverlayItemCount; ++i) {
        if (_StrICmp(spec->ptOverlayItems[i].sToken, token) == 0) return KT_OK;
    }
    const uint64_t size = sizeof(FormatOverlayItem) * (static_cast<uint64_t>(spec->dwOverlayItemCount) + 1);
    auto *grown = static_cast<FormatOverlayItem *>(_ReAllocFixed(spec->ptOverlayItems, 0, size));
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Adding to Overlay configured set list", 1);
    spec->ptOverlayItems = grown;
    FormatOverlayItem &record = grown[spec->dwOverlayItemCount++];
    std::memset(&record, 0, sizeof record);
    KTStrCpyMax(record.sToken, token, sizeof record.sToken);
    KTStrCpyMax(record.sSetName, setName != nullptr ? setName : "", sizeof record.sSetName);
    KTStrCpyMax(record.sItemName, itemName != nullptr ? itemName : "", sizeof record.sItemName);
    return KT_OK;
}

}  // namespace

void OverlaySetName(const char *description, char *out, size_t size) {
    out[0] = '\0';
    if (description == nullptr) return;
    const char *mark = std::strchr(description, '\x01');
    // A description of Gas, 0x01, G gives the name Gas here and the tag G in DescriptionTag.
    // Without the character 0x01 the whole description is the name.
    CopyPart(out, size, description, mark != nullptr ? static_cast<size_t>(mark - description) : std::strlen(description));
}

void ResolveOverlayToken(const CountryData *cd, const char *token, OverlayToken *out) {
    *out = OverlayToken{};
    out->level = kNone;
    out->item = kNone;
    const char *dot = std::strchr(token, '.');
    const size_t setLength = dot != nullptr ? static_cast<size_t>(dot - token) : std::strlen(token);
    char setPart[kSetPartSize];
    CopyPart(setPart, sizeof setPart, token, setLength);
    const char *rest = dot != nullptr ? dot + 1 : "";
    const char *secondDot = std::strchr(rest, '.');
    char itemPart[kItemPartSize];
    CopyPart(itemPart, sizeof itemPart, rest, secondDot != nullptr ? static_cast<size_t>(secondDot - rest)
                                                                   : std::strlen(rest));
    // For AUSGCCD.METER.N the set part is AUSGCCD, the item part METER and the mark N; setCode
    // then becomes AUSGCD and token AUSGCD.METER.N.
    const char mark = secondDot != nullptr ? secondDot[1] : '\0';

    if (std::strlen(setPart) > kSetCodeLength) {
        for (const SetCodeMapping &m : kSetCodeMappings) {
            if (_StrICmp(setPart, m.from) == 0) KTStrCpyMax(setPart, m.to, sizeof setPart);
        }
        setPart[kSetCodeLength] = '\0';
    }
    KTStrCpyMax(out->setCode, setPart, sizeof out->setCode);
    KTStrCpyMax(out->token, setPart, sizeof out->token);
    if (dot != nullptr) KTStrCatMax(out->token, dot, sizeof out->token);

    const size_t codeLength = std::strlen(setPart);
    // A comparison over zero characters matches anything, so a token such as .METER would
    // otherwise be taken for the first set that has a code.
    if (codeLength == 0) return;
    const uint32_t setCount = KTCDF_GetLevels(const_cast<CountryData *>(cd), kOverlayObject);
    for (uint32_t s = 0; s < setCount; ++s) {
        const Level *level = FindLevel(cd, kOverlayObject, s);
        // A set is recognised by the start of its first item's code, so one without items or
        // without that code is passed over.
        if (level == nullptr || level->iItemCount <= 0 || level->ptItems[0].psOverlayCode == nullptr) continue;
        if (_StrNICmp(level->ptItems[0].psOverlayCode, setPart, codeLength) != 0) continue;
        for (int32_t i = 0; i < level->iItemCount; ++i) {
            const char *code = level->ptItems[i].psOverlayCode;
            // The set code and one separating character are skipped below, and this keeps that
            // step inside the string. With a set code of 6 characters, AUSGCD.METER is compared
            // from index 7, which is METER.
            if (code == nullptr || std::strlen(code) < codeLength + 1) continue;
            if (_StrICmp(code + codeLength + 1, itemPart) != 0) continue;
            out->usable = true;
            out->level = s;
            out->item = static_cast<uint32_t>(i);
            if (mark == 'N' || mark == 'n') out->marks = KT_FMT_ELEM_NOT_IMPUTED;
            if (mark == 'I' || mark == 'i') out->marks = KT_FMT_ELEM_IMPUTED_FLAG;
            return;
        }
        return;   // the first set whose code fits decides
    }
}

StatusCode RecordOverlayItem(LineParser *p, const OverlayToken &t, char *text, size_t textSize) {
    FormatSpec *spec = p->spec;
    const Level *level = FindLevel(spec->ptCountry, kOverlayObject, t.level);
    const Item &item = level->ptItems[t.item];
    text[0] = '\0';
    // The date kind wins if both bits are set. If the pattern key is missing or empty, text stays
    // empty and the item's extra text is used below.
    if ((item.qwAttributes & kItemKindDate) != 0) {
        FormatGetKey(spec, p->ini, p->section, "PatternDate", "", text, textSize);
    } else if ((item.qwAttributes & kItemKindBarcode) != 0) {
        FormatGetKey(spec, p->ini, p->section, "PatternBarcode", "", text, textSize);
    }
    if (text[0] == '\0' && item.psOverlayExtra != nullptr) KTStrCpyMax(text, item.psOverlayExtra, textSize);

    if (const char *tag = DescriptionTag(level->psDescription); tag != nullptr) {
        FormatLine &line = spec->ptLines[p->line];
        // Tags are appended without a check for repeats: two items of a set tagged G leave G;G; on
        // the line.
        KTStrCatMax(line.sLabelTag, tag, sizeof line.sLabelTag);
        KTStrCatMax(line.sLabelTag, ";", sizeof line.sLabelTag);
    }
    StatusCode status = AddSetCode(spec, t.setCode);
    if (status != KT_OK) return status;
    char setName[KT_FMT_OVERLAY_NAME_SIZE];
    OverlaySetName(level->psDescription, setName, sizeof setName);
    return AddOverlayItem(spec, t.token, setName, item.psName);
}

}  // namespace kt::cdf
