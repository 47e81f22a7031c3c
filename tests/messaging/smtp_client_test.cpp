// The SMTP client against a real SMTP server on loopback (aiosmtpd, run by
// tests/messaging/smtp_server.py): greeting, mails with copies, bodies from
// a text and from a file, refused header texts and the HELO fallback.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "kt_smtp.h"
#include "support/temp_dir.h"
#include "tests/messaging/smtp_server_process.h"
#include "tests/messaging/socket_fixture.h"

namespace {

using kt::test::AppLogCapture;
using kt::test::Envelope;
using kt::test::SmtpServerProcess;

// A body with what SMTP must carry intact: LF and CR LF line ends, lines
// beginning with '.', a line longer than 255 characters, a last line
// without a line end.
const std::string kLongLine(300, 'L');
// The lone '.' in the middle is the hard case: sent as it stands, it would end the mail at that
// point and the last line would be lost.
const std::string kBody = "Dear all,\n.hidden dot line\r\n..two dots\n" + kLongLine + "\n\n.\nlast line";
// What the server should hand over: LF turned into CR LF, an existing CR LF not doubled, a line
// end added after the last line, and the leading dots as written, since SMTP doubles them on the
// way and the receiver takes the extra one off.
const std::string kSentBody =
    "Dear all,\r\n.hidden dot line\r\n..two dots\r\n" + kLongLine + "\r\n\r\n.\r\nlast line\r\n";

// Skips the test when the server cannot run here.
#define KT_REQUIRE_SERVER(server)                                                                   \
    do {                                                                                            \
        if ((server) == nullptr || (server)->missingAiosmtpd()) {                                   \
            GTEST_SKIP() << SmtpServerProcess::kPython << " has no aiosmtpd (install python3-aiosmtpd)"; \
        }                                                                                           \
        if (access(SmtpServerProcess::kPython, X_OK) != 0) GTEST_SKIP() << "no " << SmtpServerProcess::kPython; \
        ASSERT_TRUE((server)->running()) << "the SMTP server did not start";                       \
    } while (0)

// The headers and the body of the data of a mail.
std::pair<std::string, std::string> SplitData(const std::string &data) {
    // The first empty line ends the headers, so empty lines in the body stay in the body. The
    // headers keep their last CR LF, which lets a test search for a whole line between two line
    // ends even when it is the last: "A: 1\r\n\r\nx" gives "A: 1\r\n" and "x".
    const size_t end = data.find("\r\n\r\n");
    if (end == std::string::npos) return {data, ""};
    return {data.substr(0, end + 2), data.substr(end + 4)};
}

// One server process serves all tests of the suite, while the session is new for each test. The
// server outlives a test, so a test that gets a mail delivered also takes its envelope, or a later
// test could receive it instead.
class SmtpClient : public kt::test::SocketTest {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<SmtpServerProcess>(false); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        SocketTest::SetUp();
        // A skip or failure in here returns from SetUp before a session exists. TearDown still
        // runs, with session_ null.
        KT_REQUIRE_SERVER(server_.get());
        ASSERT_EQ(SMTPClient_Start(&session_, server_->address().c_str()), KT_OK);
    }
    void TearDown() override {
        // Also reached with a null session, after a skip or when the test has stopped the session
        // itself; SMTPClient_Stop accepts that.
        SMTPClient_Stop(&session_);
        SocketTest::TearDown();
    }

    // A mail to one recipient, with the date given.
    static SMTPMail Simple(const char *to) {
        // The record stores the pointer it is given, so the recipient text must outlive the mail.
        // The day is not 0, which keeps the client from filling in the current date.
        SMTPMail mail{};
        mail.psFrom = "sender@example.com";
        mail.psTo = to;
        mail.psSubject = "Simple";
        mail.tDate = CalendarDate{14, 12, 2024};
        mail.tTime = ClockTime{9, 5, 7};
        return mail;
    }

    static std::unique_ptr<SmtpServerProcess> server_;
    SMTPSession *session_ = nullptr;
};

std::unique_ptr<SmtpServerProcess> SmtpClient::server_;

TEST_F(SmtpClient, StartGreetsWithEhlo) {
    ASSERT_NE(session_, nullptr);
    EXPECT_EQ(session_->qwFlags & KT_SMTP_FLAG_HELO, 0u);
    EXPECT_EQ(session_->dwPort, server_->port());
    EXPECT_EQ(session_->dwTimeout, KT_SMTP_DEFAULT_TIMEOUT);
    EXPECT_NE(session_->iSocket, KT_SOCKET_NONE);
    SMTPClient_Stop(&session_);
    EXPECT_EQ(session_, nullptr);
}

TEST_F(SmtpClient, MailWithCopiesReachesEveryRecipientIntact) {
    SMTPMail mail{};
    mail.psFrom = "Sender <sender@example.com>";
    // The entry "nobody" has no '@' and drops out of both the recipients and the To header,
    // without failing the mail.
    mail.psTo = "Ann <ann@example.com>, nobody, bob@example.com";
    // The comma inside the quotes belongs to the name and must not split the entry in two.
    mail.psCc = "\"Carol, C\" <carol@example.com>";
    mail.psBcc = "dave@example.com";
    mail.psSubject = "Greetings";
    ASSERT_EQ(SMTPClient_MailText(session_, &mail, kBody.c_str()), KT_OK);

    // A date of day 0 is filled in the caller's record.
    EXPECT_NE(mail.tDate.dwDay, 0u);
    EXPECT_GE(mail.tDate.dwMonth, 1u);
    EXPECT_LE(mail.tDate.dwMonth, 12u);

    Envelope envelope;
    ASSERT_TRUE(server_->NextEnvelope(envelope));
    EXPECT_EQ(envelope.mailFrom, "sender@example.com");
    // Recipients are given to the server in the order To, Cc, Bcc, as bare addresses without the
    // names.
    const std::vector<std::string> rcpts = {"ann@example.com", "bob@example.com", "carol@example.com",
                                            "dave@example.com"};
    EXPECT_EQ(envelope.rcptTos, rcpts);
    const auto [headers, body] = SplitData(envelope.data);
    EXPECT_NE(headers.find("\r\nFrom: Sender <sender@example.com>\r\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("\r\nTo: Ann <ann@example.com>, bob@example.com\r\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("\r\nCc: \"Carol, C\" <carol@example.com>\r\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("\r\nSubject: Greetings\r\n"), std::string::npos) << headers;
    // Date is the first header, so no line end comes before it and it is looked for at position 0,
    // unlike the others.
    EXPECT_EQ(headers.rfind("Date: ", 0), 0u) << headers;
    // The Bcc recipient is in the envelope but must not show in the headers, where the others
    // could read it.
    EXPECT_EQ(headers.find("dave"), std::string::npos) << headers;
    EXPECT_EQ(body, kSentBody);
}

TEST_F(SmtpClient, DateHeaderCarriesTheRecordsDateAndTheZone) {
    SMTPMail mail = Simple("ann@example.com");
    ASSERT_EQ(SMTPClient_MailText(session_, &mail, "x"), KT_OK);
    Envelope envelope;
    ASSERT_TRUE(server_->NextEnvelope(envelope));
    const std::string date = envelope.data.substr(0, envelope.data.find("\r\n"));
    // Day, hour, minute and second come from the record, with 9:5:7 padded to 09:05:07. The zone
    // belongs to the machine running the test, so its form alone is checked: a sign and four more
    // characters.
    EXPECT_EQ(date.rfind("Date: 14 Dec 2024 09:05:07 ", 0), 0u) << date;
    const std::string zone = date.substr(date.rfind(' ') + 1);
    ASSERT_EQ(zone.size(), 5u) << date;
    EXPECT_TRUE(zone[0] == '+' || zone[0] == '-') << date;
}

TEST_F(SmtpClient, BodyFromAFileReachesTheServerIntact) {
    kt::test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.WriteFile("body.txt", kBody);
    SMTPMail mail = Simple("ann@example.com");
    ASSERT_EQ(SMTPClient_MailFile(session_, &mail, path.c_str()), KT_OK);
    Envelope envelope;
    ASSERT_TRUE(server_->NextEnvelope(envelope));
    EXPECT_EQ(SplitData(envelope.data).second, kSentBody);

    EXPECT_EQ(SMTPClient_MailFile(session_, &mail, dir.Join("missing.txt").c_str()), KT_ERR_FILE_NOT_FOUND);
}

TEST_F(SmtpClient, EmptyToSendsNothing) {
    KTAppLogLevelSet(KT_APPLOG_SMTP, 2);
    AppLogCapture log;
    for (const char *to : {static_cast<const char *>(nullptr), ""}) {
        SMTPMail mail = Simple(to);
        EXPECT_EQ(SMTPClient_MailText(session_, &mail, "never sent"), KT_OK);
    }
    // This proves something only if commands are logged at this level; the count of one MAIL FROM
    // at the end of the test shows that they are.
    EXPECT_TRUE(log.LinesStarting("SMTP Command").empty());

    // The next mail received is the next one sent.
    SMTPMail mail = Simple("zed@example.com");
    ASSERT_EQ(SMTPClient_MailText(session_, &mail, "sent"), KT_OK);
    Envelope envelope;
    ASSERT_TRUE(server_->NextEnvelope(envelope));
    EXPECT_EQ(envelope.rcptTos, std::vector<std::string>{"zed@example.com"});
    EXPECT_EQ(log.LinesStarting("SMTP Command MAIL FROM:<sender@example.com>").size(), 1u);
}

TEST_F(SmtpClient, LineBreaksInHeaderTextsAreRefusedBeforeAnythingIsSent) {
    KTAppLogLevelSet(KT_APPLOG_SMTP, 2);
    AppLogCapture log;
    for (int field = 0; field < 5; ++field) {
        SMTPMail mail = Simple("ann@example.com");
        // From, Cc and Subject get a CR LF, To and Bcc a lone LF, so both kinds of line break are
        // tried. The text put in To has no '@', yet it must fail the mail and not just be left out
        // as an unusable entry.
        const char *injected = field % 2 == 0 ? "x@example.com\r\nRCPT TO:<evil@example.com>" : "x\nBcc: evil";
        const char **fields[] = {&mail.psFrom, &mail.psTo, &mail.psCc, &mail.psBcc, &mail.psSubject};
        *fields[field] = injected;
        EXPECT_EQ(SMTPClient_MailText(session_, &mail, "body"), KT_ERR_SOCKET_INVALID) << field;
    }
    // All five mails were refused before a first command went out, so the session is still in step
    // with the server and the next mail can use it.
    EXPECT_TRUE(log.LinesStarting("SMTP Command").empty());

    SMTPMail mail = Simple("yan@example.com");
    ASSERT_EQ(SMTPClient_MailText(session_, &mail, "sent"), KT_OK);
    Envelope envelope;
    ASSERT_TRUE(server_->NextEnvelope(envelope));
    EXPECT_EQ(envelope.rcptTos, std::vector<std::string>{"yan@example.com"});
}

TEST_F(SmtpClient, EntriesWithoutAnAtSignAreLeftOut) {
    // The '@' is looked for in the address itself: "Someone <someone>" goes as well. The To header
    // is rebuilt from the entries that are kept.
    SMTPMail mail = Simple("nobody, Someone <someone>, xena@example.com");
    ASSERT_EQ(SMTPClient_MailText(session_, &mail, "x"), KT_OK);
    Envelope envelope;
    ASSERT_TRUE(server_->NextEnvelope(envelope));
    EXPECT_EQ(envelope.rcptTos, std::vector<std::string>{"xena@example.com"});
    EXPECT_NE(envelope.data.find("\r\nTo: xena@example.com\r\n"), std::string::npos) << envelope.data;
}

TEST_F(SmtpClient, RefusedRecipientLeavesTheMailUnsentAndTheSessionUsable) {
    SMTPMail refused = Simple("ann@example.com, refused@example.com");
    // KT_OK does not mean delivered: one refused recipient holds the mail back from ann too.
    EXPECT_EQ(SMTPClient_MailText(session_, &refused, "never delivered"), KT_OK);
    SMTPMail next = Simple("wendy@example.com");
    ASSERT_EQ(SMTPClient_MailText(session_, &next, "delivered"), KT_OK);
    Envelope envelope;
    ASSERT_TRUE(server_->NextEnvelope(envelope));
    // Ann was named in the mail before and must not turn up here, so nothing of the abandoned mail
    // may remain when the next one begins.
    EXPECT_EQ(envelope.rcptTos, std::vector<std::string>{"wendy@example.com"});
    EXPECT_EQ(SplitData(envelope.data).second, "delivered\r\n");
}

// Servers of their own.
class SmtpClientStart : public kt::test::SocketTest {};

TEST_F(SmtpClientStart, EhloRefusedWithUnrecognisedFallsBackToHelo) {
    // With true the server rejects EHLO, and the client has to greet again with HELO and set the
    // flag in the session.
    SmtpServerProcess server(true);
    KT_REQUIRE_SERVER(&server);
    SMTPSession *session = nullptr;
    ASSERT_EQ(SMTPClient_Start(&session, server.address().c_str()), KT_OK);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->qwFlags & KT_SMTP_FLAG_HELO, KT_SMTP_FLAG_HELO);
    SMTPMail mail{};
    // No sender is given, which is allowed: the mail goes out with the null sender.
    mail.psTo = "ann@example.com";
    EXPECT_EQ(SMTPClient_MailText(session, &mail, "via HELO"), KT_OK);
    SMTPClient_Stop(&session);
    EXPECT_EQ(session, nullptr);
    Envelope envelope;
    ASSERT_TRUE(server.NextEnvelope(envelope));
    EXPECT_EQ(envelope.mailFrom, "<>");  // the null sender of MAIL FROM:<>
    EXPECT_EQ(SplitData(envelope.data).second, "via HELO\r\n");
}

TEST_F(SmtpClientStart, NoServerKeepsTheSessionForStop) {
    uint32_t port = 0;
    {
        // The listener finds a free port and gives it up at the end of the block, so the
        // connection below meets a port where nothing listens.
        kt::test::Listener closed;
        ASSERT_EQ(closed.status(), KT_OK);
        port = closed.port();
    }
    SMTPSession *session = nullptr;
    EXPECT_EQ(SMTPClient_Start(&session, ("127.0.0.1:" + std::to_string(port)).c_str()), KT_ERR_SOCKET_REFUSED);
    // A failed start still hands back a session, without a socket, and the caller has to stop it
    // to release it.
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->iSocket, KT_SOCKET_NONE);
    SMTPClient_Stop(&session);
    EXPECT_EQ(session, nullptr);
    SMTPClient_Stop(&session);  // nothing for NULL

    // Names under .invalid are reserved and do not resolve, so this reaches the error for an
    // unknown host. Here too the session is stopped after the failure.
    EXPECT_EQ(SMTPClient_Start(&session, "no-such-host.invalid"), KT_ERR_SOCKET_HOST_NOT_FOUND);
    SMTPClient_Stop(&session);
}

}  // namespace
