// Builds the dummy PO box text for an arbitrary refine text over a country
// whose PO box names are arbitrary too. Input: byte 0 gives the exact flag
// (bit 0) and the output size (bits 1-7, 0 to 127); the rest is split at
// LF: the first line is the refine text, each further line a PO box name
// (at most 16), a name beginning with '*' giving its type's item attribute
// 0x10. Checked: the output stays terminated within its size and begins
// with "<"; a text that was made and fits ends with ">"; the list of types
// is ascending and names only types of the country.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "countrydata/cdf_create.h"
#include "fuzz/fuzz_library.h"
#include "kt_capture_records.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_list.h"
#include "support/ini_text.h"

namespace fuzz_uf_dummy_pobox {

constexpr size_t kUfDummyPoBoxMaxNames = 16;

// The country data text: a minimal country with the PO box names and one
// PO box level holding an item per name.
std::string UfDummyPoBoxCountry(const std::vector<std::string> &names) {
    std::string text = "[GBR]\nCountryName=Fuzz\nComment=Standard\nDefaultItemOrder=S11\nAddressLineCount=1\n";
    std::string items;
    for (size_t n = 0; n < names.size(); ++n) {
        text += (n == 0 ? "POBoxName=" : "+") + names[n] + "\n";
        items += (n == 0 ? "" : ",") + std::string(!names[n].empty() && names[n][0] == '*' ? "*" : "") + "I" +
                 std::to_string(n);
    }
    if (!names.empty()) text += "POBoxLevels=1," + std::to_string(names.size()) + "\n+" + items + "\n";
    return text;
}

void UfDummyPoBoxCheck(CountryData *cd, const std::string &refine, bool exact, uint32_t size) {
    std::vector<char> out(size + 1, '\x7f');
    HLIST types = nullptr;
    int made = -1;
    const int status = PropagateDummyPOBoxString(cd, refine.c_str(), out.data(), size, exact ? 1 : 0, &types, &made);
    if (out[size] != '\x7f') __builtin_trap();
    if (size != 0) {
        const size_t length = strnlen(out.data(), size);
        if (length == size) __builtin_trap();
        if (size >= 2 && out[0] != '<') __builtin_trap();
        if (status == KT_OK && made == 1 && length + 1 < size && out[length - 1] != '>') __builtin_trap();
    }
    if (made != 0 && made != 1) __builtin_trap();
    uint64_t count = 0;
    KTListEntries(types, &count);
    uint32_t previous = 0;
    for (uint64_t n = 0; n < count; ++n) {
        uint32_t type = 0;
        if (KTListGet(types, n, &type) != KT_OK) __builtin_trap();
        if (type >= KTCDF_GetPOBoxCount(cd) || (n > 0 && type <= previous)) __builtin_trap();
        previous = type;
    }
    KTListDelete(types);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    // The framework's texts (module "UFText") belong to the framework.
    KTRegisterLibrary("ktufwLD", "4.00", ":1 :1.0");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const bool exact = (data[0] & 1) != 0;
    const uint32_t outSize = data[0] >> 1;
    std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    std::vector<std::string> lines;
    while (!rest.empty() || lines.empty()) {
        const size_t end = rest.find('\n');
        std::string line(rest.substr(0, end));
        // The ini text cannot carry these inside a value.
        for (char &c : line) {
            if (c == '\0' || c == '\r') c = ' ';
        }
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    if (lines.size() > kUfDummyPoBoxMaxNames + 1) lines.resize(kUfDummyPoBoxMaxNames + 1);
    const std::vector<std::string> names(lines.begin() + 1, lines.end());

    kt::test::IniText text(UfDummyPoBoxCountry(names));
    if (!text.ok()) return 0;
    CountryData *cd = nullptr;
    if (kt::cdf::CreateCountryData(&cd, text.get(), "GBR", nullptr, 0, nullptr) == KT_OK) {
        UfDummyPoBoxCheck(cd, lines[0], exact, outSize);
        KTCDF_Delete(cd);
    }
    return 0;
}

}  // namespace fuzz_uf_dummy_pobox
