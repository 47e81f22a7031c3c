// The session's element catalogue: Elements counts the items of the data
// set's address model (objects 0 to 12, each level, each item), Element
// names one of them and gives its value in an address record.
#include <cstring>
#include <string>
#include <string_view>

#include "capture/records/uf_engine.h"
#include "capture/uf_session.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_lld.h"

namespace kt::capture {

namespace {

constexpr uint32_t kElementLastObject = 12;    // ancillary data
constexpr uint32_t kElementAncillaryObject = 12;
// Word marks inside address texts and what the caller is shown for them.
constexpr char kElementWordJoin = 5;   // first: " (", later: ","
constexpr char kElementWordSlash = 11;
constexpr char kElementWordSpace = 17;
// Working size of one element text.
constexpr size_t kElementTextSize = 1024;

struct ElementPosition {
    uint32_t object;
    uint32_t level;
    uint32_t item;
};

// Copies text into the caller's buffer, cut to its size.
void ElementCopyOut(char *buffer, uint32_t size, std::string_view text) {
    if (buffer == nullptr || size == 0) return;
    const size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Visits every item of the model in the order Elements counts them; the
// visitor answers true to stop.
template <typename Visit>
void ElementForEachItem(CountryData *country, Visit visit) {
    for (uint32_t object = 0; object <= kElementLastObject; ++object) {
        const uint32_t levels = KTCDF_GetLevels(country, object);
        for (uint32_t level = 0; level < levels; ++level) {
            const uint32_t items = KTCDF_GetItemCount(country, object, level);
            for (uint32_t item = 0; item < items; ++item) {
                if (visit(ElementPosition{object, level, item})) return;
            }
        }
    }
}

// The item's name, with its sub-items' names in brackets.
kt::String ElementName(CountryData *country, const ElementPosition &at) {
    char text[kElementTextSize] = "";
    KTCDF_GetItemName(country, at.object, at.level, at.item, text, sizeof text, nullptr);
    kt::String name(text);
    const uint32_t subItems = KTCDF_GetSubItemCount(country, at.object, at.level, at.item);
    for (uint32_t sub = 0; sub < subItems; ++sub) {
        text[0] = '\0';
        KTCDF_GetSubItemName(country, at.object, at.level, at.item, sub, text, sizeof text);
        name += sub == 0 ? " (" : ", ";
        name += text;
    }
    if (subItems > 0) name += ")";
    return name;
}

// The element's text in the address: range items standing for the element
// give their formatted member, the element's own object its tag text; the
// last one found wins.
kt::String ElementAddressText(CountryData *country, const LLD *address, const ElementPosition &at) {
    kt::String value;
    char text[kElementTextSize];
    for (uint32_t o = 0; o < address->wObjCount && address->pptObj != nullptr; ++o) {
        const LLDObject *object = address->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            if (object->wObjectCode == KT_OBJ_RANGE && level->ptRange != nullptr) {
                for (const RangeItem *item = &level->ptRange->tFirst; item != nullptr; item = item->ptNext) {
                    if (item->wObjType != at.object || item->wLevelNum != at.level || item->wTagNumber != at.item) {
                        continue;
                    }
                    text[0] = '\0';
                    if (KTCDF_FormatRangeItem(country, item, level->ptRange, text, sizeof text) == KT_OK) value = text;
                }
            }
            if (object->wObjectCode != at.object || level->wLevelNum != at.level || level->ptTag == nullptr) continue;
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                const LLDTag &tag = level->ptTag[t];
                if (tag.wTagNum == at.item && tag.sTagData != nullptr) value = tag.sTagData;
            }
        }
    }
    return value;
}

// The country's own element: its address element text, long or short ISO code.
kt::String ElementCountryText(CountryData *country, uint32_t item) {
    char element[kElementTextSize] = "";
    char iso3[4] = "";
    char iso2[3] = "";
    KTCDF_GetCountryAddressElements(country, element, sizeof element, iso3, iso2);
    switch (item) {
    case 0: return element;
    case 1: return iso3;
    case 2: return iso2;
    default: return {};
    }
}

// The word marks of an address text made readable: "A\x05B\x05C" becomes
// "A(B,C)", mark 11 a slash, mark 17 an underscore.
kt::String ElementPrintable(std::string_view text) {
    kt::String out;
    bool joined = false;
    for (char c : text) {
        if (c == kElementWordJoin) {
            out += joined ? ',' : '(';
            joined = true;
        } else if (c == kElementWordSlash) {
            out += '/';
        } else if (c == kElementWordSpace) {
            out += '_';
        } else {
            out += c;
        }
    }
    if (joined) out += ')';
    return out;
}

}  // namespace

StatusCode UFCountElements(UFInstance *session, UFValueRequest *request) {
    uint32_t count = 0;
    if (session->hCDF != nullptr) {
        ElementForEachItem(session->hCDF, [&count](const ElementPosition &) {
            ++count;
            return false;
        });
    }
    request->dwValue = count;
    return FinishRequest(&request->tHeader, KT_OK);
}

StatusCode UFGetElement(UFInstance *session, UFElementRequest *request) {
    const AddressRecord *record = request->ptAddress;
    if (record == nullptr || record->ptData == nullptr) {
        return FinishRequest(&request->tHeader, _ErrorSignal(KT_ERR_UF_NO_ADDRESS, "", 1));
    }
    CountryData *country = session->hCDF;
    if (country == nullptr) return FinishRequest(&request->tHeader, KT_OK);

    bool found = false;
    ElementPosition at{};
    uint32_t remaining = request->dwElement;
    ElementForEachItem(country, [&](const ElementPosition &position) {
        if (remaining-- != 0) return false;
        at = position;
        found = true;
        return true;
    });
    // Elements past the last: nothing.
    if (!found) return FinishRequest(&request->tHeader, KT_OK);

    if (request->psName != nullptr) ElementCopyOut(request->psName, request->dwNameSize, ElementName(country, at));
    if (request->psValue == nullptr || request->dwValueSize == 0) return FinishRequest(&request->tHeader, KT_OK);

    request->psValue[0] = '\0';
    StatusCode status = KT_OK;
    kt::String value;
    if (at.object == KT_OBJ_COUNTRY) {
        value = ElementCountryText(country, at.item);
    } else if (at.object == kElementAncillaryObject) {
        kt::String text(request->dwValueSize, '\0');
        status = KTCDF_DecodeAncillaryData(country, record->ptData, text.data(), text.size(), at.level, at.item);
        value = text.c_str();
    } else {
        value = ElementAddressText(country, record->ptData, at);
    }
    ElementCopyOut(request->psValue, request->dwValueSize, ElementPrintable(value));
    return FinishRequest(&request->tHeader, status);
}

}  // namespace kt::capture
