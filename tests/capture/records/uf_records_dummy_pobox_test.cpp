// The dummy PO box text: the generic word for an empty or generic refine
// text, a single type's own name, the names a refine text selects with the
// word for "types", the exact flag, the refine aliases, types whose item
// carries attribute 0x10, the list of selected types and the cut to the
// output size. The framework's texts come from the project's language file
// (module "UFText", loaded as the capture session loads it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_capture_records.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_list.h"
#include "kt_resource.h"
#include "support/cdf_fixture.h"

namespace {

// A country with the PO box names (one per line) and, when items is not
// empty, a PO box level with those items ('*' gives attribute 0x10).
std::string DummyPoBoxCountry(const std::vector<std::string> &names, const std::string &items = "") {
    std::string text = "[GBR]\nCountryName=Britain\nComment=Standard\nDefaultItemOrder=S11 L11\nAddressLineCount=1\n";
    for (size_t n = 0; n < names.size(); ++n) text += (n == 0 ? "POBoxName=" : "+") + names[n] + "\n";
    if (!items.empty()) {
        const size_t count = 1 + static_cast<size_t>(std::count(items.begin(), items.end(), ','));
        text += "POBoxLevels=1," + std::to_string(count) + "\n+" + items + "\n";
    }
    return text;
}

struct DummyPoBoxResult {
    int status = 0;
    std::string text;
    int made = -1;
    std::vector<uint32_t> types;
};

class DummyPoBoxText : public kt::test::CountryDataTest {
protected:
    void SetUp() override {
        CountryDataTest::SetUp();
        // The capture session registers the framework, which makes its
        // modules of the language file available.
        KTRegisterLibrary("ktufwLD", "4.00", ":1 :1.0");
        ASSERT_NE(_ResModule("UFText", KT_RES_KIND_NUMBER), KT_RES_NO_MODULE);
    }
    void TearDown() override {
        texts_.clear();
        CountryDataTest::TearDown();
    }

    CountryData *Country(const std::vector<std::string> &names, const std::string &items = "") {
        texts_.push_back(std::make_unique<kt::test::IniText>(DummyPoBoxCountry(names, items)));
        return CreateLoaded(*texts_.back(), "GBR");
    }

    static DummyPoBoxResult Run(CountryData *cd, const char *refine, int exact, uint32_t size = 160) {
        DummyPoBoxResult result;
        std::vector<char> out(size + 8, '#');
        HLIST types = nullptr;
        result.status = PropagateDummyPOBoxString(cd, refine, out.data(), size, exact, &types, &result.made);
        // Nothing is written past the output's size.
        for (size_t n = size; n < out.size(); ++n) EXPECT_EQ(out[n], '#') << "byte " << n << " of " << size;
        if (size != 0) result.text.assign(out.data(), strnlen(out.data(), size));
        uint64_t count = 0;
        KTListEntries(types, &count);
        for (uint64_t n = 0; n < count; ++n) {
            uint32_t type = 0;
            KTListGet(types, n, &type);
            result.types.push_back(type);
        }
        KTListDelete(types);
        return result;
    }

private:
    std::vector<std::unique_ptr<kt::test::IniText>> texts_;
};

TEST_F(DummyPoBoxText, SeveralTypes) {
    CountryData *cd = Country({"PO Box", "Postfach", "Postlagernd", "Bo\xEEte Postale"});
    ASSERT_NE(cd, nullptr);
    const struct {
        const char *refine;
        int exact;
        const char *text;
        int made;
        std::vector<uint32_t> types;
    } cases[] = {
        // Empty text: the generic word for the first type, no "types".
        {"", 0, "<PO Box>", 1, {0}},
        // The first type selected by a text that begins the generic word.
        {"p", 0, "<PO Box>", 1, {0}},
        {"p o b", 0, "<PO Box>", 1, {0}},
        // Names after the first: each listed, then the word for "types".
        {"post", 0, "<Postfach, Postlagernd types>", 1, {1, 2}},
        {"  POSTL ", 0, "<Postlagernd types>", 1, {2}},
        // Diacritics and case do not count; the name is shown as it is.
        {"B\xD4ITE p", 0, "<Bo\xEEte Postale types>", 1, {3}},
        // Exact: the whole name, never a beginning.
        {"postfach", 1, "<Postfach types>", 1, {1}},
        {"post", 1, "<", 0, {}},
        {"", 1, "<", 0, {}},
        // Aliases: only when no type is selected and the flag is clear.
        {"post office", 0, "<PO Box>", 1, {}},
        {"bo x", 0, "<PO Box>", 1, {}},
        {"post office", 1, "<", 0, {}},
        {"postz", 0, "<", 0, {}},
        {"office", 0, "<", 0, {}},
    };
    for (const auto &c : cases) {
        const DummyPoBoxResult r = Run(cd, c.refine, c.exact);
        EXPECT_EQ(r.status, 0) << c.refine;
        EXPECT_EQ(r.text, c.text) << c.refine << " exact " << c.exact;
        EXPECT_EQ(r.made, c.made) << c.refine << " exact " << c.exact;
        EXPECT_EQ(r.types, c.types) << c.refine << " exact " << c.exact;
    }
}

TEST_F(DummyPoBoxText, ASingleTypeShowsItsOwnName) {
    CountryData *cd = Country({"Postfach"});
    ASSERT_NE(cd, nullptr);
    for (const char *refine : {"", "po", "postfach"}) {
        const DummyPoBoxResult r = Run(cd, refine, 0);
        EXPECT_EQ(r.text, "<Postfach>") << refine;
        EXPECT_EQ(r.made, 1) << refine;
        EXPECT_EQ(r.types, std::vector<uint32_t>{0}) << refine;
    }
    EXPECT_EQ(Run(cd, "x", 0).text, "<");
}

TEST_F(DummyPoBoxText, TypesWithAttribute0x10AreLeftOut) {
    // The item of type 1 carries '*': "post" no longer selects it.
    CountryData *cd = Country({"PO Box", "Postfach", "Postlagernd"}, "Box,*Fach,Lager");
    ASSERT_NE(cd, nullptr);
    DummyPoBoxResult r = Run(cd, "post", 0);
    EXPECT_EQ(r.text, "<Postlagernd types>");
    EXPECT_EQ(r.types, std::vector<uint32_t>{2});

    // With the first type left out, the second is the first considered;
    // being also the last type, it is shown by its own name.
    cd = Country({"PO Box", "Postfach"}, "*Box,Fach");
    ASSERT_NE(cd, nullptr);
    r = Run(cd, "", 0);
    EXPECT_EQ(r.text, "<Postfach>");
    EXPECT_EQ(r.types, std::vector<uint32_t>{1});

    // A type with no item of its own takes part.
    cd = Country({"PO Box", "Postfach", "Postlagernd"}, "*Box");
    ASSERT_NE(cd, nullptr);
    r = Run(cd, "post", 0);
    EXPECT_EQ(r.text, "<Postfach, Postlagernd types>");
    EXPECT_EQ(r.types, (std::vector<uint32_t>{1, 2}));
}

TEST_F(DummyPoBoxText, EveryAppendIsCutToTheOutputSize) {
    CountryData *cd = Country({"PO Box", "Postfach", "Postlagernd"});
    ASSERT_NE(cd, nullptr);
    const std::string whole = "<Postfach, Postlagernd types>";
    for (uint32_t size : {0u, 1u, 2u, 5u, 11u, static_cast<uint32_t>(whole.size()),
                          static_cast<uint32_t>(whole.size() + 1)}) {
        const DummyPoBoxResult r = Run(cd, "post", 0, size);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.text, whole.substr(0, size == 0 ? 0 : size - 1)) << size;
        // The selection does not depend on the room for the text.
        EXPECT_EQ(r.made, 1) << size;
        EXPECT_EQ(r.types, (std::vector<uint32_t>{1, 2})) << size;
    }
}

TEST_F(DummyPoBoxText, OptionalOutputsMayBeLeftOut) {
    CountryData *cd = Country({"PO Box", "Postfach"});
    ASSERT_NE(cd, nullptr);
    char out[32];
    EXPECT_EQ(PropagateDummyPOBoxString(cd, nullptr, out, sizeof out, 0, nullptr, nullptr), 0);
    EXPECT_STREQ(out, "<PO Box>");
    int made = -1;
    EXPECT_EQ(PropagateDummyPOBoxString(cd, "postfach", nullptr, 0, 1, nullptr, &made), 0);
    EXPECT_EQ(made, 1);
}

}  // namespace
