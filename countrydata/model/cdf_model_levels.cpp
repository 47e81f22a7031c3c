// The levels and items of objects 0 to 12 from their levels keys, the two
// ISO-code items of the country, then the Overlay sets.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "countrydata/cdf_component.h"
#include "countrydata/cdf_lookup.h"
#include "countrydata/model/cdf_model.h"
#include "countrydata/cdf_record.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_resource.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// The levels keys of objects 0 to 12.
constexpr const char *kLevelKeys[] = {"PremiseLevels", "RangeLevels",  "OrganisationLevels", "StreetLevels",
                                      "PostcodeLevels", "POBoxLevels", "PlaceLevels",        "CountryLevels",
                                      "IndexLevels",    "NullLevels",  "RootLevels",         "PersonLevels",
                                      "AncillaryData"};
constexpr size_t kKeyValueSize = 256;      // the counts: at most 255 characters
constexpr size_t kItemLineSize = 1024;     // a level's items: at most 1023 characters
constexpr size_t kItemTextSize = 256;      // one item text: at most 255 characters
constexpr size_t kSubItemNameSize = 128;   // one sub-item name: at most 127 characters

// The first such character ends the attribute prefix of an item text and begins its name. Anything
// else in front of it is consumed, whether or not it has a meaning as an attribute.
bool IsNameCharacter(char c) {
    return (gabyAsciiAttr[static_cast<unsigned char>(c)] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0 || c == '+' ||
           c == '\'';
}

StatusCode NoMemory(const char *what) { return _ErrorSignal(KT_ERR_NO_MEMORY, what, 1); }

// Splits the text at '[' into the name and the sub-items: "a]Name" gives
// the key character a, any other text a blank key and the whole text.
StatusCode StoreNameAndSubItems(Item *item, std::string_view text) {
    // "Street[a]North[b]South" gives the name Street and the sub-items a/North and b/South.
    // Without a bracket, find returns npos and substr yields the whole text.
    const size_t bracket = text.find('[');
    const std::string_view name = text.substr(0, bracket);
    // A string_view has no terminator of its own, hence the temporary string before the copy.
    item->psName = StoreText(kt::String(name).c_str());
    if (item->psName == nullptr) return NoMemory("Allocating tag text");
    if (bracket == std::string_view::npos) return KT_OK;

    kt::Vector<std::string_view> parts;
    for (size_t start = bracket + 1;;) {
        const size_t next = text.find('[', start);
        parts.push_back(text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start));
        if (next == std::string_view::npos) break;
        start = next + 1;
    }
    item->ptSubItems = static_cast<SubItem *>(_AllocFixed(KT_ALLOC_ZERO, parts.size() * sizeof(SubItem)));
    if (item->ptSubItems == nullptr) return NoMemory("Allocating tags");
    for (std::string_view part : parts) {
        SubItem &sub = item->ptSubItems[item->dwSubItemCount];
        sub.chKey = ' ';
        // The length test keeps part[1] within the text; an empty part, as after a trailing '[',
        // becomes a sub-item with blank key and empty name.
        if (part.size() >= 2 && part[1] == ']') {
            sub.chKey = part[0];
            part.remove_prefix(2);
        }
        char name[kSubItemNameSize];
        KTStrCpyMax(name, kt::String(part.substr(0, sizeof name - 1)).c_str(), sizeof name);
        sub.psName = StoreText(name);
        if (sub.psName == nullptr) return NoMemory("Allocating tag text");
        // Counted only once its name is stored, so that after a failure FreeLevel visits just the
        // completed sub-items.
        ++item->dwSubItemCount;
    }
    return KT_OK;
}

// Builds the items of one level from its line: exactly `count` comma-
// separated texts are used. The first '@' makes its item the whole-level
// item, stored after the counted items; a later '@' is an attribute
// character without meaning.
StatusCode BuildLevelItems(const CountryData *cd, const char *key, const char *line, int64_t count, Level *level) {
    // The views point into the caller's line, which must stay unchanged until the items are built.
    // Text beyond 255 characters is cut, yet the search for the next comma still passes over the
    // full text.
    kt::Vector<std::string_view> texts;
    for (std::string_view rest(line);;) {
        const size_t comma = rest.find(',');
        texts.push_back(rest.substr(0, std::min(comma, kItemTextSize - 1)));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    // Too few texts for the announced count is treated as corrupt data, while surplus texts are
    // ignored: count 2 with "A,B,C" builds A and B. An empty line still counts as one empty text.
    if (count < 0 || static_cast<uint64_t>(count) > texts.size()) {
        return kt::DataCorruptSignal(KT_ERR_CDF_SETTING_LINES, key, 1);
    }
    if (count == 0) return KT_OK;
    level->ptItems = static_cast<Item *>(_AllocFixed(KT_ALLOC_ZERO, static_cast<uint64_t>(count) * sizeof(Item)));
    if (level->ptItems == nullptr) return NoMemory("Allocating tags");

    const bool percentClearsStar = (cd->qwCreateFlags & 0x200) != 0;
    // The whole-level item is held aside because its slot, just after the last counted item, is
    // known only at the end. The array needs no extra room for it, as it is one of the count: with
    // "A,@B,C" A and C take slots 0 and 1 and B slot 2.
    Item whole{};
    uint32_t counted = 0;
    for (int64_t n = 0; n < count; ++n) {
        std::string_view text = texts[static_cast<size_t>(n)];
        // Every item after the whole-level one starts with this attribute: in "A,@B,C" it is C
        // that gets it.
        uint64_t attributes = level->bWholeLevel != 0 ? kItemAfterWhole : 0;
        bool isWhole = false;
        while (!text.empty() && !IsNameCharacter(text.front())) {
            switch (text.front()) {
            case '*': attributes |= kItemStar; break;
            case '-': attributes |= kItemDash; break;
            case '=': attributes |= kItemEquals; break;
            case '#': attributes |= kItemHash; break;
            case '!': attributes |= kItemBang; break;
            case '%':
                // Clears only a star already read, so the sequence matters: "*%Name" ends without
                // the star and "%*Name" keeps it. Without the creation flag the character has no
                // effect.
                if (percentClearsStar) attributes &= ~kItemStar;
                break;
            case '@':
                if (level->bWholeLevel == 0) isWhole = true;
                break;
            default: break;
            }
            text.remove_prefix(1);
        }
        Item *item = isWhole ? &whole : &level->ptItems[counted];
        // Attribute characters in the text of the whole-level item are dropped, since only counted
        // items have their attributes stored.
        if (isWhole) {
            level->bWholeLevel = 1;
        } else {
            item->qwAttributes = attributes;
            ++counted;
        }
        const StatusCode status = StoreNameAndSubItems(item, text);
        // Updated before the status is tested, so an item whose name or sub-items failed part way
        // is already covered by FreeLevel.
        level->iItemCount = static_cast<int32_t>(counted);
        if (status != KT_OK) {
            // The whole-level item goes to its slot, to be freed with the level.
            if (level->bWholeLevel != 0) level->ptItems[counted] = whole;
            return status;
        }
    }
    if (level->bWholeLevel != 0) level->ptItems[counted] = whole;
    return KT_OK;
}

// Reads the level lines of one object.
StatusCode LoadObjectLevels(CountryData *cd, HINI cdf, const char *section, uint32_t object) {
    const char *key = kLevelKeys[object];
    char counts[kKeyValueSize];
    if (GetCDFStr(cd, cdf, section, key, "", counts, sizeof counts, KT_CDF_LOOKUP_LANGUAGES) == 0) return KT_OK;
    const char *p = counts;
    const int64_t levels = KTStrVal(p, &p);
    for (int64_t n = 0; n < levels; ++n) {
        const int64_t items = KTStrVal(p, &p);
        char line[kItemLineSize];
        if (KTIniGetNextEx(cdf, line, sizeof line) != 1) return kt::DataCorruptSignal(KT_ERR_CDF_SETTING_LINES, key, 1);
        // The next line overwrites this one from the backslash on: "A,B,\" and "C,D" join to
        // "A,B,C,D". One such continuation is handled per level, and both parts share the buffer,
        // so a backslash at offset 1000 leaves 24 bytes for the rest.
        if (char *backslash = std::strchr(line, '\\'); backslash != nullptr) {
            const size_t room = sizeof line - static_cast<size_t>(backslash - line);
            if (KTIniGetNextEx(cdf, backslash, room) != 1) {
                return kt::DataCorruptSignal(KT_ERR_CDF_SETTING_LINES, key, 1);
            }
        }
        Level level{};
        StatusCode status = BuildLevelItems(cd, key, line, items, &level);
        if (status != KT_OK) {
            FreeLevel(&level);
            return status;
        }
        status = AppendModelLevel(cd, object, &level);
        // No FreeLevel here, because AppendModelLevel has taken the contents over or freed them
        // itself.
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Adds the three- and two-letter ISO code items to the country's first
// level, before its whole-level item.
StatusCode AddIsoCodeItems(CountryData *cd) {
    ModelBlock &model = cd->tModel;
    if (model.adwLevelCount[kCountryObject] == 0) return KT_OK;
    Level &level = model.aptLevels[kCountryObject][0];
    const uint64_t slots = static_cast<uint64_t>(level.iItemCount) + level.bWholeLevel;
    auto *items = static_cast<Item *>(_ReAllocFixed(level.ptItems, 0, (slots + 2) * sizeof(Item)));
    if (items == nullptr) return NoMemory("Allocating ISO codes");
    level.ptItems = items;
    const size_t first = static_cast<size_t>(level.iItemCount);
    // The whole-level item has to stay just behind the counted ones. With one counted item it
    // moves from slot 1 to slot 3, and the codes take slots 1 and 2. Clearing those slots next
    // removes the old copy of its pointers, which would otherwise be freed twice.
    if (level.bWholeLevel != 0) items[first + 2] = items[first];
    std::memset(&items[first], 0, 2 * sizeof(Item));
    // Raised before the names are stored, so that if one fails, FreeLevel still finds the
    // whole-level item in its new slot.
    level.iItemCount += 2;
    const uint32_t texts[2] = {kTextIso3, kTextIso2};
    const char *failures[2] = {"Allocating ISO3 code", "Allocating ISO2 code"};
    for (size_t n = 0; n < 2; ++n) {
        char name[256];
        _ResStringX(CountryDataTextModule(), texts[n], name, sizeof name);
        items[first + n].psName = StoreText(name);
        if (items[first + n].psName == nullptr) return NoMemory(failures[n]);
        items[first + n].qwAttributes = kItemEquals;
    }
    return KT_OK;
}

}  // namespace

// The text must not be null, as its length is taken first; the caller owns the copy.
char *StoreText(const char *text) { return static_cast<char *>(KTStoreFixed(text, std::strlen(text) + 1)); }

StatusCode AppendModelLevel(CountryData *cd, uint32_t object, Level *level) {
    ModelBlock &model = cd->tModel;
    const uint32_t count = model.adwLevelCount[object];
    // The array grows in steps of 8 levels.
    if (count % 8 == 0) {
        auto *grown = static_cast<Level *>(
            _ReAllocFixed(model.aptLevels[object], KT_ALLOC_ZERO, (static_cast<uint64_t>(count) + 8) * sizeof(Level)));
        if (grown == nullptr) {
            FreeLevel(level);
            return NoMemory("Allocating levels");
        }
        model.aptLevels[object] = grown;
    }
    // Copies the record with its pointers, and the caller's record is then cleared so that only
    // the array owns the items. Growing may move the array, so a pointer from FindLevel should not
    // be kept across an append.
    model.aptLevels[object][count] = *level;
    *level = Level{};
    model.adwLevelCount[object] = count + 1;
    return KT_OK;
}

// Object 13 is accepted and finds Overlay levels; object 14 has a level count but no array, and
// gives null.
const Level *FindLevel(const CountryData *cd, uint32_t object, uint32_t level) {
    if (object >= kLevelObjects || level >= cd->tModel.adwLevelCount[object]) return nullptr;
    return &cd->tModel.aptLevels[object][level];
}

// The position of a key in kLevelKeys is its object number. The ISO items need the country level
// from the loop, so they follow it, and the Overlay sets are fetched only when all of that has
// succeeded.
StatusCode LoadLevelData(CountryData *cd, HINI cdf, const char *section) {
    for (uint32_t object = 0; object < std::size(kLevelKeys); ++object) {
        const StatusCode status = LoadObjectLevels(cd, cdf, section, object);
        if (status != KT_OK) return status;
    }
    const StatusCode status = AddIsoCodeItems(cd);
    if (status != KT_OK) return status;
    return FetchOverlaySets(cd);
}

}  // namespace kt::cdf
