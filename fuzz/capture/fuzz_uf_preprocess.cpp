// Preprocess over arbitrary prompt lines, separator, prompt set, switches
// and US descriptor lists. Input: byte 0 is the separator; byte 1 bits 0-2
// the prompt set argument (0 to 7), bit 3 US data, bit 4 USAPreProUseFilt,
// bit 5 USAPreProPremSep, bits 6-7 the engine (none, 3, 4, 5); byte 2 bit 0
// the block version (7 or 8), bits 1-7 the output size in steps of 8. The
// rest is split at LF: the first line is the input text; a further line
// "S:<entry>" is a street descriptor entry, "P:<entry>" a sub-premise
// descriptor entry, "F:<text>" the pre-processor filters, "E:<text>" the
// example of the apartment line. Checked: nothing is written past the
// output size and the output is terminated within it; the input is left as
// it was; the status is 0, -4329 (set argument 7 with prompt lines) or
// -1001; the flags are within 0x44, and without them the output is the
// input (cut) for engines other than 4 and 5.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capture/uf_session.h"
#include "capture/uf_instance.h"
#include "countrydata/cdf_create.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "kt_capture.h"
#include "kt_countrydata.h"
#include "kt_engine_protocol.h"
#include "kt_list.h"
#include "kt_status_capture.h"
#include "kt_status_kernel.h"
#include "support/ini_text.h"

namespace fuzz_uf_preprocess {

constexpr uint64_t kUfPreproFuzzUsa = uint64_t{'U'} << 16 | uint64_t{'S'} << 8 | 'A';
constexpr size_t kUfPreproFuzzMaxEntries = 16;
constexpr uint64_t kUfPreproFuzzEngines[] = {0, KT_UF_ENGINE_FUZZY, KT_UF_ENGINE_VERIFY_BATCH, KT_UF_ENGINE_VERIFY};

struct UfPreproFuzzCountry {
    std::vector<std::string> street;
    std::vector<std::string> subPremises;
    std::string filters = "P11,S,B,P12,P21";
    std::string example = "Apt 5";
};

// A value the ini text can carry: no NUL, CR or LF.
std::string UfPreproFuzzValue(std::string_view text) {
    std::string value(text);
    for (char &c : value) {
        if (c == '\0' || c == '\r' || c == '\n') c = ' ';
    }
    return value;
}

void UfPreproFuzzList(std::string *text, const char *key, const std::vector<std::string> &entries) {
    for (size_t n = 0; n < entries.size(); ++n) *text += (n == 0 ? std::string(key) + "=" : "+") + entries[n] + "\n";
}

// Premise, street, PO box and place levels; set 0 generic, set 1 a
// pre-processing line and an apartment line, set 3 a premise line and a
// pre-processing line.
std::string UfPreproFuzzCountryText(const UfPreproFuzzCountry &country) {
    std::string text = "[TST]\nCountryName=Fuzz\nComment=Standard\nDefaultItemOrder=S11 L11\nAddressLineCount=1\n"
                       "PremiseLevels=2,2,1\n+Number,Name\n+Flat\nStreetLevels=1,2\n+Name,Type\n"
                       "POBoxLevels=1,1\n+Box\nPlaceLevels=1,1\n+Town\n"
                       "AlternativeSearchPromptSets=3\n"
                       "SearchPromptSet0Lines=2\n+40,S\n+10,L\n"
                       "SearchPromptSet1Lines=2\n+40,$\n+20,P1\n"
                       "SearchPromptSet3Lines=2\n+20,P1\n+40,$\n";
    text += "SearchPromptSet1Line2Example=" + country.example + "\n";
    text += "JXTPreProFilters=" + country.filters + "\n";
    UfPreproFuzzList(&text, "JXTPreProStreetDesc", country.street);
    UfPreproFuzzList(&text, "JXTPreProSubPremDesc", country.subPremises);
    return text;
}

void UfPreproFuzzRun(CountryData *cd, const std::string &input, char separator, uint8_t mode, uint8_t block) {
    auto session = std::make_unique<UFInstance>();
    session->hCDF = cd;
    const uint32_t promptSet = mode & 7u;
    if ((mode & 8u) != 0) session->dwCountryKey = kUfPreproFuzzUsa;
    const uint64_t engine = kUfPreproFuzzEngines[mode >> 6];
    session->dwCurrentEngineID = engine;
    kt::test::IniText settings(std::string("[Capture]\nUSAPreProUseFilt=") + ((mode & 16u) != 0 ? "1" : "0") +
                               "\nUSAPreProPremSep=" + ((mode & 32u) != 0 ? "1" : "0") + "\n");
    session->hSettingsIni = settings.get();
    session->sSettingsSection = "Capture";

    const uint32_t outputSize = (block >> 1) * 8u;
    std::vector<char> output(outputSize + 1, '\x7f');
    std::vector<char> text(input.begin(), input.end());
    text.push_back('\0');
    UFPreprocessRequest request{};
    request.tHeader.qwSize = sizeof request;
    request.tHeader.dwVersion = (block & 1u) != 0 ? 8 : 7;
    request.tHeader.dwFunction = KT_UF_FN_PREPROCESS;
    request.tHeader.pvInstance = session.get();
    request.psInput = text.data();
    request.cSeparator = separator;
    request.dwPromptSet = promptSet;
    request.psOutput = output.data();
    request.dwOutputSize = outputSize;
    const StatusCode status = kt::capture::PreprocessSearch(session.get(), &request);

    using kt::fuzz::Check;
    Check(output[outputSize] == '\x7f');
    Check(std::string_view(text.data(), input.size()) == input && text.back() == '\0');
    Check(request.tHeader.iStatus == status);
    Check(status == KT_OK || status == KT_ERR_NO_MEMORY || (status == KT_ERR_UF_PROMPT_SET && promptSet == 7));
    Check((request.qwFlags & ~uint64_t{0x44}) == 0);
    if (outputSize != 0) {
        Check(std::memchr(output.data(), '\0', outputSize) != nullptr);
        const std::string_view written(output.data());
        const bool quoting = engine == KT_UF_ENGINE_VERIFY_BATCH || engine == KT_UF_ENGINE_VERIFY;
        if (request.qwFlags == 0 && !quoting) {
            const std::string_view whole(text.data());
            Check(written == whole.substr(0, outputSize - 1));
        }
    }
    kt::capture::UFClearSearchPrompt(&session->tSearchPrompt, 0);
    KTListDelete(session->hUSAStreetDesc);
    KTListDelete(session->hUSASubPremDesc);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const char separator = static_cast<char>(data[0]);
    const uint8_t mode = data[1];
    const uint8_t block = data[2];
    std::string_view rest(reinterpret_cast<const char *>(data) + 3, size - 3);
    const size_t end = rest.find('\n');
    std::string input(rest.substr(0, end));
    input = input.substr(0, input.find('\0'));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);

    UfPreproFuzzCountry country;
    while (!rest.empty()) {
        const size_t next = rest.find('\n');
        const std::string_view line = rest.substr(0, next);
        rest.remove_prefix(next == std::string_view::npos ? rest.size() : next + 1);
        if (line.size() < 2 || line[1] != ':') continue;
        const std::string value = UfPreproFuzzValue(line.substr(2));
        if (line[0] == 'S' && country.street.size() < kUfPreproFuzzMaxEntries) country.street.push_back(value);
        if (line[0] == 'P' && country.subPremises.size() < kUfPreproFuzzMaxEntries)
            country.subPremises.push_back(value);
        if (line[0] == 'F') country.filters = value;
        if (line[0] == 'E') country.example = value;
    }
    kt::test::IniText text(UfPreproFuzzCountryText(country));
    if (!text.ok()) return 0;
    CountryData *cd = nullptr;
    if (kt::cdf::CreateCountryData(&cd, text.get(), "TST", nullptr, 0, nullptr) == KT_OK) {
        UfPreproFuzzRun(cd, input, separator, mode, block);
    }
    // Without country data the prompt is empty and the lines still go through.
    UfPreproFuzzRun(nullptr, input, separator, mode, block);
    if (cd != nullptr) KTCDF_Delete(cd);
    return 0;
}

}  // namespace fuzz_uf_preprocess
