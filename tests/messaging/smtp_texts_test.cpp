// The SMTP client's texts: where a reply ends, what it means, recipient
// lists, header lines within their limit and the body as SMTP carries it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messaging/smtp/smtp_internal.h"
#include "support/kernel_fixture.h"

namespace {

using kt::smtp::ReplyClass;

// Feeds literal texts to the SMTP client's parsing and formatting functions and compares the
// results, with no socket or server involved. Replies pass through CompleteReplyLength, which
// finds where a reply stops, and Classify, which judges it. The tests on recipients, body and
// headers run on KernelTest fixtures instead, because they build library containers and strings.
// The tests share no data, so they can run in any order.
TEST(SmtpReplyText, ReplyEndsWithItsFinalLine) {
    const struct {
        const char *received;
        size_t length;
    } cases[] = {
        {"", 0},
        {"250 ok", 0},
        {"250 ok\r\n", 8},
        {"250-first\r\n", 0},
        {"250-first\r\n250", 0},
        {"250-first\r\n250 last\r\n", 21},
        {"250-a\r\n250-b\r\n250 c\r\n250 next\r\n", 21},
        {"250\r\n", 5},
        {"220 bare lf\n", 12},
        {"garbage\r\n", 9},
    };
    // A length of 0 means that the reply is not complete yet, as when the last line lacks its line
    // end. Otherwise the length includes that line end: "250-first\r\n" is 11 bytes and "250
    // last\r\n" is 10, which gives 21. Whatever follows the final line is left out, so "250 next"
    // adds nothing to its case.
    for (const auto &c : cases) EXPECT_EQ(kt::smtp::CompleteReplyLength(c.received), c.length) << c.received;
}

TEST(SmtpReplyText, ClassesFollowTheFirstCharacter) {
    const struct {
        const char *reply;
        bool dataReply;
        ReplyClass kind;
    } cases[] = {
        {"250 ok", false, ReplyClass::kAccepted},
        {"250 ok", true, ReplyClass::kUnexpected},
        {"354 go on", true, ReplyClass::kAccepted},
        {"354 go on", false, ReplyClass::kUnexpected},
        {"421 busy", false, ReplyClass::kRefused},
        {"550 no", false, ReplyClass::kRefused},
        {"500 what?", false, ReplyClass::kNotRecognised},
        {"501 syntax", false, ReplyClass::kRefused},
        {"", false, ReplyClass::kUnexpected},
        {"hello", false, ReplyClass::kUnexpected},
    };
    // The flag tells whether the reply answers DATA: 354 is accepted only with it and 250 only
    // without it. 500 has a class of its own, although 501 and 550 begin with the same digit.
    for (const auto &c : cases) EXPECT_EQ(kt::smtp::Classify(c.reply, c.dataReply), c.kind) << c.reply;
}

// The recipients' list is a kernel container: parsed within a start-up.
class SmtpRecipients : public kt::test::KernelTest {};

TEST_F(SmtpRecipients, EntriesAndTheirAddresses) {
    // The two literals join into one text. A comma inside quotes or after a backslash does not
    // split an entry, the blank entry between two commas is dropped, and outer blanks are trimmed.
    // Angle brackets inside quotes are not taken for the address, and a missing ">" lets the
    // address run to the end.
    const auto list = kt::smtp::ParseRecipients(
        " a@example.com ,\"Smith, Jane\" <jane@example.com>, Bob <bob>, ,"
        "\"<not@this>\" <real@example.com>, Esc\\,aped <e@example.com>, Open <o@example.com");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a@example.com", "a@example.com"},
        {"\"Smith, Jane\" <jane@example.com>", "jane@example.com"},
        {"Bob <bob>", "bob"},
        {"\"<not@this>\" <real@example.com>", "real@example.com"},
        {"Esc\\,aped <e@example.com>", "e@example.com"},
        {"Open <o@example.com", "o@example.com"},
    };
    // Must stop the test on a mismatch, since the code below indexes both lists.
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].entry, expected[i].first);
        EXPECT_EQ(list[i].address, expected[i].second);
    }
    EXPECT_TRUE(kt::smtp::Counts(list[0]));
    // "bob", the one address here without an "@", stays in the list but does not count.
    EXPECT_FALSE(kt::smtp::Counts(list[2]));
    EXPECT_TRUE(kt::smtp::ParseRecipients("").empty());
    // A backslash at the very end has no character to escape; the entry is still kept.
    EXPECT_EQ(kt::smtp::ParseRecipients("x@y\\").size(), 1u);
}

// The texts a mail is built of are the library's strings: the tests that
// build them run within a start-up.
class SmtpBody : public kt::test::KernelTest {};

TEST_F(SmtpBody, LinesEndInCrLfAndLeadingDotsAreDoubled) {
    const std::string longLine(300, 'x');
    const struct {
        std::string body;
        std::string sent;
    } cases[] = {
        {"", ""},
        {"one", "one\r\n"},
        {"one\n", "one\r\n"},
        {"one\r\ntwo\r\n", "one\r\ntwo\r\n"},
        {"\n\n", "\r\n\r\n"},
        {".\n..x\nnot.first\n", "..\r\n...x\r\nnot.first\r\n"},
        {longLine + "\nend", longLine + "\r\nend\r\n"},
    };
    // AppendBody adds to its target, so each case needs an empty string of its own. A last line
    // without an end gets one, an existing CR LF is not doubled, and only a dot at the start of a
    // line gains a second one.
    for (const auto &c : cases) {
        kt::String out;
        kt::smtp::AppendBody(out, c.body);
        EXPECT_EQ(out, c.sent) << c.body;
    }
}

class SmtpHeaders : public kt::test::KernelTest {};

TEST_F(SmtpHeaders, LinesKeepTheirLineEndWithinTheLimit) {
    kt::String headers;
    kt::smtp::AppendHeader(headers, 20, "To: ", "a@example.com");
    EXPECT_EQ(headers, "To: a@example.com\r\n");
    // The limit applies to the whole text, not to the new line. The first header takes 19 of the
    // 30 bytes; of the 11 left, CR LF needs 2, so 9 remain for "Cc: b@exa" and the address is cut.
    kt::smtp::AppendHeader(headers, 30, "Cc: ", "b@example.com");
    EXPECT_EQ(headers, "To: a@example.com\r\nCc: b@exa\r\n");
    kt::smtp::AppendHeader(headers, 32, "Subject: ", "x");  // no room for the line
    // Only 2 bytes were left under the limit of 32, enough for a bare CR LF, so nothing was
    // appended.
    EXPECT_EQ(headers.size(), 30u);
    EXPECT_TRUE(kt::smtp::HasLineBreak("a\rb"));
    EXPECT_TRUE(kt::smtp::HasLineBreak("a\nb"));
    EXPECT_FALSE(kt::smtp::HasLineBreak("ab"));
    EXPECT_FALSE(kt::smtp::HasLineBreak(nullptr));
}

}  // namespace
