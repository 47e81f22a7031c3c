// Texts of entries that the formatting engine does not give: the
// unmatched-text format, dummy entries, entries whose formatted text is
// empty, and the postcode-recode mark.
#include <cstring>
#include <string>

#include "capture/format/uf_format.h"
#include "capture/format/uf_format_parts.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/uf_session_hooks.h"
#include "kt_resource.h"

namespace kt::capture {

namespace {

constexpr uint32_t kTextNoSearch = 2;   // "UFText": a dummy entry without search text
constexpr uint32_t kTextNoStreet = 14;  // "UFText": an unnamed street
// One less than the buffer size, so a text of this length still fits with its terminator.
constexpr size_t kTextMaxChars = kFormatTextSize - 1;
// Both directives are kept without their leading '#', since they are compared with what follows
// it; the scan therefore steps on by 1 plus their size.
constexpr std::string_view kTextPicklistDirective = "PICKLIST#";
constexpr std::string_view kTextUnmatchedDirective = "UNMATCHED#";

// A null text counts as unmarked. PostcodeRecoded passes over tags that begin with either byte.
bool TextIsMarked(const char *text) { return text != nullptr && (text[0] == '\x05' || text[0] == '\x0b'); }

}  // namespace

// Works in one pass from left to right and never rescans inserted text, so a '#' inside previous
// or unmatched stays as it is. For example, "#PICKLIST# (#UNMATCHED#)" with "High St" and "foo"
// gives "High St (foo)".
std::string ApplyUnmatchedFormat(std::string_view format, std::string_view previous, std::string_view unmatched) {
    if (format.empty() || unmatched.empty()) return std::string(previous.substr(0, kTextMaxChars));
    std::string out;
    auto append = [&out](std::string_view text) {
        // The subtraction cannot wrap: the loop adds only while out is below the limit, and each
        // turn adds either one character or a text cut to the room left.
        out.append(text.substr(0, kTextMaxChars - out.size()));
    };
    size_t i = 0;
    while (i < format.size() && out.size() < kTextMaxChars) {
        if (format[i] != '#') {
            out.push_back(format[i++]);
            continue;
        }
        // For a '#' at the very end i + 1 equals the size, for which substr gives an empty view;
        // the '#' then falls through to the last branch.
        const std::string_view rest = format.substr(i + 1);
        if (rest.starts_with(kTextPicklistDirective)) {
            append(previous);
            i += 1 + kTextPicklistDirective.size();
        } else if (rest.starts_with(kTextUnmatchedDirective)) {
            append(unmatched);
            i += 1 + kTextUnmatchedDirective.size();
        } else if (rest.starts_with('#')) {
            out.push_back('#');
            i += 2;
        } else {
            ++i;  // a lone '#' is dropped
        }
    }
    return out;
}

// Ends the buffer with a terminator whenever there is room for one; a null text gives an empty
// string. With size 4, "abcdef" leaves "abc".
void FormatCopyCut(char *buffer, uint64_t size, const char *text) {
    if (buffer == nullptr || size == 0) return;
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    const size_t n = length < size - 1 ? length : static_cast<size_t>(size - 1);
    if (n > 0) std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

// Builds the text in a local buffer from the current list's search text, or a resource text when
// there is none, adds the postcode of the entry's data if it has one, and copies the result into
// the entry.
void CreateDummyPicklistText(UFInstance *session, PicklistItem *entry) {
    char text[kFormatTextSize] = "";
    const Picklist *list = session->ptCurrent;
    if (list != nullptr && list->sSearch[0] != '\0') {
        FormatCopyCut(text, sizeof text, list->sSearch);
    } else {
        _ResStringX(UFTextModule(), kTextNoSearch, text, sizeof text);
    }
    uint32_t object = 0, level = 0, tag = 0;
    // The three indexes may be used only after FindDataItem has succeeded.
    if (entry->ptData != nullptr && FindDataItem(entry->ptData, KT_OBJ_POSTCODE, 0, 0, &object, &level, &tag)) {
        const char *postcode = entry->ptData->pptObj[object]->pptLevel[level]->ptTag[tag].sTagData;
        // Joined outside the buffer because the two parts together may be longer than it;
        // FormatCopyCut then cuts the result to fit.
        std::string joined = text;
        joined.push_back((session->dwSearchFlags & KT_UF_SEARCH_NO_TAB) != 0 ? ' ' : '\t');
        joined.append(postcode != nullptr ? postcode : "");
        FormatCopyCut(text, sizeof text, joined.c_str());
    }
    // Done after the join, so that the postcode is covered as well as the search text.
    for (char &c : text)
        if (c == '\x11') c = ' ';
    FormatCopyCut(entry->sPicklist, sizeof entry->sPicklist, text);
}

// Takes the text of the level with the highest dwPos that has one. Levels at positions 3, 5 and 4
// with texts A, B and C give B.
void TextFromData(PicklistItem *entry) {
    const LLD *lld = entry->ptData;
    const char *candidate = nullptr;
    bool unnamedStreet = false;
    bool nullObject = false;
    uint64_t highest = 0;
    for (uint32_t o = 0; lld != nullptr && o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr) continue;
        if (object->wObjectCode == KT_OBJ_NULL) nullObject = true;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            // Only a position above all earlier ones counts, and since highest starts at 0, a
            // level with dwPos 0 is never taken.
            if (level->dwPos <= highest) {
                unnamedStreet = false;
                continue;
            }
            highest = level->dwPos;
            const char *first = nullptr;
            for (uint32_t t = 0; t < level->wTagCount && first == nullptr; ++t) {
                const char *tagText = level->ptTag[t].sTagData;
                if (tagText != nullptr && tagText[0] != '\0') first = tagText;
            }
            if (first != nullptr) {
                // A level without text that is no street leaves the earlier candidate standing,
                // although highest has already moved up to its position.
                candidate = first;
            } else if (object->wObjectCode == KT_OBJ_STREET) {
                unnamedStreet = true;
                candidate = nullptr;
            }
        }
    }
    // One KT_OBJ_NULL object anywhere in the data is enough to suppress the unnamed-street text
    // and its flag.
    if (unnamedStreet && !nullObject) {
        _ResStringX(UFTextModule(), kTextNoStreet, entry->sPicklist, sizeof entry->sPicklist);
        entry->dwFlags |= KT_UF_ITEM_NO_STREET;
        return;
    }
    entry->sPicklist[0] = '\0';
    if (candidate != nullptr) CopyItem(entry->sPicklist, candidate, sizeof entry->sPicklist - 1);
}

// Answers whether the entry should get the recode mark. A mark already on the way to the current
// list rules it out; otherwise one unmarked postcode tag that shows an alias match or the merged
// postcode is enough.
bool PostcodeRecoded(const UFInstance *session, const LLD *lld) {
    // An initial record stepped through whose entry is marked already.
    for (const InitialPicklist &record : session->atInitialPicklist) {
        // The records are read as a filled run from the front: the first one that is empty, or has
        // no valid step-in offset, ends the check.
        if (record.dwCount == 0 || record.ptEntries == nullptr) break;
        const int32_t offset = record.iStepInOffset;
        if (offset < 0 || static_cast<uint64_t>(offset) >= record.dwCount) break;
        if ((record.ptEntries[offset].dwFlags & KT_UF_ITEM_POSTCODE_RECODE) != 0) return false;
    }
    const Picklist *current = session->ptCurrent;
    // Climbs from the current list through the entry it was stepped into from to the list holding
    // that entry, until a list has no such entry.
    for (const Picklist *list = current; list != nullptr && list->ptStepFrom != nullptr;
         list = list->ptStepFrom->ptHead) {
        if ((list->ptStepFrom->dwFlags & KT_UF_ITEM_POSTCODE_RECODE) != 0) return false;
    }
    const LLDObject *postcode = lld != nullptr ? FindObjectType(lld, KT_OBJ_POSTCODE) : nullptr;
    if (postcode == nullptr) return false;
    // At the top level there is no merged postcode; the empty string then switches off the search
    // for it below.
    const char *merged = current != nullptr && current->ptStepFrom != nullptr
                             ? current->ptStepFrom->sMergedPostcodeExactMatch
                             : "";
    const std::string mergedMark = std::string("\x05") + merged;
    for (uint32_t l = 0; l < postcode->wLevelCount; ++l) {
        const LLDLevel *level = postcode->pptLevel[l];
        if (level == nullptr) continue;
        for (uint32_t t = 0; t < level->wTagCount; ++t) {
            const LLDTag &tag = level->ptTag[t];
            const char *text = tag.sTagData;
            if (text == nullptr || text[0] == '\0' || TextIsMarked(text)) continue;
            if (tag.wMatchNum > 0xfffe) {
                // The search starts at the second character, which exists because empty texts were
                // skipped. With merged "X1" it looks for byte 5 followed by "X1".
                if (merged[0] != '\0' && std::strstr(text + 1, mergedMark.c_str()) != nullptr) return true;
            } else {
                int isPublic = 0, isPrivate = 0;
                PublicOrPrivateAliasMatch(&tag, &isPublic, &isPrivate);
                if (isPublic != 0 || isPrivate != 0) return true;
            }
        }
    }
    return false;
}

}  // namespace kt::capture
