// The driver of the secondary-information fuzz target: lines of arbitrary
// text classified with ClassifyItems and grouped with GroupLineItems (one
// line) and GroupUnusedItems (all lines), over the sample definitions or
// over word lists taken from the input as a peer's body would give them.
// The test run replays the seed corpus through it.
//
// Input: byte 0 is the control: bit 0 the mode of GroupLineItems, bit 1
// "/" as a number terminator, bit 2 "-" as a token terminator, bit 3 lists
// from the input, bits 4-7 the characters skipped at the start of each
// line. The rest is lines separated by LF. With lists from the input, the
// lines before the first empty line are list entries ("F" and the text of
// a full-list entry, "C" and the text of a complete-list entry); at most
// 8 text lines are classified.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kt_vrh_secinfo.h"
#include "support/engine/vrh_secinfo_fixture.h"

namespace kt::test {
namespace secinfo_fuzz {

inline constexpr size_t kMaxLines = 8;

inline std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        lines.push_back(line.substr(0, std::strlen(line.c_str())));  // up to an embedded NUL
        start = end + 1;
    }
    return lines;
}

// Whether the groups of one line hold what its items allow.
inline bool GroupsSound(const SecInfoGroup *groups, uint32_t count, const SecInfoLine &line, uint32_t lineNumber) {
    if (count > line.byItemCount) return false;
    for (uint32_t n = 0; n < count; ++n) {
        const SecInfoGroup &g = groups[n];
        if (g.byKind > KT_SECINFO_GROUP_TEXT || g.byLine != static_cast<uint8_t>(lineNumber)) return false;
        if (g.byStart > g.byEnd) return false;
        if (g.byCareOf != KT_SECINFO_NONE) return false;  // nothing stores a care-of item here
    }
    return true;
}

}  // namespace secinfo_fuzz

// True when every invariant held.
inline bool DriveSecInfo(const uint8_t *data, size_t size) {
    using namespace secinfo_fuzz;
    if (size == 0) return true;
    const uint8_t control = data[0];
    const uint32_t mode = control & 1u;
    const char *numberEnds = (control & 2u) != 0 ? "/" : "";
    const char *tokenEnds = (control & 4u) != 0 ? "-" : nullptr;
    const uint32_t skip = control >> 4;
    std::vector<std::string> lines =
        SplitLines(std::string_view(reinterpret_cast<const char *>(data + 1), size - 1));

    SecInfoListsHolder lists;
    if (lists.status() != KT_OK) return false;
    size_t first = 0;
    if ((control & 8u) != 0) {
        for (; first < lines.size() && !lines[first].empty(); ++first) {
            const std::string &entry = lines[first];
            const StatusCode status =
                entry[0] == 'C' ? lists.AddComplete(entry.substr(1)) : lists.AddFull(entry.substr(1));
            if (status != KT_OK) return false;
        }
    } else if (AddSampleSecInfoDefinitions(lists) != KT_OK) {
        return false;
    }

    std::vector<SecInfoLine> records;
    for (size_t n = first; n < lines.size() && records.size() < kMaxLines; ++n) {
        const std::string &text = lines[n];
        SecInfoLine &line = records.emplace_back();
        std::memset(&line, 0, sizeof line);
        if (ClassifyItems(lists.full(), lists.complete(), numberEnds, "", tokenEnds, &line, text.c_str(), skip) !=
            KT_OK) {
            return false;
        }
        if (line.byItemCount > KT_SECINFO_LINE_ITEMS) return false;
        size_t previousEnd = std::min<size_t>(skip, text.size());
        for (uint32_t i = 0; i < line.byItemCount; ++i) {
            const SecInfoItem &item = line.atItems[i];
            if (item.byType > KT_SECINFO_ITEM_OTHER || item.byStart < previousEnd || item.byStart >= item.byEnd ||
                item.byEnd > text.size()) {
                return false;
            }
            previousEnd = item.byEnd;
        }
        SecInfoGroup groups[KT_SECINFO_LINE_ITEMS];
        uint32_t count = 0;
        GroupLineItems(mode, groups, &count, 1, static_cast<uint32_t>(records.size() - 1), line.atItems,
                       line.byItemCount);
        if (!GroupsSound(groups, count, line, static_cast<uint32_t>(records.size() - 1))) return false;
    }
    std::vector<SecInfoGroup> all(records.size() * KT_SECINFO_LINE_ITEMS + 1);
    uint32_t count = 0;
    if (GroupUnusedItems(all.data(), &count, records.data(), static_cast<uint32_t>(records.size())) !=
        records.size()) {
        return false;
    }
    return count <= records.size() * KT_SECINFO_LINE_ITEMS;
}

}  // namespace kt::test
