// The text of a dummy PO box entry: "<", the PO box type names that the
// refine text selects (or the generic PO box word), the word for "types"
// and ">", built from the data set's PO box names and the framework's texts
// (module "UFText": 10 the refine aliases, 11 the generic word, 12 the word
// after type names).
#include <cstring>
#include <string_view>

#include "kt_capture_records.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_resource.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::capture {
namespace {

constexpr const char *kDummyPoBoxTextModule = "UFText";
constexpr uint32_t kDummyPoBoxAliasText = 10;
constexpr uint32_t kDummyPoBoxGenericText = 11;
constexpr uint32_t kDummyPoBoxTypesText = 12;
constexpr size_t kDummyPoBoxAliasSize = 129;    // at most 128 characters
constexpr size_t kDummyPoBoxTypesSize = 33;     // at most 32 characters
constexpr size_t kDummyPoBoxWordSize = 160;     // the generic word
constexpr size_t kDummyPoBoxNameSize = 64;      // a PO box type's name
constexpr uint32_t kDummyPoBoxObject = KT_OBJ_POBOX;
constexpr uint32_t kDummyPoBoxDiacriticsMode = 16;

// Orders the u32 entries of the list of PO box types.
int DummyPoBoxCompareType(const void *key, const void *entry, void *) {
    uint32_t a = 0, b = 0;
    std::memcpy(&a, key, sizeof a);
    std::memcpy(&b, entry, sizeof b);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The comparison form of a text: diacritics removed (mode 16, the data
// language), every blank left out, upper case. dst holds 2 * strlen(src) + 1
// bytes or more (a letter may become two); gives its length.
size_t DummyPoBoxNormalise(char *dst, size_t size, const char *src, int language) {
    KTRemoveDiacriticsEx(kDummyPoBoxDiacriticsMode, language, dst, size, src, KT_STR_WHOLE);
    KTStrStrip(dst, dst);
    KTStrUpper(dst, dst);
    return std::strlen(dst);
}

// A block of the kernel allocator, freed at the end of the scope.
class DummyPoBoxBuffer {
public:
    explicit DummyPoBoxBuffer(uint64_t size) : bytes_(static_cast<char *>(_AllocFixed(KT_ALLOC_ZERO, size))) {}
    ~DummyPoBoxBuffer() { KTFreeFixed(bytes_); }
    DummyPoBoxBuffer(const DummyPoBoxBuffer &) = delete;
    DummyPoBoxBuffer &operator=(const DummyPoBoxBuffer &) = delete;
    char *get() const { return bytes_; }

private:
    char *bytes_;
};

// A kernel list deleted at the end of the scope unless released.
class DummyPoBoxList {
public:
    explicit DummyPoBoxList(HLIST list) : list_(list) {}
    ~DummyPoBoxList() { KTListDelete(list_); }
    DummyPoBoxList(const DummyPoBoxList &) = delete;
    DummyPoBoxList &operator=(const DummyPoBoxList &) = delete;
    HLIST get() const { return list_; }

private:
    HLIST list_;
};

// The output text O of size n: every append is cut to n (n 0: nothing is
// ever written).
struct DummyPoBoxOutput {
    char *text;
    size_t size;
    void Append(const char *part) const {
        if (size != 0) KTStrCatMax(text, part, size);
    }
};

// The refine aliases: text 10 of the module, stripped, without diacritics,
// upper-cased and split at '|' into the sorted string list *out (empty
// pieces left out). 0, or -1001 "UFW: Create refine alias list".
StatusCode DummyPoBoxLoadAliases(ResModuleHandle module, int language, HLIST *out) {
    char raw[kDummyPoBoxAliasSize] = "";
    _ResStringX(module, kDummyPoBoxAliasText, raw, sizeof raw);
    KTStrStrip(raw, raw);
    char plain[2 * kDummyPoBoxAliasSize];
    KTRemoveDiacriticsEx(kDummyPoBoxDiacriticsMode, language, plain, sizeof plain, raw, KT_STR_WHOLE);
    KTStrUpper(plain, plain);

    *out = _ListCreate(0, &KTListStrCmp, KT_LIST_STRINGS, nullptr);
    if (*out == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "UFW: Create refine alias list", 1);
    char *piece = plain;
    while (piece != nullptr) {
        char *bar = std::strchr(piece, '|');
        if (bar != nullptr) *bar = '\0';
        if (*piece != '\0' && _ListAdd(*out, piece, nullptr) != KT_OK) {
            return _ErrorSignal(KT_ERR_NO_MEMORY, "UFW: Create refine alias list", 1);
        }
        piece = bar != nullptr ? bar + 1 : nullptr;
    }
    return KT_OK;
}

// True when an alias of the sorted list begins with the L characters of
// the refine text, looking only where the text would stand in the list.
// refine is terminated at its L characters.
bool DummyPoBoxAliasMatches(HLIST aliases, std::string_view refine) {
    uint64_t count = 0, index = 0;
    int found = 0;
    KTListEntries(aliases, &count);
    if (count == 0) return false;
    if (KTListFind(aliases, refine.data(), &index, &found) != KT_OK || index >= count) return false;
    const auto *alias = static_cast<const char *>(KTListLock(aliases, index));
    if (alias == nullptr) return false;
    const bool matches = std::strncmp(alias, refine.data(), refine.size()) == 0;
    KTListUnLock(aliases, index);
    return matches;
}

// True when item `type` of level 0 of the PO box object carries attribute
// 0x10: that type takes no part in the dummy text. A type with no item of
// its own carries none (looked up only where the item exists, so that no
// range failure is signalled).
bool DummyPoBoxTypeSkipped(CountryData *country, uint32_t type) {
    if (KTCDF_GetLevels(country, kDummyPoBoxObject) == 0) return false;
    if (type >= KTCDF_GetItemCount(country, kDummyPoBoxObject, 0)) return false;
    uint64_t attributes = 0;
    if (KTCDF_GetItemName(country, kDummyPoBoxObject, 0, type, nullptr, 0, &attributes) != KT_OK) return false;
    return (attributes & KT_CDF_ITEM_STAR) != 0;
}

StatusCode DummyPoBoxPropagate(CountryData *country, const char *refine, const DummyPoBoxOutput &out, bool exact,
                               HLIST *types, bool *made) {
    *made = false;
    // 1. The list of PO box types, when asked for; the caller owns it.
    if (types != nullptr) {
        *types = _ListCreate(0, &DummyPoBoxCompareType, sizeof(uint32_t), nullptr);
        if (*types == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "UFW: Create preferred PO Box list", 1);
    }

    // 2. T, the refine text's comparison form; O = "<".
    int abbreviated = 0, expandable = 0;
    const int language = country != nullptr ? static_cast<int>(KTCDF_DataInfo(country, &abbreviated, &expandable)) : 0;
    if (refine == nullptr) refine = "";
    const uint64_t refineSize = 2 * static_cast<uint64_t>(std::strlen(refine)) + 1;
    DummyPoBoxBuffer refineBuffer(refineSize);
    if (refineBuffer.get() == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "UFW: Dummy PO Box text", 1);
    const size_t length = DummyPoBoxNormalise(refineBuffer.get(), refineSize, refine, language);
    const std::string_view wanted(refineBuffer.get(), length);
    if (out.size != 0) out.text[0] = '\0';
    out.Append("<");

    // 3. The generic word (comparison and display forms) and the aliases.
    const ResModuleHandle module = _ResModule(kDummyPoBoxTextModule, KT_RES_KIND_NUMBER);
    char generic[kDummyPoBoxWordSize] = "";
    _ResStringX(module, kDummyPoBoxGenericText, generic, sizeof generic);
    char genericCompare[kDummyPoBoxWordSize];
    KTStrStrip(genericCompare, generic);
    KTStrUpper(genericCompare, genericCompare);
    char genericDisplay[2 * kDummyPoBoxWordSize];
    KTRemoveDiacriticsEx(kDummyPoBoxDiacriticsMode, language, genericDisplay, sizeof genericDisplay, generic,
                         KT_STR_WHOLE);
    HLIST aliasList = nullptr;
    const StatusCode aliasStatus = DummyPoBoxLoadAliases(module, language, &aliasList);
    const DummyPoBoxList aliases(aliasList);
    if (aliasStatus != KT_OK) return aliasStatus;

    // 4. The PO box types that the text selects.
    bool single = false, useGeneric = false;
    const uint32_t count = country != nullptr ? KTCDF_GetPOBoxCount(country) : 0;
    uint32_t considered = 0;
    for (uint32_t type = 0; type < count; ++type) {
        if (DummyPoBoxTypeSkipped(country, type)) continue;
        char name[kDummyPoBoxNameSize] = "";
        int alias = 0;
        const StatusCode status = KTCDF_GetPOBoxInfo(country, type, name, sizeof name, &alias);
        if (status != KT_OK) return status;
        ++considered;
        char nameCompare[2 * kDummyPoBoxNameSize];
        const size_t nameLength = DummyPoBoxNormalise(nameCompare, sizeof nameCompare, name, language);
        const bool lengthFits = exact ? nameLength == length : nameLength >= length;
        const bool matches = (length == 0 && !exact) ||
                             (lengthFits && std::string_view(nameCompare, length) == wanted);
        if (!matches) continue;

        if (considered == 1 && type + 1 == count) {
            single = true;
        } else {
            useGeneric = considered == 1 &&
                         (length == 0 || std::strncmp(genericCompare, wanted.data(), length) == 0);
        }
        if (*made) out.Append(", ");
        if (types != nullptr && _ListAdd(*types, &type, nullptr) != KT_OK) {
            return _ErrorSignal(KT_ERR_NO_MEMORY, "UFW: Create preferred PO Box list", 1);
        }
        *made = true;
        if (useGeneric && !single) {
            out.Append(genericDisplay);
            break;
        }
        out.Append(name);
    }

    // 5. Nothing selected: an alias that begins with the text stands for
    // the generic word.
    if (!*made && !exact && length != 0 && DummyPoBoxAliasMatches(aliases.get(), wanted)) {
        useGeneric = true;
        *made = true;
        out.Append(genericDisplay);
    }

    // 6. The closing word and bracket.
    if (*made) {
        if (!single && !useGeneric) {
            char typesWord[kDummyPoBoxTypesSize] = "";
            _ResStringX(module, kDummyPoBoxTypesText, typesWord, sizeof typesWord);
            out.Append(" ");
            out.Append(typesWord);
        }
        out.Append(">");
    }
    return KT_OK;
}

}  // namespace
}  // namespace kt::capture

// psOut may be NULL only with dwOutSize 0 (nothing is written then). With
// phTypes the caller receives a new sorted list of the selected PO box type
// numbers (u32) and deletes it, also when a later step failed. Statuses: 0,
// -1001, or the country data's status for a PO box type it cannot give.
extern "C" KT_API int PropagateDummyPOBoxString(struct CountryData *ptCountry, const char *psRefine, char *psOut,
                                                uint32_t dwOutSize, int bExact, HLIST *phTypes, int *pbMade) {
    if (phTypes != nullptr) *phTypes = nullptr;
    const kt::capture::DummyPoBoxOutput out{psOut, psOut != nullptr ? dwOutSize : 0u};
    bool made = false;
    const StatusCode status = kt::capture::DummyPoBoxPropagate(ptCountry, psRefine, out, bExact != 0, phTypes, &made);
    if (pbMade != nullptr) *pbMade = made ? 1 : 0;
    return status;
}
