// NameLayout: a layout chosen by a name, a pattern of names, a default
// layout name or a standard caption (the cp1252 texts with their accents).
#include <gtest/gtest.h>

#include <memory>
#include <functional>
#include <string>

#include "kt_capture.h"
#include "support/capture/capture_fixture.h"
#include "support/capture/fake_engine.h"
#include "support/ini_text.h"

namespace {

using kt::test::IniText;

// Writes layout sections as ini text, opens a session over them, and sends NameLayout requests
// through VODIZED, comparing the status and the name of the layout current afterwards. Each
// request starts again from layout 0, so one case cannot lean on the choice of the case before it.
// The lookup rules are checked by tables run through one shared loop, which also sets the startup
// flags per case. The last test attaches a fake engine and looks at what a lookup sends to it.
constexpr const char *kLayoutNameLines = "AddressLineCount=1\nAddressLine1=S11\n";
// With this bit set, a default name that finds no angled layout fails instead of falling back to
// the caption layout. The empty name still falls back.
constexpr uint64_t kLayoutNameStartupBit5 = 0x20;

class UFLayoutName : public kt::test::CaptureOpenTest {
protected:
    // The sections in order, each a layout of one line.
    void OpenWithSections(std::initializer_list<const char *> sections) {
        std::string text;
        // Sections become layouts in this order, after the data set's own at index 0, so the
        // second section is layout 2.
        for (const char *section : sections) text += std::string("[") + section + "]\n" + kLayoutNameLines;
        layouts_ = std::make_unique<IniText>(text);
        ASSERT_TRUE(layouts_->ok());
        InstallDataSet();
        ASSERT_EQ(Open(), KT_OK);
        // The handle has to be in place before SetCountry, because that call reads the layouts
        // from it.
        Session()->hLayoutIni = layouts_->get();
        ASSERT_EQ(SetCountry("GBR"), KT_OK);
    }
    void TearDown() override {
        // The session still holds the ini handle, so it is closed before the text behind the
        // handle is released.
        CloseSession();
        layouts_.reset();
        CaptureOpenTest::TearDown();
    }

    // NameLayout from layout 0; the status, and the name chosen in *chosen.
    StatusCode NameLayout(const char *name, uint64_t flags, std::string *chosen) {
        Session()->dwCurrentLayout = 0;
        UFNameLayoutRequest block{};
        block.tHeader.qwSize = KT_UF_NAME_LAYOUT_SIZE;
        block.tHeader.dwVersion = 8;
        block.tHeader.dwFunction = KT_UF_FN_NAME_LAYOUT;
        block.tHeader.pvInstance = Session();
        block.psName = name;
        block.qwFlags = flags;
        const StatusCode status = VODIZED(&block.tHeader);
        // The status is reported twice, as the return value and in the block's header, and the two
        // must agree.
        EXPECT_EQ(block.tHeader.iStatus, status);
        *chosen = Session()->ptLayouts[Session()->dwCurrentLayout].sName;
        return status;
    }

    std::unique_ptr<IniText> layouts_;
};

struct LayoutNameCase {
    const char *what;
    const char *name;
    uint64_t flags;
    uint64_t startup;
    StatusCode status;
    const char *chosen;  // the current layout's name afterwards
};

void CheckLayoutNameCases(UFInstance *session, std::initializer_list<LayoutNameCase> cases,
                    const std::function<StatusCode(const char *, uint64_t, std::string *)> &nameLayout) {
    for (const LayoutNameCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Startup flags belong to the session and not to the request, so each case sets its own,
        // and the zero after the loop keeps them from reaching later calls.
        session->dwStartupFlags = c.startup;
        std::string chosen;
        EXPECT_EQ(nameLayout(c.name, c.flags, &chosen), c.status);
        EXPECT_EQ(chosen, c.chosen);
    }
    session->dwStartupFlags = 0;
}

// The sections become layouts 1 to 4. "AddrLabel" therefore gives "Addr*" at 3, whose pattern
// covers it, unless the exact flag asks for the full name at 4. The literals with \xE9 and \xC9
// are split because the letters that follow are hex digits and would be read as part of the
// escape.
TEST_F(UFLayoutName, NamesPatternsDefaultsAndCaptions) {
    OpenWithSections({"( Theirs )", "< Mine >", "Addr*", "AddrLabel"});
    // Layout 0 is the data set's own, named with the standard caption: a
    // caption chooses it before any "(...)" section.
    CheckLayoutNameCases(Session(),
                   {
                       {"empty name", "", 0, 0, KT_OK, "< Mine >"},
                       {"default name", "< Default >", 0, 0, KT_OK, "< Mine >"},
                       {"cp1252 default name", "< Par d\xE9" "faut >", 0, 0, KT_OK, "< Mine >"},
                       {"cp1252 default name, upper case", "< PAR D\xC9" "FAUT >", 0, 0, KT_OK, "< Mine >"},
                       {"cp1252 caption", "(Dise\xF1o est\xE1ndar de Tessary)", 0, 0, KT_OK, "( Tessary standard layout )"},
                       {"caption", "( Tessary standard layout )", 0, 0, KT_OK, "( Tessary standard layout )"},
                       {"a section name as a pattern", "AddrLabel", 0, 0, KT_OK, "Addr*"},
                       {"ignoring case", "addrlabel", 0, 0, KT_OK, "Addr*"},
                       {"the exact name first when asked", "AddrLabel", KT_UF_NAME_LAYOUT_EXACT, 0, KT_OK,
                        "AddrLabel"},
                       {"no such layout", "Nothing", 0, 0, KT_ERR_UF_LAYOUT_NAME, "( Tessary standard layout )"},
                   },
                   [this](const char *n, uint64_t f, std::string *c) { return NameLayout(n, f, c); });
}

// The caption layout is also where every request starts, so the name alone cannot tell a fallback
// from a failed lookup; the status does.
TEST_F(UFLayoutName, WithoutAnAngledNameTheCaptionLayoutStandsIn) {
    OpenWithSections({"Plain", "( Theirs )"});
    CheckLayoutNameCases(Session(),
                   {
                       {"empty name", "", 0, 0, KT_OK, "( Tessary standard layout )"},
                       {"empty name, bit 5", "", 0, kLayoutNameStartupBit5, KT_OK, "( Tessary standard layout )"},
                       {"default name", "KTDefault", 0, 0, KT_OK, "( Tessary standard layout )"},
                       {"default name, bit 5", "< Standard >", 0, kLayoutNameStartupBit5, KT_ERR_UF_LAYOUT_NAME,
                        "( Tessary standard layout )"},
                   },
                   [this](const char *n, uint64_t f, std::string *c) { return NameLayout(n, f, c); });
}

TEST_F(UFLayoutName, AVerificationEngineGetsTheNamedLayout) {
    OpenWithSections({"( Theirs )", "< Mine >"});
    kt::test::FakeEngine engine(KT_UF_ENGINE_VERIFY_BATCH);
    Session()->dwCurrentEngineID = KT_UF_ENGINE_VERIFY_BATCH;
    Session()->pvEngineInstance = engine.Instance();
    std::string chosen;
    EXPECT_EQ(NameLayout("", 0, &chosen), KT_OK);
    // Comparing the whole list of codes shows that the lookup sent this one message and no other.
    ASSERT_EQ(engine.Codes(), std::vector<uint32_t>{KT_UFE_SET_LAYOUT});
    // "< Mine >" is the second section and so layout 2; its spec pointer is read at offset 32 of
    // the received block.
    EXPECT_EQ(kt::test::BlockField<FormatSpec *>(engine.Received()[0], 32), Session()->ptLayouts[2].ptSpec);
    // A name that finds nothing tells the engine nothing.
    EXPECT_EQ(NameLayout("Nothing", 0, &chosen), KT_ERR_UF_LAYOUT_NAME);
    EXPECT_EQ(engine.Received().size(), 1u);
    // The fake engine is a local and is gone before TearDown closes the session, so the session
    // must let go of it here.
    Session()->dwCurrentEngineID = 0;
    Session()->pvEngineInstance = nullptr;
}

}  // namespace
