// The batch road through KTBatchGX_* on a small realistic GBR set
// (engine_gbr_real_set.h): real town, locality and street names, street
// names repeated across towns, towns sharing words with each other and
// with streets, premises with numbers, suffix letters, building names,
// flats and organisations, written as a whole installation with its own
// layout and opened from its ktfarol.ini as a host opens it. Every input
// is made from an address of the writer's records and the answer judged
// against the lines the layout prints of that address.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kt_batch.h"
#include "kt_general.h"
#include "support/capture/capture_fixture.h"
#include "support/datasets/engine_gbr_real_set.h"
#include "support/datasets/gbr_installation.h"
#include "support/datasets/installation_files.h"
#include "support/temp_dir.h"

namespace kt::test {
namespace {

// Real names: NEWPORT and NEWPORT PAGNELL share a word, BROADWAY is a town
// and (drawn by every town, its weight being the largest) a street too.
GbrPlaceList RealSetList() {
    GbrPlaceList list;
    list.towns = {{"NEWPORT", "GWENT", "NP"},         {"NEWPORT PAGNELL", "BUCKINGHAMSHIRE", "MK"},
                  {"BROADWAY", "WORCESTERSHIRE", "WR"}, {"MANCHESTER", "LANCASHIRE", "M"},
                  {"LEEDS", "WEST YORKSHIRE", "LS"},   {"BATH", "AVON", "BA"}};
    list.localities = {{"DIDSBURY", "MANCHESTER", "M"}, {"CHORLTON", "MANCHESTER", "M"}, {"HEADINGLEY", "LEEDS", "LS"}};
    list.streets = {{"HIGH STREET", 100000}, {"BROADWAY", 100000}, {"STATION ROAD", 900}, {"CHURCH ROAD", 700},
                    {"PARK ROAD", 600},      {"LONDON ROAD", 500},  {"VICTORIA ROAD", 450}, {"MILL LANE", 400},
                    {"CHURCH LANE", 380},    {"MAIN STREET", 350},  {"KINGSWAY", 300},      {"THE AVENUE", 280},
                    {"GREEN LANE", 260},     {"MANOR ROAD", 240},   {"CHURCH STREET", 220}, {"PARK AVENUE", 200},
                    {"QUEENS ROAD", 190},    {"NEW ROAD", 180},     {"GROVE ROAD", 170},    {"ALEXANDRA ROAD", 160},
                    {"YORK ROAD", 150},      {"THE CRESCENT", 140}, {"RIVERSIDE", 130},     {"WEST STREET", 120}};
    return list;
}

EngineGbrRealOptions RealSetOptions() {
    EngineGbrRealOptions options;
    options.towns = 6;
    options.premises = 1500;
    options.largeTownStreets = 40;
    options.minStreetPremises = 4;
    options.maxStreetPremises = 16;
    options.minDistrictPremises = 30;
    options.maxDistrictPremises = 90;
    return options;
}

// What the host receives for one address.
struct RealAnswer {
    std::string code, postcode;
    std::vector<std::string> lines;  // the formatted lines that are not empty
};

class BatchRealSetTest : public CaptureOpenTest {
protected:
    void SetUp() override {
        CaptureOpenTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(config_.ok());
        ASSERT_NO_THROW(names_ = MakeEngineGbrRealNames(RealSetOptions(), RealSetList()));
        ASSERT_NO_THROW(WriteEngineGbrRealInstallation(DataDir(), names_));
        savedIni_ = gsIniDefault;
        const std::string main =
            config_.WriteFile("main.ini", "[" + std::string(gsIniSection) + "]\nServerAddress=KTLOCAL:\n");
        std::snprintf(gsIniDefault, sizeof gsIniDefault, "%s", main.c_str());
        ASSERT_EQ(KTBatchGX_Startup(0), KT_OK);
        ASSERT_EQ(KTBatchGX_Open((DataDir() + "/ktfarol.ini").c_str(), kGbrBatchSection, 0, &handle_), KT_OK);
    }
    void TearDown() override {
        KTBatchGX_Shutdown();
        std::snprintf(gsIniDefault, sizeof gsIniDefault, "%s", savedIni_.c_str());
        CaptureOpenTest::TearDown();
    }

    RealAnswer Clean(const std::string &input) {
        RealAnswer answer;
        int search = -1;
        char postcode[16] = "", iso[4] = "", code[32] = "";
        EXPECT_EQ(KTBatchGX_Clean(handle_, input.c_str(), &search, postcode, sizeof postcode, iso, code, sizeof code),
                  KT_OK);
        answer.code = code;
        answer.postcode = postcode;
        int count = 0;
        EXPECT_EQ(KTBatchGX_FormattedLineCount(search, &count), KT_OK);
        for (int n = 0; n < count; ++n) {
            char line[128] = "";
            EXPECT_EQ(KTBatchGX_GetFormattedLine(search, n, line, sizeof line), KT_OK);
            if (line[0] != '\0') answer.lines.emplace_back(line);
        }
        EXPECT_EQ(KTBatchGX_EndSearch(search), KT_OK);
        return answer;
    }

    // The lines the layout prints of the address (the empty ones left out).
    std::vector<std::string> Truth(size_t premise) const {
        std::vector<std::string> lines;
        for (const std::string &line : InstalledLines(GbrRealLayout(), names_.Installed(premise)))
            if (!line.empty()) lines.push_back(line);
        return lines;
    }

    // The first address the test accepts; the test fails when none does.
    size_t Find(const std::function<bool(const EngineGbrRealAddress &, const EngineGbrRealPremise &)> &accept) const {
        for (size_t p = 0; p < names_.premises.size(); ++p)
            if (accept(names_.Address(p), names_.premises[p])) return p;
        ADD_FAILURE() << "no address of the shape in the set";
        return 0;
    }

    // Cleans the input and expects the address's lines and postcode at
    // confidence 9.
    void ExpectFound(const std::string &input, size_t premise) {
        SCOPED_TRACE(input);
        const RealAnswer answer = Clean(input);
        EXPECT_EQ(answer.lines, Truth(premise)) << answer.code;
        EXPECT_EQ(answer.postcode, names_.Address(premise).postcode);
        ASSERT_GE(answer.code.size(), 2u);
        EXPECT_EQ(answer.code[1], '9') << answer.code;
    }

    EngineGbrRealNames names_;
    TempDir config_;
    std::string savedIni_;
    int handle_ = -1;
};

// The input of an address as a host writes it: its layout lines joined by
// commas, the postcode left out when asked.
std::string Written(const std::vector<std::string> &lines, bool withPostcode = true) {
    std::string input;
    for (size_t n = 0; n + (withPostcode ? 0 : 1) < lines.size(); ++n) input += (n == 0 ? "" : ", ") + lines[n];
    return input;
}


TEST_F(BatchRealSetTest, Probe) {
    using S = EngineGbrRealShape;
    struct Shape { const char *what; S shape; };
    const Shape shapes[] = {{"numbered", S::Numbered}, {"suffixed", S::Suffixed}, {"name only", S::NameOnly},
                            {"number and name", S::NumberAndName}, {"flat", S::Flat}, {"organisation", S::Organisation}};
    for (const Shape &shape : shapes) {
        int shown = 0;
        for (size_t p = 0; p < names_.premises.size() && shown < 3; ++p) {
            if (ShapeOf(names_.premises[p]) != shape.shape) continue;
            if (p % 7 != 0 && shape.shape == S::Numbered) continue;
            ++shown;
            for (bool withPostcode : {true, false}) {
                const std::string input = Written(Truth(p), withPostcode);
                const RealAnswer a = Clean(input);
                std::string lines;
                for (auto &l : a.lines) lines += l + " | ";
                std::printf("%s%s: [%s] -> %s %s [%s] %s\n", shape.what, withPostcode ? "" : " (no pc)", input.c_str(), a.code.c_str(),
                            a.postcode.c_str(), lines.c_str(), a.lines == Truth(p) ? "RIGHT" : "WRONG");
            }
        }
    }
    auto show = [&](const std::string &input) {
        const RealAnswer a = Clean(input);
        std::string lines;
        for (auto &l : a.lines) lines += l + " | ";
        std::printf("[%s] -> %s %s [%s]\n", input.c_str(), a.code.c_str(), a.postcode.c_str(), lines.c_str());
    };
    for (size_t p = 0; p < names_.premises.size(); ++p) {
        const auto a = names_.Address(p);
        static int lf = 0, ln = 0, lu = 0, ll = 0;
        if (!a.locality.empty() && ll++ < 2) { std::printf("locality: "); show(Written(Truth(p))); std::printf("locality without it: "); show(a.buildingNumber + " " + a.street + ", " + a.postTown + ", " + a.postcode); std::printf("locality no pc: "); show(Written(Truth(p), false)); }
        if (a.subNumber.size() > 1 && lf++ < 2) { std::printf("flat letter: "); show(Written(Truth(p))); }
        if (a.subKind == "UNIT" && lu++ < 2) { std::printf("unit: "); show(Written(Truth(p))); }
        if (a.subKind == "FLAT" && !a.buildingName.empty() && a.buildingNumber.empty() && ln++ < 2) { std::printf("flat in named: "); show(Written(Truth(p))); show(Written(Truth(p), false)); }
    }
    std::map<std::string, std::vector<size_t>> byStreetTown;
    for (size_t s = 0; s < names_.streets.size(); ++s) byStreetTown[names_.streets[s].name + "/" + names_.towns[names_.streets[s].town].name].push_back(s);
    for (auto &[k, v] : byStreetTown) if (v.size() > 1) {
        std::printf("same street twice in a town: %s\n", k.c_str());
        for (size_t s : v) for (size_t p = 0; p < names_.premises.size(); ++p) if (names_.premises[p].street == s && ShapeOf(names_.premises[p]) == EngineGbrRealShape::Numbered) {
            show(Written(Truth(p))); show(Written(Truth(p), false)); break; }
    }
    for (const char *in : {"1 HIGH STREET, NEWPORT", "1 HIGH STREET, NEWPORT PAGNELL", "2 BROADWAY, LEEDS", "2 HIGH STREET, BROADWAY", "2 BRAODWAY, LEEDS", "2 HIGH STREET, BRAODWAY", "2 BROADWAY, BROADWAY", "1 HIGH STREET NEWPORT PAGNELL", "1 HIGH STREET NEWPORT", "M1A 0AA", "1 BROADWAY LEEDS", "1 HIGH ST, NEWPORT", "PAGNELL, 1 HIGH STREET"}) show(in);
    std::printf("towns %zu streets %zu premises %zu districts %zu postcodes %zu\n", names_.towns.size(), names_.streets.size(),
                names_.premises.size(), names_.districts.size(), names_.postcodes.size());
    for (auto &d : names_.districts) std::printf("%s ", d.c_str());
    std::printf("\n");
}

}  // namespace
}  // namespace kt::test
