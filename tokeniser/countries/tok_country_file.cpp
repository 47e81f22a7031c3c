// The country file reader: builds a CountryList from the ini text of the
// country file (descriptors, foreign cities, conflict words, euro postcode
// rules), and frees one.
#include <cstring>

#include "kt_file.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_tokeniser.h"
#include "kt_string.h"
#include "tokeniser/countries/tok_country_list.h"

namespace kt::tok {

namespace {

constexpr const char *kDescriptorSection = "Country descriptors";
constexpr const char *kCitiesSection = "Foreign Cities";
constexpr const char *kExceptionsSection = "Exceptions";
constexpr const char *kEuroSection = "Euro postcodes";
constexpr size_t kCountryFileLineSize = 512;   // one value line; longer ones are cut

// Deletes a list that the country list does not own yet; NULL does nothing.
void DeleteCountryFileList(HLIST list) {
    if (list != nullptr) KTListDelete(list);
}

// Calls fn(line) for the value of the key and each continuation line, in
// order, until fn gives a status other than 0; gives that status or 0. A
// missing key gives no line.
template <typename Fn>
StatusCode ForEachCountryFileLine(HINI ini, const char *section, const char *key, Fn &&fn) {
    char line[kCountryFileLineSize];
    if (KTIniGetStrEx(ini, section, key, nullptr, line, sizeof line) == 0) return KT_OK;
    do {
        const StatusCode status = fn(static_cast<const char *>(line));
        if (status != KT_OK) return status;
    } while (KTIniGetNextEx(ini, line, sizeof line) != 0);
    return KT_OK;
}

// Makes the list's three lists and the temporary code list of the euro
// rules, and fills them from the ini text. On a failure the destructor frees
// everything made so far.
class CountryListBuilder {
public:
    CountryListBuilder() = default;
    ~CountryListBuilder() {
        DeleteCountryFileList(euroCodes_);
        FreeCountryList(list_);
    }
    CountryListBuilder(const CountryListBuilder &) = delete;
    CountryListBuilder &operator=(const CountryListBuilder &) = delete;

    StatusCode Allocate() {
        euroCodes_ = _ListCreate(KT_LIST_UNSORTED, nullptr, kCountryCodeSize, nullptr);
        if (euroCodes_ == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating Euro postcode list", 1);
        list_ = static_cast<CountryList *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(CountryList)));
        if (list_ == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "TOK: Unable to allocate country list", 1);
        list_->hDescriptors = _ListCreate(0, &DescriptorRecordCompare, sizeof(CountryDescriptor), nullptr);
        if (list_->hDescriptors == nullptr) {
            return _ErrorSignal(KT_ERR_NO_MEMORY, "TOK: Unable to create country list", 1);
        }
        list_->hEuroRules = _ListCreate(KT_LIST_UNSORTED, nullptr, sizeof(EuroPostcodeRule), nullptr);
        if (list_->hEuroRules == nullptr) {
            return _ErrorSignal(KT_ERR_NO_MEMORY, "TOK: Unable to create euro postcode list", 1);
        }
        list_->hCodes = _ListCreate(0, &CodeRecordCompare, sizeof(CountryCode), nullptr);
        if (list_->hCodes == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "TOK: Unable to create temporary list", 1);
        return KT_OK;
    }

    StatusCode Fill(HINI ini) {
        KTIniModeEx(ini, KT_INI_NO_DEFAULT);
        KTIniKeyPrefixEx(ini, nullptr);
        StatusCode status = ReadCodes(ini);
        if (status == KT_OK) status = ReadDescriptors(ini);
        KTIniKeyPrefixEx(ini, nullptr);
        if (status == KT_OK) status = ReadEuroCodes(ini);
        if (status == KT_OK) status = ReadEuroRules(ini);
        KTIniKeyPrefixEx(ini, nullptr);
        return status;
    }

    // Hands the finished list over; the builder keeps nothing.
    CountryList *Take() {
        CountryList *list = list_;
        list_ = nullptr;
        return list;
    }

private:
    static int CodeRecordCompare(const void *key, const void *entry, void *) {
        return _StrICmp(static_cast<const CountryCode *>(key)->sCode,
                             static_cast<const CountryCode *>(entry)->sCode);
    }

    static void CopyCode(char (&code)[kCountryCodeSize], const char *text) {
        KTStrCpyMax(code, text, sizeof code);
    }

    // Every line of "CountryList" becomes a code list entry.
    StatusCode ReadCodes(HINI ini) {
        return ForEachCountryFileLine(ini, kDescriptorSection, "CountryList", [this](const char *line) {
            CountryCode code{};
            CopyCode(code.sCode, line);
            code.dwEngineCountry = EngineCountryOfCode(code.sCode);
            return _ListAdd(list_->hCodes, &code, nullptr);
        });
    }

    StatusCode ReadDescriptors(HINI ini) {
        uint64_t count = 0;
        KTListEntries(list_->hCodes, &count);
        for (uint64_t i = 0; i < count; ++i) {
            CountryCode code{};
            if (KTListGet(list_->hCodes, i, &code) != KT_OK) {
                return _ErrorSignal(KT_ERR_NO_MEMORY, "TOK: Unable to lock country list", 1);
            }
            const StatusCode status = ReadCountry(ini, code);
            if (status != KT_OK) return status;
        }
        return KT_OK;
    }

    // The foreign cities, conflicts and descriptors of one country. The two
    // lists are kept on the country's first descriptor; a country without
    // descriptors has nowhere to keep them, so they are freed.
    StatusCode ReadCountry(HINI ini, const CountryCode &code) {
        KTIniKeyPrefixEx(ini, code.sCode);
        HLIST cities = nullptr;
        HLIST conflicts = nullptr;
        StatusCode status = ReadCities(ini, &cities);
        if (status == KT_OK) status = ReadConflicts(ini, &conflicts);
        if (status == KT_OK) status = ReadCountryDescriptors(ini, code, &cities, &conflicts);
        DeleteCountryFileList(cities);
        DeleteCountryFileList(conflicts);
        return status;
    }

    static StatusCode ReadCities(HINI ini, HLIST *cities) {
        char probe[2];
        if (KTIniGetStrEx(ini, kCitiesSection, "Cities", nullptr, probe, sizeof probe) == 0) return KT_OK;
        *cities = _ListCreate(0, &DescriptorRecordCompare, sizeof(ForeignCity), nullptr);
        if (*cities == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "TOK: Unable to create foreign city list", 1);
        return ForEachCountryFileLine(ini, kCitiesSection, "Cities", [cities](const char *line) {
            // "city,CODE": a line without a comma gives an empty code.
            ForeignCity city{};
            const char *next = KTStrCpyDelim(city.sDescriptor, line, sizeof city.sDescriptor, ',');
            if (next != nullptr) KTStrCpyMax(city.sCode, next, sizeof city.sCode);
            city.dwEngineCountry = EngineCountryOfCode(city.sCode);
            return _ListAdd(*cities, &city, nullptr);
        });
    }

    static StatusCode ReadConflicts(HINI ini, HLIST *conflicts) {
        char probe[2];
        if (KTIniGetStrEx(ini, kExceptionsSection, "Conflict", nullptr, probe, sizeof probe) == 0) return KT_OK;
        *conflicts = _ListCreate(0, &KTListStrICmp, KT_LIST_STRINGS, nullptr);
        if (*conflicts == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Creating country exception list", 1);
        return KTIniAddListEx(ini, kExceptionsSection, "Conflict", *conflicts, ',');
    }

    // Adds one descriptor per line; the first takes over the two lists
    // (their handles are cleared once the list owns them).
    StatusCode ReadCountryDescriptors(HINI ini, const CountryCode &code, HLIST *cities, HLIST *conflicts) {
        char first[2] = "";
        KTIniGetStrEx(ini, kDescriptorSection, "Descriptor", nullptr, first, sizeof first);
        if (first[0] == '\0') return KT_OK;
        return ForEachCountryFileLine(ini, kDescriptorSection, "Descriptor", [&](const char *line) {
            CountryDescriptor descriptor{};
            descriptor.dwEngineCountry = code.dwEngineCountry;
            CopyCode(descriptor.sCode, code.sCode);
            KTStrCpyMax(descriptor.sDescriptor, line, sizeof descriptor.sDescriptor);
            descriptor.hForeignCities = *cities;
            descriptor.hConflicts = *conflicts;
            const StatusCode status = _ListAdd(list_->hDescriptors, &descriptor, nullptr);
            if (status == KT_OK) *cities = *conflicts = nullptr;
            return status;
        });
    }

    StatusCode ReadEuroCodes(HINI ini) {
        return ForEachCountryFileLine(ini, kEuroSection, "EuroPostcodeList", [this](const char *line) {
            char code[kCountryCodeSize];
            CopyCode(code, line);
            return _ListAdd(euroCodes_, code, nullptr);
        });
    }

    // "PREFIX,format[,...]" per line of each listed code's "EuroPostcode".
    StatusCode ReadEuroRules(HINI ini) {
        uint64_t count = 0;
        KTListEntries(euroCodes_, &count);
        for (uint64_t i = 0; i < count; ++i) {
            char code[kCountryCodeSize];
            if (KTListGet(euroCodes_, i, code) != KT_OK) {
                return _ErrorSignal(KT_ERR_NO_MEMORY, "TOK: Unable to lock country list", 1);
            }
            KTIniKeyPrefixEx(ini, code);
            const uint32_t engineCountry = EngineCountryOfCode(code);
            const StatusCode status =
                ForEachCountryFileLine(ini, kEuroSection, "EuroPostcode", [&](const char *line) {
                    EuroPostcodeRule rule{};
                    rule.dwEngineCountry = engineCountry;
                    CopyCode(rule.sCode, code);
                    const char *format = KTStrCpyDelim(rule.sPrefix, line, sizeof rule.sPrefix, ',');
                    if (format == nullptr) {
                        return _ErrorSignal(KT_ERR_TOK_EURO_SPECIFIER, "TOK: Bad euro postcode specifier", 1);
                    }
                    KTStrCpyDelim(rule.sFormat, format, sizeof rule.sFormat, ',');
                    return _ListAdd(list_->hEuroRules, &rule, nullptr);
                });
            if (status != KT_OK) return status;
        }
        return KT_OK;
    }

    HLIST euroCodes_ = nullptr;
    CountryList *list_ = nullptr;
};

// Closes the country file's handle at the end of its scope.
struct CountryFileHandle {
    int fd = -1;
    ~CountryFileHandle() { KTFileClose(fd); }
};

}  // namespace

StatusCode BuildCountryList(HINI hIni, CountryList **pptList) {
    *pptList = nullptr;
    CountryListBuilder builder;
    StatusCode status = builder.Allocate();
    if (status == KT_OK) status = builder.Fill(hIni);
    if (status == KT_OK) *pptList = builder.Take();
    return status;
}

StatusCode LoadCountryFile(CountryList **pptList) {
    *pptList = nullptr;
    CountryListBuilder builder;
    StatusCode status = builder.Allocate();
    if (status != KT_OK) return status;
    CountryFileHandle file;
    if (KTFileOpen(nullptr, gsProgDir, "country", "!ini", KT_FILE_QUIET, &file.fd) != KT_OK) {
        return _ErrorSignal(KT_ERR_TOK_COUNTRY_LIST, "TOK: Unable to open country file", 1);
    }
    IniEnv ini{};
    if (KTIniReadEx(&ini, file.fd) != KT_OK) {
        KTIniCloseEx(&ini);
        return _ErrorSignal(KT_ERR_NO_CONFIG_FILE, "TOK: Unable to read from country file", 1);
    }
    status = builder.Fill(&ini);
    KTIniCloseEx(&ini);
    if (status == KT_OK) *pptList = builder.Take();
    return status;
}

void FreeCountryList(CountryList *ptList) {
    if (ptList == nullptr) return;
    if (ptList->hDescriptors != nullptr) {
        uint64_t count = 0;
        KTListEntries(ptList->hDescriptors, &count);
        for (uint64_t i = count; i-- > 0;) {
            CountryDescriptor descriptor{};
            if (KTListGet(ptList->hDescriptors, i, &descriptor) != KT_OK) continue;
            DeleteCountryFileList(descriptor.hForeignCities);
            DeleteCountryFileList(descriptor.hConflicts);
        }
        KTListDelete(ptList->hDescriptors);
    }
    DeleteCountryFileList(ptList->hEuroRules);
    DeleteCountryFileList(ptList->hCodes);
    KTFreeFixed(ptList);
}

}  // namespace kt::tok
