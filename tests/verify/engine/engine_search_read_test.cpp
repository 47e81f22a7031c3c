// The search request reader: bodies built with the client's encoder and the
// golden bodies of real sessions read into the tokens of an initialised
// instance (directly and through a host's 2802 and 2803), the slot order,
// the continuation join, the French CEDEX move, the traces, the trailer and
// its extra strings and USA lines, malformed and out-of-order bodies, the
// duplicate input words, and the ZIP-to-DTS request.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kt_engine_log.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_engine.h"
#include "kt_verify_client.h"
#include "kt_vireon_glue.h"
#include "support/cdf_fixture.h"
#include "support/engine/engine_fixture.h"
#include "support/kernel_fixture.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/client/codecs/search_buffer_codec.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/glue/engine_search_read.h"

namespace engine_search_read_test {

using Bytes = std::vector<uint8_t>;
using kt::engine::EngineInstance;
using kt::engine::EngineToken;
using kt::engine::EngineTokenArray;
using kt::vrc::SearchComponent;
using kt::vrc::SearchContext;
using kt::vrc::SearchRecord;

// ReleaseEngineInstance works on the object itself, so it has to run while the object still
// exists. The object's own memory stays with this deleter, hence the delete after it.
struct InstanceReleaser {
    void operator()(EngineInstance *instance) const {
        kt::engine::ReleaseEngineInstance(instance);
        delete instance;
    }
};
using InstancePtr = std::unique_ptr<EngineInstance, InstanceReleaser>;

// ---- bodies ----------------------------------------------------------------

Bytes SearchReadHex(const std::string &hex) {
    // Spaces are there for the reader of the test and are dropped first, so a pair of digits may
    // even be split by one. The text "0A00 0000" gives the bytes 0A 00 00 00.
    Bytes bytes;
    std::string digits;
    for (char c : hex)
        if (c != ' ') digits += c;
    // The digits are taken in twos. With an odd number of them the last one has no partner and is
    // left out without an error.
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The batch pattern and the batch items have to agree: a bit n in the pattern stands for items
// whose first number is n. The default 0x8 is bit 3 and goes with {3,0,0}. The tests keep to this
// when they pass their own, such as 0x10 with {4,0,0} or 0x40 with {6,1,0}.
SearchComponent Address(const std::string &text, uint32_t batchPattern = 0x8, std::vector<OLT> batch = {{3, 0, 0}}) {
    SearchComponent c;
    c.text = text;
    c.wordRule1 = text;
    c.wordRule2 = text;
    c.batchPattern = batchPattern;
    c.batch = std::move(batch);
    return c;
}

// What makes the component a name is the user side, not the batch side: the name pattern is bit 11
// (2048, hex 800 in the trace texts below) and its item is {11,0,0}. The batch pattern and items
// keep their defaults.
SearchComponent Name(const std::string &text) {
    SearchComponent c;
    c.text = text;
    c.wordRule1 = text;
    c.wordRule2 = text;
    c.userPattern = kt::vrc::kSearchNameObjectPattern;
    c.user = {{11, 0, 0}};
    return c;
}

// The components in the order sent (last token first): the address
// components, then the names.
SearchRecord MakeRequest(std::vector<SearchComponent> components, uint32_t nameCount = 0) {
    // The last nameCount components are counted as names, whatever they really are; the order
    // tests use this to build wrong requests. nameCount must not exceed the number of components,
    // or the unsigned address count wraps.
    SearchRecord record;
    record.header.addressCount = static_cast<uint32_t>(components.size()) - nameCount;
    record.header.nameCount = nameCount;
    record.header.timeLimit = 5000;
    record.header.maxMatches = 100;
    for (size_t i = 0; i < components.size(); ++i) {
        // Numbers run down to 0 in sending order, so five components get 4, 3, 2, 1, 0. The input
        // line repeats the number, which gives each token a line of its own to compare.
        components[i].tokenNumber = static_cast<uint16_t>(components.size() - 1 - i);
        components[i].inputLine = components[i].tokenNumber;
    }
    record.components = std::move(components);
    return record;
}

// The context decides which optional parts are written, so the instance that reads the bytes must
// be set up for the same context. A failed encoding is reported but doesn't stop the caller,
// because a gtest ASSERT can't be used in a function that returns a value.
Bytes Encode(const SearchRecord &record, const SearchContext &context = {}) {
    kt::vrc::SendBuffer buffer;
    EXPECT_EQ(kt::vrc::EncodeSearchRecord(buffer, record, context), KT_OK);
    return Bytes(buffer.Data(), buffer.Data() + buffer.Position());
}

std::filesystem::path GoldenPath(const std::string &file) {
    return std::filesystem::path(KT_TEST_SOURCE_DIR) / "tests" / "verify" / "client" / "golden" / file;
}

// A file that can't be opened gives an empty vector, not an error, so a caller should check for
// that before it trusts a later result.
Bytes ReadGolden(const std::string &file) {
    std::ifstream in(GoldenPath(file), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The context a golden body was written for, from its dump.
SearchContext GoldenContext(const std::string &stem) {
    // A dump that can't be opened leaves the default context, with which ContextInstance builds a
    // GBR instance.
    std::ifstream in(GoldenPath("search_" + stem + ".dump"));
    SearchContext context;
    std::string part, name, value;
    // The dump is read as triples of words, and the context triples must come first: the loop ends
    // at the first triple that starts with another word. Names not listed here are passed over.
    while (in >> part >> name >> value && part == "context") {
        const bool on = value == "1";
        if (name == "score_unfiltered") context.scoreUnfiltered = on;
        if (name == "frx") context.frx = on;
        if (name == "usa_certified") context.usaCertified = on;
    }
    return context;
}

// ---- instances -------------------------------------------------------------

// An instance initialised as the host's 2802 reader does, for the country.
InstancePtr NewInstance(const char *code, uint16_t country) {
    // The instance is built by encoding an initialise body and reading it back, so the lists and
    // settings the search reader relies on come from the engine's own code and are not set by
    // hand.
    kt::vrc::InitialiseRecord init;
    init.countryCode = code;
    init.engineCountry = country;
    // FRX has a rule count of its own, so the number of result rules follows the country. The
    // rules themselves are left empty.
    init.resultRules.assign(country == kt::engine::kCountryFrx ? kt::vrc::kInitResultRulesFRX
                                                               : kt::vrc::kInitResultRules,
                            {});
    kt::vrc::SendBuffer buffer;
    EXPECT_EQ(kt::vrc::EncodeInitialiseBody(init, buffer), KT_OK);
    // The pointer takes ownership before the body is read, so a failed read still ends in the
    // releaser.
    InstancePtr instance(new EngineInstance());
    EXPECT_EQ(kt::engine::ReadInitialiseBuffer(instance.get(), buffer.Data(), buffer.Position()), KT_OK);
    return instance;
}

// An instance for the context a body was written in.
InstancePtr ContextInstance(const SearchContext &context) {
    // FRX is tested first and wins if both country flags are set. With neither flag the body
    // counts as a GBR one.
    InstancePtr instance = context.frx    ? NewInstance("FRX", kt::engine::kCountryFrx)
                           : context.usaCertified ? NewInstance("USA", kt::engine::kCountryUsa)
                                                  : NewInstance("GBR", kt::engine::kCountryGbr);
    // The initialise record made by NewInstance doesn't set these two, so they are switched on
    // afterwards. They must be in place before the search body is read, because they change what
    // the reader takes from it.
    if (context.scoreUnfiltered) instance->words.scoreUnfiltered = 1;
    if (context.usaCertified) instance->settings.certified = 1;
    return instance;
}

StatusCode Read(EngineInstance *instance, const Bytes &body) {
    return kt::engine::ReadSearchBuffer(instance, body.data(), body.size());
}

// ---- what a token holds ----------------------------------------------------

struct TokenSummary {
    // A flat copy of a token, so that whole lists of tokens can be compared in one EXPECT_EQ. For
    // batch items, user items and sub-items it holds the counts and not the contents; a test that
    // cares about an item has to look at the token itself. The defaulted comparison takes in any
    // field added later.
    std::string text, search, third;
    uint32_t number = 0, line = 0, mark = 0, mark2 = 0;
    uint64_t batchBits = 0, userBits = 0, objectBits = 0;
    uint32_t batchCount = 0, userCount = 0, subItems = 0, unfiltered = 0;
    bool operator==(const TokenSummary &) const = default;
};

// gtest prints a summary through this operator when a comparison fails. The bars between the three
// texts make an empty one visible. The patterns come out in decimal, so 0x800 shows as 2048.
std::ostream &operator<<(std::ostream &out, const TokenSummary &t) {
    return out << "<" << t.text << "|" << t.search << "|" << t.third << "> #" << t.number << " line " << t.line
               << " marks " << t.mark << "," << t.mark2 << " B" << t.batchBits << ":" << t.batchCount << " U"
               << t.userBits << ":" << t.userCount << " O" << t.objectBits << " sub " << t.subItems << " unfiltered " << t.unfiltered;
}

// The values are matched to TokenSummary by position alone. Many neighbours have the same type, so
// a field moved in the struct without moving it here would compile and compare the wrong values.
TokenSummary Summarise(const EngineToken &token) {
    return {token.text,      token.searchText, token.thirdText,  token.componentNumber, token.inputLine,
            token.lineMark,  token.secondLineMark, token.batchBits, token.userBits,      token.objectBits,
            token.batchCount, token.userCount, token.subItemCount, token.unfilteredValue};
}

// The loop stops at count, not at capacity: records past count may still hold data, such as a
// continuation set aside by a join, and are not part of the input.
std::vector<TokenSummary> Summarise(const EngineTokenArray &array) {
    std::vector<TokenSummary> tokens;
    for (uint32_t i = 0; i < array.count; ++i) tokens.push_back(Summarise(array.records[i]));
    return tokens;
}

// The token a component becomes when nothing is joined or moved.
TokenSummary Expected(const SearchComponent &c, bool isName, bool scoreUnfiltered = false) {
    TokenSummary t;
    // The unfiltered value shows up on address tokens when the context asks for it. In every other
    // case the token is expected to hold 0.
    t.unfiltered = scoreUnfiltered && !isName ? c.unfilteredValue : 0;
    // A token keeps at most 95 characters of each text. A shorter text comes through whole, since
    // substr stops at its end.
    t.text = c.text.substr(0, 95);
    t.search = c.wordRule1.substr(0, 95);
    t.third = c.wordRule2.substr(0, 95);
    t.number = c.tokenNumber;
    t.line = c.inputLine;
    // The two postcode marks belong to address components. For a name 0 is expected, even if the
    // component carried a value.
    t.mark = isName ? 0 : c.postcodeState;
    t.mark2 = isName ? 0 : c.postcodeFlag;
    t.batchBits = c.batchPattern;
    t.userBits = c.userPattern;
    // The object bits are the union of both patterns: batch 0x8 and user 0x800 give 0x808.
    t.objectBits = uint64_t{c.batchPattern} | c.userPattern;
    t.batchCount = static_cast<uint32_t>(c.batch.size());
    t.userCount = static_cast<uint32_t>(c.user.size());
    t.subItems = static_cast<uint32_t>(c.filters.size());
    return t;
}

// The address and name tokens a body without joins gives: slots are filled
// from the top down.
void ExpectTokensOf(const EngineInstance &instance, const SearchRecord &record, const SearchContext &context) {
    // The record must be one the reader stores one to one. A join lowers the token count and a
    // CEDEX move changes texts, so the tests for those compare the tokens on their own.
    const uint32_t addressCount = record.header.addressCount;
    const uint32_t nameCount = record.header.nameCount;
    std::vector<TokenSummary> address(addressCount), names(nameCount);
    // Address and name slots are two arrays, each filled from its top. With three addresses and
    // two names, components 0, 1, 2 go to address slots 2, 1, 0, and components 3 and 4 to name
    // slots 1 and 0.
    for (size_t k = 0; k < record.components.size(); ++k) {
        const bool isName = k >= addressCount;
        const TokenSummary t = Expected(record.components[k], isName, context.scoreUnfiltered);
        if (isName) {
            names[addressCount + nameCount - 1 - k] = t;
        } else {
            address[addressCount - 1 - k] = t;
        }
    }
    EXPECT_EQ(Summarise(instance.input.address), address);
    EXPECT_EQ(Summarise(instance.input.names), names);
    EXPECT_EQ(instance.input.namesPresent, nameCount > 0 ? 1u : 0u);
    for (uint32_t m = 0; m < kt::engine::kIgnoreMaskCount; ++m) {
        EXPECT_EQ(instance.input.ignore[m], record.trailer.masks[m]) << m;
    }
    EXPECT_EQ(instance.input.poBoxFormatMask, record.trailer.poBoxMask);
    // For the extra strings just the number is compared. Their texts, which are cut to 95
    // characters, are checked by the test that sends some.
    EXPECT_EQ(instance.input.extraCount, record.extras.size());
    EXPECT_EQ(instance.search.maxMatches, record.header.maxMatches);
    EXPECT_EQ(instance.input.timeLimit, record.header.timeLimit);
}

class SearchReadTest : public kt::test::KernelTest {};

// ---- header, trailer, slots --------------------------------------------------

TEST_F(SearchReadTest, HeaderAndTrailerBytesGiveTheirValues) {
    // Header and trailer are written out as bytes, without the encoder, so an error made alike in
    // encoder and reader can't cancel itself out here.
    InstancePtr instance = NewInstance("GBR", kt::engine::kCountryGbr);
    // Two address components between the header and the trailer as bytes.
    kt::vrc::SendBuffer components;
    for (const SearchComponent &c : {Address("LONDON"), Address("HIGH STREET")}) {
        ASSERT_EQ(kt::vrc::EncodeSearchComponent(components,
                                                 {.filters = {},
                                                  .text = c.text,
                                                  .batchPattern = c.batchPattern,
                                                  .batch = c.batch,
                                                  .user = {},
                                                  .wordRule1 = c.wordRule1,
                                                  .wordRule2 = c.wordRule2,
                                                  .unfiltered = {}},
                                                 {}),
                  KT_OK);
    }
    // Numbers are little-endian: 2 addresses, 0 names, 88 13 00 00 = 0x1388 = 5000 for the time
    // limit, 0A = 10 for the maximum of matches, and a two-byte flatten value of 0.
    Bytes body = SearchReadHex("02000000 00000000 88130000 0A000000 0000");
    body.insert(body.end(), components.Data(), components.Data() + components.Position());
    // The bytes 00 00 00 18 are the first ignore mask, 0x18000000. The 40 zero digits are 20
    // bytes, five more masks of four bytes. Then come the PO box mask 2 and an extra string count
    // of 0, two bytes each.
    const Bytes trailer = SearchReadHex("00000018" + std::string(40, '0') + "0200 0000");
    body.insert(body.end(), trailer.begin(), trailer.end());

    ASSERT_EQ(Read(instance.get(), body), KT_OK);
    EXPECT_EQ(instance->input.address.count, 2u);
    EXPECT_EQ(instance->input.names.count, 0u);
    EXPECT_EQ(instance->input.timeLimit, 5000u);
    EXPECT_EQ(instance->search.maxMatches, 10u);
    EXPECT_EQ(instance->search.flatten, 0u);
    EXPECT_EQ(instance->input.ignore[kt::engine::kIgnoreGeneric], 0x18000000u);
    for (uint32_t m = 1; m < kt::engine::kIgnoreMaskCount; ++m) EXPECT_EQ(instance->input.ignore[m], 0u);
    EXPECT_EQ(instance->input.poBoxFormatMask, 2u);
    EXPECT_EQ(instance->input.extraCount, 0u);
    // The first component sent is the last token.
    EXPECT_STREQ(instance->input.address.records[1].text, "LONDON");
    EXPECT_STREQ(instance->input.address.records[0].text, "HIGH STREET");
}

// Five components, the last two of them names, carry a value in almost every field. The texts of
// 120 and 150 characters check that sub-items and extra strings are cut at 95 like the token
// texts.
TEST_F(SearchReadTest, SlotsFillFromTheTopWithMarksSubItemsAndExtras) {
    InstancePtr instance = NewInstance("GBR", kt::engine::kCountryGbr);
    SearchComponent postcode = Address("SW1A 2AA", 0x10, {{4, 0, 0}});
    postcode.postcodeState = 1;
    postcode.postcodeFlag = 1;
    postcode.filters = {{1, 2, 3, "SW1A"}, {4, 5, 6, std::string(120, 'F')}};
    SearchRecord record = MakeRequest({postcode, Address("LONDON", 0x40, {{6, 1, 0}}), Address("10 DOWNING STREET"),
                                   Name("JONES"), Name("SMITH")},
                                  2);
    // The engine keeps flatten as a yes or no: the 7 sent here is read back as 1.
    record.header.flatten = 7;
    record.trailer.masks = {1, 2, 3, 4, 5, 6};
    record.trailer.poBoxMask = 0x0002;
    record.extras = {"EXTRA ONE", std::string(150, 'X')};
    ASSERT_EQ(Read(instance.get(), Encode(record)), KT_OK);
    ExpectTokensOf(*instance, record, {});
    EXPECT_EQ(instance->search.flatten, 1u);
    // The postcode was the first of three address components sent, so it sits in the highest slot,
    // 2.
    const EngineToken &top = instance->input.address.records[2];
    ASSERT_EQ(top.subItemCount, 2u);
    EXPECT_EQ(top.subItems[1].a, 4u);
    EXPECT_EQ(top.subItems[1].c, 6u);
    EXPECT_EQ(std::strlen(top.subItems[1].text), 95u);
    ASSERT_EQ(instance->input.extraCount, 2u);
    EXPECT_STREQ(instance->input.extraStrings[0], "EXTRA ONE");
    EXPECT_EQ(std::strlen(instance->input.extraStrings[1]), 95u);

    // A second search on the same instance: the counts and lists start
    // again; extras of none leave count 0.
    SearchRecord second = MakeRequest({Address("HIGH STREET")});
    // The second request is smaller in every respect: one address, no names, no extras, default
    // masks. Anything left from the first search would show in the comparison.
    ASSERT_EQ(Read(instance.get(), Encode(second)), KT_OK);
    ExpectTokensOf(*instance, second, {});
    EXPECT_EQ(instance->input.namesPresent, 0u);
}

// ---- the reader's edge cases ---------------------------------------------------

struct EdgeCase {
    // Components and expected texts run in opposite directions, as slots fill from the top. The
    // length of texts is also the expected token count, so a list shorter than components means
    // that something was joined.
    const char *what;
    const char *code;
    uint16_t country;
    std::vector<SearchComponent> components;  // sent in this order, all address components
    std::vector<std::string> texts;           // address token texts from slot 0 up
    std::vector<std::string> searches;        // their search texts
};

TEST_F(SearchReadTest, EdgeCasesJoinsCedexAndLongTexts) {
    // This component has the same "-#" as the continuation below, but it is sent first. There is
    // nothing before it to join, so it has to come out as an ordinary token.
    SearchComponent first = Address("FLAT 2");
    first.wordRule2 = "-#";
    SearchComponent continuation = Address("FLAT 2", 0x1, {{0, 0, 0}});
    continuation.wordRule2 = "-#";
    const std::string longText(200, 'A');
    SearchComponent longOne = Address(longText);
    // A join and a CEDEX move differ in what they change. A join puts the continuation's text in
    // front of the earlier search text, "FLAT 2 HIGH STREET", leaves the stored text "HIGH STREET"
    // alone and uses up one token. A move appends "CEDEX 07" to the stored text of PARIS and
    // empties its own, while both search texts and the token count stay. The word is recognised in
    // lower case and moved as it was written.
    const std::vector<EdgeCase> cases = {
        {"a continuation read first is stored normally", "GBR", kt::engine::kCountryGbr,
         {first, Address("LONDON")}, {"LONDON", "FLAT 2"}, {"LONDON", "FLAT 2"}},
        {"a continuation joins the component before it", "GBR", kt::engine::kCountryGbr,
         {Address("LONDON"), Address("HIGH STREET"), continuation},
         {"HIGH STREET", "LONDON"}, {"FLAT 2 HIGH STREET", "LONDON"}},
        {"two continuations join in turn", "GBR", kt::engine::kCountryGbr,
         {Address("HIGH STREET"), continuation, continuation},
         {"HIGH STREET"}, {"FLAT 2 FLAT 2 HIGH STREET"}},
        {"CEDEX and two digits move onto the next component", "FRA", kt::engine::kCountryFra,
         {Address("CEDEX 07"), Address("PARIS")}, {"PARIS CEDEX 07", ""}, {"PARIS", "CEDEX 07"}},
        {"CEDEX alone moves too", "FRP", kt::engine::kCountryFrp,
         {Address("cedex"), Address("LYON")}, {"LYON cedex", ""}, {"LYON", "cedex"}},
        {"CEDEX followed by a letter stays", "FRA", kt::engine::kCountryFra,
         {Address("CEDEXA 07"), Address("PARIS")}, {"PARIS", "CEDEXA 07"}, {"PARIS", "CEDEXA 07"}},
        {"CEDEX is moved only for FRA and FRP", "GBR", kt::engine::kCountryGbr,
         {Address("CEDEX 07"), Address("PARIS")}, {"PARIS", "CEDEX 07"}, {"PARIS", "CEDEX 07"}},
        {"a text of 200 characters keeps 95 and the next field reads", "GBR", kt::engine::kCountryGbr,
         {longOne, Address("LONDON")}, {"LONDON", longText.substr(0, 95)}, {"LONDON", longText.substr(0, 95)}},
    };
    for (const EdgeCase &edge : cases) {
        SCOPED_TRACE(edge.what);
        InstancePtr instance = NewInstance(edge.code, edge.country);
        SearchRecord record = MakeRequest(edge.components);
        ASSERT_EQ(Read(instance.get(), Encode(record)), KT_OK);
        const EngineTokenArray &address = instance->input.address;
        // The count has to be right before the loop starts, because the loop indexes the expected
        // texts by token number.
        ASSERT_EQ(address.count, edge.texts.size());
        for (uint32_t i = 0; i < address.count; ++i) {
            EXPECT_EQ(address.records[i].text, edge.texts[i]) << i;
            EXPECT_EQ(address.records[i].searchText, edge.searches[i]) << i;
        }
    }
}

// The three components get slots 2, 1 and 0 and numbers 2, 1 and 0. The join closes the gap left
// by the continuation: LONDON ends in slot 1 and HIGH STREET in slot 0, and the street keeps its
// own number 1.
TEST_F(SearchReadTest, JoinTakesThePatternsAndMovesItsSlotToTheEnd) {
    InstancePtr instance = NewInstance("GBR", kt::engine::kCountryGbr);
    SearchComponent street = Address("HIGH STREET");
    street.postcodeState = 0;
    // Patterns and items differ from the street's on purpose. The street has 0x8 with one item, so
    // 0x1 with two items on the joined token shows that they were replaced and not merged.
    SearchComponent continuation = Address("FLAT 2", 0x1, {{0, 0, 0}, {0, 0, 1}});
    continuation.wordRule2 = "-#";
    continuation.userPattern = 0x2;
    continuation.user = {{1, 0, 0}};
    continuation.filters = {{9, 9, 9, "SUB"}};
    SearchRecord record = MakeRequest({Address("LONDON", 0x40, {{6, 1, 0}}), street, continuation});
    ASSERT_EQ(Read(instance.get(), Encode(record)), KT_OK);
    const EngineTokenArray &address = instance->input.address;
    ASSERT_EQ(address.count, 2u);
    const EngineToken &joined = address.records[0];
    EXPECT_STREQ(joined.text, "HIGH STREET");
    EXPECT_EQ(joined.componentNumber, 1u);
    EXPECT_EQ(joined.batchBits, 0x1u);
    ASSERT_EQ(joined.batchCount, 2u);
    EXPECT_EQ(joined.batchItems[1].wTag, 1u);
    EXPECT_EQ(joined.userBits, 0x2u);
    EXPECT_EQ(joined.userCount, 1u);
    // User pattern 0x2 comes over with the continuation as well, so the object bits are worked out
    // afresh: 0x1 | 0x2 = 0x3, without the street's former 0x8.
    EXPECT_EQ(joined.objectBits, 0x3u);
    EXPECT_EQ(joined.subItemCount, 0u);
    EXPECT_STREQ(address.records[1].text, "LONDON");
    // The continuation's own record, with its sub-item, is kept at the end.
    const EngineToken &setAside = address.records[address.capacity - 1];
    ASSERT_EQ(setAside.subItemCount, 1u);
    EXPECT_STREQ(setAside.subItems[0].text, "SUB");
    // The input words listed before the join follow their tokens down.
    std::vector<uint64_t> tokensListed;
    uint64_t count = 0;
    KTListEntries(instance->compare.inputWords, &count);
    for (uint64_t i = 0; i < count; ++i) {
        kt::engine::InputWordEntry entry{};
        ASSERT_EQ(KTListGet(instance->compare.inputWords, i, &entry), KT_OK);
        // The list has one entry per word, so HIGH and STREET repeat their token number.
        // Neighbouring repeats are folded to leave the order of the tokens.
        if (tokensListed.empty() || tokensListed.back() != entry.token) tokensListed.push_back(entry.token);
    }
    // LONDON was read into slot 2 and the street into slot 1; after the join their words must say
    // 1 and 0. An entry that wasn't moved along would point at the wrong token.
    EXPECT_EQ(tokensListed, (std::vector<uint64_t>{1, 0}));  // LONDON read first, then HIGH STREET
}

TEST_F(SearchReadTest, ThirtySixComponentsGrowTheTokensByFours) {
    InstancePtr instance = NewInstance("GBR", kt::engine::kCountryGbr);
    std::vector<SearchComponent> components;
    for (int i = 0; i < 36; ++i) components.push_back(Address("STREET " + std::to_string(i)));
    for (int i = 0; i < 5; ++i) components.push_back(Name("NAME " + std::to_string(i)));
    SearchRecord record = MakeRequest(components, 5);
    ASSERT_EQ(Read(instance.get(), Encode(record)), KT_OK);
    ExpectTokensOf(*instance, record, {});
    // Capacity grows in steps of four: 36 is a multiple of four and fits exactly, while the 5
    // names need a second step and end at 8.
    EXPECT_EQ(instance->input.address.capacity, 36u);
    EXPECT_EQ(instance->input.names.capacity, 8u);
}

// ---- traces ------------------------------------------------------------------

struct TraceCase {
    // One value of the global trace mask and the complete log text that reading a single component
    // must leave behind.
    uint32_t mask;
    const char *expected;
};

TEST_F(SearchReadTest, TraceCompactAndLongForms) {
    // The mask is global and would stay set for later tests. It is put back straight after the
    // read, before any ASSERT can leave the function.
    const uint32_t saved = gdwTracing;
    // Six items are one more than the long form prints on a line, so its wrap after five is
    // exercised.
    std::vector<OLT> six;
    for (uint32_t i = 0; i < 6; ++i) six.push_back({3, 0, i});
    // The two forms print the same values differently. The compact one gives the user pattern in
    // decimal, 2048, the long one in hex, 800; both print the item's first number in hex, so 11 is
    // b. With both bits set, 0x9, the long form alone appears, and 0x10 logs nothing here.
    const TraceCase cases[] = {
        {0x8, "<HIGH ST> [B 8:06]{3:0:0}{3:0:1}{3:0:2}{3:0:3}{3:0:4}{3:0:5} [U2048:01]{b:0:0}\n"},
        {0x1, "Received <HIGH ST> as...\n"
              "    Batch determined objects bit pattern 8; 6 address items:-\n"
              "        {3:0:0}, {3:0:1}, {3:0:2}, {3:0:3}, {3:0:4}, \n"
              "        {3:0:5}\n"
              "    User specified objects bit pattern 800; 1 address items:-\n"
              "        {b:0:0}\n"
              "\n"},
        {0x9, "Received <HIGH ST> as...\n"
              "    Batch determined objects bit pattern 8; 6 address items:-\n"
              "        {3:0:0}, {3:0:1}, {3:0:2}, {3:0:3}, {3:0:4}, \n"
              "        {3:0:5}\n"
              "    User specified objects bit pattern 800; 1 address items:-\n"
              "        {b:0:0}\n"
              "\n"},
        {0x10, ""},
    };
    for (const TraceCase &trace : cases) {
        SCOPED_TRACE(trace.mask);
        // A new instance for every mask keeps the text of one case out of the next.
        InstancePtr instance = NewInstance("GBR", kt::engine::kCountryGbr);
        // The buffer is zeroed, so its text starts as an empty string. The last case, which
        // expects nothing to be logged, depends on that.
        instance->log = static_cast<RemoteLogBuffer *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RemoteLogBuffer)));
        ASSERT_NE(instance->log, nullptr);
        SearchComponent name = Name("HIGH ST");
        name.batchPattern = 0x8;
        name.batch = six;
        gdwTracing = trace.mask;
        const StatusCode status = Read(instance.get(), Encode(MakeRequest({name}, 1)));
        gdwTracing = saved;
        ASSERT_EQ(status, KT_OK);
        EXPECT_STREQ(instance->log->sText, trace.expected);
    }
}

// ---- malformed and out-of-order bodies ----------------------------------------

TEST_F(SearchReadTest, MalformedEveryCutBodyIsRefused) {
    // One instance takes every bad body and the good one at the end, which shows that a refusal at
    // any point leaves it fit for the next search.
    InstancePtr instance = NewInstance("GBR", kt::engine::kCountryGbr);
    SearchRecord record = MakeRequest({Address("LONDON"), Address("HIGH STREET"), Name("SMITH")}, 1);
    record.extras = {"X"};
    const Bytes body = Encode(record);
    // Every proper prefix is tried, from no bytes at all to all but the last one. Wherever the cut
    // falls, inside a number, a text or the trailer, the answer must be the same status.
    for (size_t n = 0; n < body.size(); ++n) {
        const Bytes cut(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_EQ(Read(instance.get(), cut), KT_ERR_COMMS_BAD_VALUE) << n;
    }
    // A body must be used up exactly: one byte too many is refused just like one too few.
    Bytes longer = body;
    longer.push_back(0);
    EXPECT_EQ(Read(instance.get(), longer), KT_ERR_COMMS_BAD_VALUE);
    EXPECT_EQ(kt::engine::ReadSearchBuffer(instance.get(), nullptr, 0), KT_ERR_COMMS_BAD_VALUE);
    ASSERT_EQ(Read(instance.get(), body), KT_OK);
}

TEST_F(SearchReadTest, MalformedCountsAreRefusedBeforeTokensGrow) {
    InstancePtr instance = NewInstance("GBR", kt::engine::kCountryGbr);
    const Bytes body = Encode(MakeRequest({Address("LONDON")}));
    struct Patch {
        const char *what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    // The batch item count of the component sits after its texts and
    // numbers: 2 (filters) + 7 ("LONDON") + 8 + 4.
    const size_t itemCount = kt::vrc::kSearchHeaderSize + 2 + 7 + 8 + 4;
    // The bytes are little-endian. 71 02 is 0x271 = 625, one above the limit. 00 02 is 512, which
    // the limit allows but which this short body can't hold. The name count is 0x100000, over a
    // million.
    const Patch patches[] = {
        {"address count beyond the bytes", 0, {0xff, 0xff, 0xff, 0x7f}},
        {"name count beyond the bytes", 4, {0x00, 0x00, 0x10, 0x00}},
        {"batch items above 624", itemCount, {0x71, 0x02}},
        {"batch items beyond the bytes", itemCount, {0x00, 0x02}},
    };
    for (const Patch &patch : patches) {
        SCOPED_TRACE(patch.what);
        Bytes bad = body;
        std::copy(patch.bytes.begin(), patch.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(patch.at));
        EXPECT_EQ(Read(instance.get(), bad), KT_ERR_COMMS_BAD_VALUE);
        // Capacity must still be 0 after each refusal. This is also what lets the patches share
        // one instance, as each starts with no tokens allocated.
        EXPECT_EQ(instance->input.address.capacity, 0u);
        EXPECT_EQ(instance->input.names.capacity, 0u);
    }
}

// Each component costs a whole token record but only a few bytes of body:
// more than 256 of one kind are refused before the tokens grow.
TEST_F(SearchReadTest, ComponentCountsBeyondTheLimitAreRefusedBeforeTokensGrow) {
    // The pair brackets the limit: 256 is the last count accepted, 257 the first refused. Each
    // gets its own instance, otherwise the capacity left by 256 would hide whether 257 had
    // allocated anything.
    for (const size_t count : {size_t{256}, size_t{257}}) {
        SCOPED_TRACE(count);
        InstancePtr instance = NewInstance("GBR", kt::engine::kCountryGbr);
        const Bytes body = Encode(MakeRequest(std::vector<SearchComponent>(count, Address("A"))));
        if (count == 256) {
            EXPECT_EQ(Read(instance.get(), body), KT_OK);
            EXPECT_EQ(instance->input.address.count, 256u);
        } else {
            EXPECT_EQ(Read(instance.get(), body), KT_ERR_COMMS_BAD_VALUE);
            EXPECT_EQ(instance->input.address.capacity, 0u);
        }
    }
}

TEST_F(SearchReadTest, OrderNamesOnlyAfterEveryAddressComponent) {
    // nameCount splits the components by position, and each case disagrees with that split. In the
    // second, LONDON fills the one address slot and HIGH STREET arrives where a name is due.
    struct OrderCase {
        const char *what;
        std::vector<SearchComponent> components;
        uint32_t nameCount;
    };
    const OrderCase cases[] = {
        {"a name while address slots remain", {Name("SMITH"), Address("LONDON")}, 1},
        {"an address component after the address slots", {Address("LONDON"), Address("HIGH STREET")}, 1},
        {"names only but counted as addresses", {Name("SMITH")}, 0},
    };
    for (const OrderCase &order : cases) {
        SCOPED_TRACE(order.what);
        InstancePtr instance = NewInstance("GBR", kt::engine::kCountryGbr);
        EXPECT_EQ(Read(instance.get(), Encode(MakeRequest(order.components, order.nameCount))), KT_ERR_COMMS_BAD_VALUE);
        // Refusal must leave no half-read input: in the second case LONDON had already been read
        // when the error came up, and still the count is 0.
        EXPECT_EQ(instance->input.address.count, 0u);
    }
}

// ---- golden bodies and the USA block --------------------------------------------

TEST_F(SearchReadTest, GoldenBodiesDecodeIntoTheirTokens) {
    const char *stems[] = {"downing_street",    "frx_ranges", "locked_bag",           "name_between",
                           "premise_split",     "unfiltered_marker", "usa_compatibility", "usa_lines"};
    // The expected tokens come from decoding the same bytes with the client's decoder, so two
    // readers are compared on one body. Both need the context from the dump.
    for (const char *stem : stems) {
        SCOPED_TRACE(stem);
        const Bytes body = ReadGolden(std::string("search_") + stem + ".bin");
        ASSERT_FALSE(body.empty());
        const SearchContext context = GoldenContext(stem);
        SearchRecord record;
        ASSERT_TRUE(kt::vrc::DecodeSearchBody(body.data(), body.size(), context, record));
        InstancePtr instance = ContextInstance(context);
        ASSERT_EQ(Read(instance.get(), body), KT_OK);
        ExpectTokensOf(*instance, record, context);
        if (context.frx) {
            EXPECT_EQ(instance->input.franceInput, record.trailer.frxFlag);
        }
        if (context.usaCertified) {
            EXPECT_EQ(instance->input.standardizedOutput, record.usaLines[0]);
            EXPECT_EQ(instance->input.usaLines[2], record.usaLines[3]);
        }
        if (std::string(stem) == "locked_bag") {
            EXPECT_EQ(instance->input.poBoxFormatMask, 0x0002u);
        }
    }
}

TEST_F(SearchReadTest, UsaCertifiedBlockKeepsItsLinesAsText) {
    const SearchContext context{false, false, true};
    InstancePtr instance = ContextInstance(context);
    SearchRecord record = MakeRequest({Address("SPRINGFIELD IL 62701"), Address("1 MAIN ST")});
    record.usaLines = {"/no/such/dir/out.txt", "ACME", "", "1 MAIN ST", "APT 2", std::string(1100, 'L'), "62701"};
    // As with flatten, the number sent is kept as a yes or no: 5 is read back as a flag of 1.
    record.matchToDTSWanted = 5;
    ASSERT_EQ(Read(instance.get(), Encode(record, context)), KT_OK);
    ExpectTokensOf(*instance, record, context);
    EXPECT_STREQ(instance->input.standardizedOutput, "/no/such/dir/out.txt");
    EXPECT_FALSE(std::filesystem::exists("/no/such/dir/out.txt"));
    EXPECT_STREQ(instance->input.usaLines[0], "ACME");
    EXPECT_STREQ(instance->input.usaLines[3], "APT 2");
    EXPECT_EQ(std::strlen(instance->input.usaLines[4]), 1024u);
    EXPECT_STREQ(instance->input.usaLines[5], "62701");
    EXPECT_EQ(instance->input.usaFlag, 1u);
    // Read as a GBR instance the same body has bytes left over.
    InstancePtr gbr = NewInstance("GBR", kt::engine::kCountryGbr);
    // A GBR instance doesn't expect the USA block, so its bytes are left at the end and the body
    // is refused. Encoder and instance have to agree on the context.
    EXPECT_EQ(Read(gbr.get(), Encode(record, context)), KT_ERR_COMMS_BAD_VALUE);
}

// ---- duplicate input words -------------------------------------------------------

TEST_F(SearchReadTest, DuplicatesListWordsWithTheSameClasses) {
    // The first part fills the word list by hand and calls the duplicate builder alone; the later
    // parts go through the reader.
    InstancePtr instance = NewInstance("GBR", kt::engine::kCountryGbr);
    HLIST words = instance->compare.inputWords;
    ASSERT_NE(words, nullptr);
    struct Word {
        uint64_t token, word;
        std::vector<uint64_t> classes;
    };
    // Two words are duplicates when their class lists are equal. Words 0 and 2 of token 0 and word
    // 0 of token 1 share {5,6}; word 1 of token 1 and word 0 of token 3 share {7}. The two words
    // of token 2, {5} and {5,6,7}, overlap with others but equal none, so they must not be listed.
    const Word entries[] = {
        {0, 0, {5, 6}}, {0, 2, {5, 6}}, {1, 0, {5, 6}}, {1, 1, {7}}, {2, 0, {5}}, {2, 3, {5, 6, 7}}, {3, 0, {7}},
    };
    for (const Word &w : entries) {
        kt::engine::InputWordEntry entry{};
        entry.token = w.token;
        entry.word = w.word;
        entry.classCount = w.classes.size();
        std::copy(w.classes.begin(), w.classes.end(), entry.classes);
        ASSERT_EQ(_ListAdd(words, &entry, nullptr), KT_OK);
    }
    ASSERT_EQ(kt::engine::BuildInputDuplicateList(instance.get()), KT_OK);
    uint64_t count = 0;
    KTListEntries(instance->compare.inputDuplicates, &count);
    std::vector<std::vector<uint64_t>> listed;
    for (uint64_t i = 0; i < count; ++i) {
        kt::engine::InputDuplicateEntry entry{};
        ASSERT_EQ(KTListGet(instance->compare.inputDuplicates, i, &entry), KT_OK);
        listed.push_back({entry.token, entry.wordPosition, entry.sameToken});
    }
    // Descending by token and word; a twin in the same token marks it.
    const std::vector<std::vector<uint64_t>> expected = {{3, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 2, 1}, {0, 0, 1}};
    EXPECT_EQ(listed, expected);

    // The reader lists a word repeated in one component.
    ASSERT_EQ(Read(instance.get(), Encode(MakeRequest({Address("LONDON"), Address("HIGH STREET HIGH")}))), KT_OK);
    listed.clear();
    KTListEntries(instance->compare.inputDuplicates, &count);
    for (uint64_t i = 0; i < count; ++i) {
        kt::engine::InputDuplicateEntry entry{};
        ASSERT_EQ(KTListGet(instance->compare.inputDuplicates, i, &entry), KT_OK);
        listed.push_back({entry.token, entry.wordPosition, entry.sameToken});
    }
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0][0], 0u);
    EXPECT_EQ(listed[0][2], 1u);
    EXPECT_EQ(listed[1][0], 0u);
    EXPECT_EQ(listed[1][1], 0u);

    // With TokenScore the reader builds no duplicate list.
    instance->settings.tokenScore = 1;
    ASSERT_EQ(Read(instance.get(), Encode(MakeRequest({Address("HIGH HIGH")}))), KT_OK);
    KTListEntries(instance->compare.inputDuplicates, &count);
    EXPECT_EQ(count, 0u);
}

// ---- ZIP-to-DTS --------------------------------------------------------------------

TEST_F(SearchReadTest, ZipReplyBytesAndTexts) {
    InstancePtr instance = NewInstance("USA", kt::engine::kCountryUsa);
    // The reply has four bytes for each position after a two-byte count. 0x100000200 doesn't fit,
    // and its low half 0x200 is what the expected bytes contain.
    const uint64_t positions[] = {0x100, 0x100000200};
    ASSERT_EQ(kt::engine::WriteZipDTSReply(instance.get(), positions, 2), KT_OK);
    EXPECT_EQ(Bytes(instance->reply.data, instance->reply.data + instance->reply.used),
              SearchReadHex("0200 00010000 00020000"));
    // One position above the maximum is refused outright; the list is not shortened to fit.
    std::vector<uint64_t> many(kt::engine::kZipDtsMaxPositions + 1, 1);
    EXPECT_EQ(kt::engine::WriteZipDTSReply(instance.get(), many.data(), static_cast<uint32_t>(many.size())),
              KT_ERR_VOV_INVALID_VALUE);

    // The body is two texts, each closed by a NUL. The ZIP buffer has room for three characters
    // and a NUL, so "62701" is cut to "627". The reader must still step over the whole text, or
    // the second one would start with "01".
    const Bytes body = {'6', '2', '7', '0', '1', 0, '1', '2', '3', '4', 0};
    char zip[4], plusFour[256];
    ASSERT_EQ(kt::engine::ReadZipMatchToDTSBuffer(instance.get(), body.data(), body.size(), zip, sizeof zip,
                                                  plusFour, sizeof plusFour),
              KT_OK);
    EXPECT_STREQ(zip, "627");
    EXPECT_STREQ(plusFour, "1234");
    // Without a closing NUL the text has no end within the body, and the read fails. The buffer
    // must then be empty and not hold "62" or the earlier "627".
    const Bytes noNul = {'6', '2'};
    EXPECT_EQ(kt::engine::ReadZipMatchToDTSBuffer(instance.get(), noNul.data(), noNul.size(), zip, sizeof zip,
                                                  plusFour, sizeof plusFour),
              KT_ERR_COMMS_BAD_VALUE);
    EXPECT_STREQ(zip, "");
}

// ---- through a host --------------------------------------------------------------

// What the stand-in search saw of the decoded input.
struct SearchSeen {
    std::vector<TokenSummary> address, names;
    uint32_t addressCapacity = 0;
    uint32_t poBoxFormatMask = 0;
    uint64_t ignore0 = 0;
};
// The hook gets nothing but the instance, so a global carries its findings to the test. That works
// because the inline host runs in the test's own process. Clear it before a search whose result is
// compared, or an earlier one could pass for it.
SearchSeen gSearchSeen;

StatusCode SearchReadCapture(EngineInstance *instance) {
    gSearchSeen.address = Summarise(instance->input.address);
    gSearchSeen.names = Summarise(instance->input.names);
    gSearchSeen.addressCapacity = instance->input.address.capacity;
    gSearchSeen.poBoxFormatMask = instance->input.poBoxFormatMask;
    gSearchSeen.ignore0 = instance->input.ignore[kt::engine::kIgnoreGeneric];
    return KT_OK;
}

// The order in SetUp matters: the host is started, the data set selected, the hook installed and
// the engine initialised last, so that a test can send its search at once.
class SearchReadGlueTest : public kt::test::EngineGlueTest {
protected:
    void SetUp() override {
        EngineGlueTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // asked for here before going on.
        if (HasFatalFailure()) return;
        gSearchSeen = {};
        ASSERT_NO_FATAL_FAILURE(StartHost(kt::test::EngineTransport::kInline));
        ASSERT_EQ(SelectDataSet(connection_), KT_OK);
        SetHooks(nullptr, &SearchReadCapture);
        ASSERT_EQ(Initialise().status, KT_OK);
    }
    // Built from the byte range and not from a C string, as a body is full of zero bytes that
    // would end it early.
    static std::string AsText(const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }
};

TEST_F(SearchReadGlueTest, GoldenGbrBodiesReachTheSearchAsTokens) {
    // These four bodies are decoded with the default context, which fits the plain GBR engine the
    // fixture initialises.
    for (const char *stem : {"downing_street", "locked_bag", "name_between", "premise_split"}) {
        SCOPED_TRACE(stem);
        const Bytes body = ReadGolden(std::string("search_") + stem + ".bin");
        SearchRecord record;
        ASSERT_TRUE(kt::vrc::DecodeSearchBody(body.data(), body.size(), {}, record));
        gSearchSeen = {};
        ASSERT_EQ(Search(AsText(body)).status, KT_OK) << kt::test::NewestErrorTexts(3);
        // The sizes are asserted first, since the loop below indexes the captured tokens by the
        // counts of the decoded record.
        ASSERT_EQ(gSearchSeen.address.size(), record.header.addressCount);
        ASSERT_EQ(gSearchSeen.names.size(), record.header.nameCount);
        for (uint32_t k = 0; k < record.header.addressCount; ++k) {
            EXPECT_EQ(gSearchSeen.address[record.header.addressCount - 1 - k],
                      Expected(record.components[k], false));
        }
        EXPECT_EQ(gSearchSeen.poBoxFormatMask, record.trailer.poBoxMask);
        EXPECT_EQ(gSearchSeen.ignore0, record.trailer.masks[0]);
    }
}

TEST_F(SearchReadGlueTest, ThirtySixComponentsGrowTheInitialisedTokens) {
    // Here the tokens grow on the instance the host set up from its own initialise request, not on
    // one built by NewInstance.
    std::vector<SearchComponent> components;
    for (int i = 0; i < 36; ++i) components.push_back(Address("STREET " + std::to_string(i)));
    ASSERT_EQ(Search(AsText(Encode(MakeRequest(components)))).status, KT_OK);
    EXPECT_EQ(gSearchSeen.address.size(), 36u);
    EXPECT_EQ(gSearchSeen.addressCapacity, 36u);
}

TEST_F(SearchReadGlueTest, MalformedAndDisorderedBodiesEndTheRequest) {
    const Bytes good = Encode(MakeRequest({Address("LONDON"), Name("SMITH")}, 1));
    // Three bytes off the end cut into the trailer, so the components themselves are complete and
    // the fault appears only after they have been read.
    const Bytes cut(good.begin(), good.end() - 3);
    const Bytes disordered = Encode(MakeRequest({Name("SMITH"), Address("LONDON")}, 1));
    for (const Bytes &body : {cut, disordered}) {
        const kt::test::EngineExchange exchange = Search(AsText(body));
        EXPECT_EQ(exchange.status, KT_ERR_COMMS_BAD_VALUE);
        // The request must fail before anything is sent: the client gets the status and no partial
        // reply.
        EXPECT_TRUE(exchange.replies.empty());
    }
    // The connection serves the next request normally.
    ASSERT_EQ(Search(AsText(good)).status, KT_OK);
    EXPECT_EQ(gSearchSeen.names.size(), 1u);
}

TEST_F(SearchReadGlueTest, ZipNothingFoundRepliesZeroCount) {
    kt::vrc::SendBuffer buffer;
    ASSERT_EQ(kt::vrc::EncodeMatchToDTS(buffer, "62701", "1234"), KT_OK);
    const kt::test::EngineExchange exchange =
        ZipToDts(std::string(reinterpret_cast<const char *>(buffer.Data()), buffer.Position()));
    ASSERT_EQ(exchange.status, KT_OK);
    // Nothing found is still a success. The reply is the two-byte count of 0 with no positions
    // after it.
    EXPECT_EQ(exchange.Bodies(KT_VRG_MSG_ZIP_REPLY), std::vector<std::string>{std::string(2, '\0')});
    // The string holds the five digits without a closing NUL, so the request is refused as it is
    // when the reader is called directly.
    const kt::test::EngineExchange malformed = ZipToDts("62701");
    EXPECT_EQ(malformed.status, KT_ERR_COMMS_BAD_VALUE);
    EXPECT_TRUE(malformed.replies.empty());
}

}  // namespace engine_search_read_test
