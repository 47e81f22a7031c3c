// Sends requests with arbitrary bodies to the verification engine's glue
// (2801-2900), the USPS component's handler (2901-3000) and the
// single-line search glue (2200-2202) of an in-process messaging server
// whose client connection has a data set current: the GBR sample set
// (support/datasets/engine_gbr_set.h) with its installation files
// (support/datasets/gbr_installation.h). So the engine's routing, the opening of its
// data sources (with the suppression-set names the peer sends), its search
// over real data, the ZIP look-up and the splitting of its replies all run
// on what the input says, as do the single-line glue's initialise, search
// and stop. Every request must end with a status; every reply must be read
// whole; a search reply comes as pieces of exactly KT_VRG_REPLY_PIECE bytes
// followed by one last piece.
//
// Made once per process: the set written into a temporary directory
// (removed at exit), which becomes the program and data directory, and the
// server (served in the caller's thread) with the housekeeping, engine and
// single-line glues. Each input gets its own client connection with GBR
// made current through the housekeeping client, closed at its end, so that
// nothing an input leaves attached reaches the next.
//
// Input: requests, at most kGlueDataMaxRequests, each a kind byte and its
// arguments (see RunRequest): raw bodies to an id of one of the three
// ranges; an initialise request whose body is the last one this input
// sent that decodes, with its suppression sets replaced by sets named by
// the input; a search written from texts and elements of the input for the
// instance's settings; a ZIP request of two texts.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "fuzz/fuzz_sample_set.h"
#include "fuzz/fuzz_temp_dir.h"
#include "kt_comms.h"
#include "kt_general.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_house_glue.h"
#include "kt_lld.h"
#include "kt_single_line.h"
#include "kt_vireon_glue.h"
#include "kt_vru.h"
#include "support/hosts/comms_calls.h"
#include "support/hosts/house_requests.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/client/codecs/search_buffer_codec.h"

namespace fuzz_engine_glue_data {

using kt::fuzz::Check;

constexpr const char *kGlueDataAddress = "KTLOCAL:fuzzenginedata";
constexpr size_t kGlueDataMaxRequests = 10;
constexpr size_t kGlueDataMaxComponents = 6;
// House client code 11: describe (and make current) the data set of an id.
constexpr uint32_t kGlueDataDescribe = 11;

char gGlueDataDirectory[kt::fuzz::kTempPatternSize];
bool gGlueDataDirectoryMade = false;
bool gGlueDataHouseStarted = false;
CommsConnection *gGlueDataServer = nullptr;

// Fragments of the set's addresses, near misses and odd texts.
const char *const kGlueDataTexts[] = {
    "LONDON", "DOWNING", "DOWNING STREET", "10", "SW1A 2AA", "SW1A", "HIGH", "HIGH STREET", "12", "E1 1AA",
    "N1 1AA", "HAMPSTEAD", "DALSTON LANE", "LANERCOST ROAD", "5", "NW3A 7JR", "EC8A 3AH", "STREET", "",
    "99999", "1234", "STORE", "gbr", "../gbr", "FLAT 3",
};
constexpr size_t kGlueDataTextCount = sizeof kGlueDataTexts / sizeof kGlueDataTexts[0];

// At exit: the server closed, housekeeping ended, the directory removed.
void GlueDataEnd() {
    if (gGlueDataServer != nullptr) kt::test::CloseRaw(gGlueDataServer);
    gGlueDataServer = nullptr;
    if (gGlueDataHouseStarted) KTHouseDeInit();
    gGlueDataHouseStarted = false;
    kt::fuzz::RemoveSampleSet(gGlueDataDirectory, &gGlueDataDirectoryMade);
}

[[noreturn]] void GlueDataStopStart(const char *what) {
    std::fprintf(stderr, "fuzz_engine_glue_data: start-up failed: %s\n", what);
    GlueDataEnd();
    std::abort();
}

// The GBR set and its installation in the temporary directory, made the
// program and data directory (the language file linked in beside them).
bool GlueDataWriteDataSet() {
    if (!kt::fuzz::WriteSampleSet(gGlueDataDirectory, &gGlueDataDirectoryMade)) return false;
    std::snprintf(gsProgDir, sizeof gsProgDir, "%s", gGlueDataDirectory);
    std::snprintf(gsDataDir, sizeof gsDataDir, "%s", gGlueDataDirectory);
    setenv("KTXSERVE", gGlueDataDirectory, 1);
    return true;
}

bool GlueDataStartServer() {
    CommsRequest start = kt::test::CommsBlock(KT_COMMS_START_SERVER, 4);
    start.aSlot[0] = kt::test::AsSlot(&gGlueDataServer);
    start.aSlot[1] = kt::test::AsSlot(kGlueDataAddress);
    start.aSlot[2] = 8 | uint64_t{16} << 32;
    start.aSlot[3] = 16 | uint64_t{1} << 32;  // served in the caller's thread
    if (KTComms(&start) != KT_OK || gGlueDataServer == nullptr) return false;
    return KTHousekeepingServerGlue(gGlueDataServer) == KT_OK && KTVireonServerGlue(gGlueDataServer) == KT_OK &&
           KTMorvaneServerGlue(gGlueDataServer) == KT_OK;
}

// What the replies of one request were.
struct GlueDataReplies {
    uint32_t range = 0;        // the request's range: 0 engine, 1 USPS, 2 single-line
    uint64_t pieces = 0;       // 2857 replies
    uint64_t lasts = 0;        // 2851 replies
    bool pieceAfterLast = false;
};

// The client's reply callback: each reply is read whole; a search reply's
// pieces must each be KT_VRG_REPLY_PIECE bytes and come before its last.
void GlueDataOnReply(CommsConnection *connection, void *datum) {
    if (connection == nullptr) return;
    auto *replies = static_cast<GlueDataReplies *>(datum);
    const kt::test::ReceivedMessage message = kt::test::ReceiveMessage(connection);
    if (message.iStatus != KT_OK) return;
    if (replies->range != 0) return;
    if (message.dwId == KT_VRG_MSG_REPLY_PIECE) {
        Check(message.qwLength == KT_VRG_REPLY_PIECE);
        if (replies->lasts != 0) replies->pieceAfterLast = true;
        ++replies->pieces;
    } else if (message.dwId == KT_VRG_MSG_REPLY_LAST) {
        Check(message.qwLength != KT_COMMS_EMPTY_BODY && message.qwLength <= KT_VRG_REPLY_PIECE);
        ++replies->lasts;
    }
}

// The bytes of one input, read from the front; past the end every read
// gives 0.
class GlueDataInput {
public:
    GlueDataInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t U16() {
        const uint16_t low = Byte();
        return static_cast<uint16_t>(low | Byte() << 8);
    }
    // A body: a u16 length, cut to what is left, and that many bytes.
    std::string Body() {
        size_t length = U16();
        if (length > size_ - at_ || at_ > size_) length = at_ < size_ ? size_ - at_ : 0;
        std::string body(reinterpret_cast<const char *>(data_ + at_), length);
        at_ += length;
        return body;
    }
    // A text: one of the table, or up to 63 bytes of the input (to the
    // first NUL, as a host's C string).
    std::string Text() {
        const uint8_t b = Byte();
        if (b < 0xc0) return kGlueDataTexts[b % kGlueDataTextCount];
        size_t length = b - 0xc0u;
        if (at_ >= size_) return {};
        if (length > size_ - at_) length = size_ - at_;
        std::string text(reinterpret_cast<const char *>(data_ + at_), length);
        at_ += length;
        return text.c_str();
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

class GlueDataClient {
public:
    // Connects and makes GBR current; ok() when both succeeded.
    GlueDataClient() {
        CommsRequest connect = kt::test::CommsBlock(KT_COMMS_CONNECT, 4);
        connect.aSlot[0] = kt::test::AsSlot(&client_);
        connect.aSlot[1] = kt::test::AsSlot(kGlueDataAddress);
        if (KTComms(&connect) != KT_OK || client_ == nullptr) return;
        HouseRequest prepare =
            kt::test::HouseRequestBlock(KT_HOUSE_PREPARE_HOUSE, 1, {kt::test::AsSlot(client_)}, &house_);
        if (KTHouse(&prepare) != KT_OK) return;
        ClientDataSetInfo info{};
        HouseRequest describe =
            kt::test::HouseRequestBlock(kGlueDataDescribe, 1, {kt::test::AsSlot("GBR"), 0, kt::test::AsSlot(&info)},
                                        house_);
        ok_ = KTHouse(&describe) == KT_OK;
        // The instance's defaults until an initialise request says otherwise.
        init_.countryCode = "GBR";
        init_.engineCountry = 9;
        init_.resultRules.assign(kt::vrc::kInitResultRules, {});
    }
    ~GlueDataClient() {
        if (house_ != nullptr) {
            HouseRequest destroy = kt::test::HouseRequestBlock(KT_HOUSE_DESTROY, 1, {}, house_);
            KTHouse(&destroy);
        }
        if (client_ != nullptr) kt::test::CloseRaw(client_);
    }
    GlueDataClient(const GlueDataClient &) = delete;
    GlueDataClient &operator=(const GlueDataClient &) = delete;

    bool ok() const { return ok_; }

    // One request: a kind byte, then its arguments.
    void RunRequest(GlueDataInput &input) {
        switch (input.Byte() % 8) {
        case 0: {  // raw body to an engine id (mostly the three it serves)
            const uint8_t b = input.Byte();
            const uint32_t id = b < 0xc0 ? KT_VRG_MSG_INITIALISE + b % 3 : KT_VRG_MSG_FIRST + b % 100;
            const std::string body = input.Body();
            if (id == KT_VRG_MSG_INITIALISE) Remember(body);
            Send(id, body, 0, 0);
            break;
        }
        case 1: InitialiseWithSets(input); break;
        case 2:
        case 3: Search(input); break;
        case 4: {  // ZIP request of two texts
            const std::string zip = input.Text();
            const std::string addOn = input.Text();
            kt::vrc::SendBuffer buffer;
            if (kt::vrc::EncodeMatchToDTS(buffer, zip, addOn) != KT_OK) break;
            Send(KT_VRG_MSG_ZIP_TO_DTS, std::string(reinterpret_cast<const char *>(buffer.Data()), buffer.Position()),
                 0, 0);
            break;
        }
        case 5: {  // USPS component, with a version
            const uint32_t id = KT_VRU_MSG_FIRST + input.Byte() % 100;
            const uint32_t version = input.Byte() % 3;
            Send(id, input.Body(), version, 1);
            break;
        }
        default: {  // single-line glue, with a version
            const uint32_t id = KT_SL_MSG_FIRST + input.Byte() % 4;
            const uint32_t version = input.Byte() % 4;
            Send(id, input.Body(), version, 2);
            break;
        }
        }
    }

private:
    // Sends one request and reads its replies; it must end with a status.
    void Send(uint32_t id, const std::string &body, uint32_t version, uint32_t range) {
        GlueDataReplies replies;
        replies.range = range;
        kt::test::SendMessage(client_, id, body.data(), body.size(), 0, &GlueDataOnReply, &replies, version);
        Check(!replies.pieceAfterLast && replies.lasts <= 1);
        Check(replies.pieces == 0 || replies.lasts == 1);
    }

    // Keeps an initialise body that decodes as the base of later requests.
    void Remember(const std::string &body) {
        kt::vrc::InitialiseRecord record;
        uint32_t section = 0, beyond = 0;
        if (kt::vrc::DecodeInitialiseBody(reinterpret_cast<const uint8_t *>(body.data()), body.size(), record,
                                          &section, &beyond)) {
            init_ = std::move(record);
        }
    }

    // The base initialise record with its searched suppression sets
    // replaced: none, one or two, named by the input.
    void InitialiseWithSets(GlueDataInput &input) {
        kt::vrc::InitialiseRecord record = init_;
        const uint8_t shape = input.Byte();
        record.sets.clear();
        record.suppressAllow = input.Byte();
        for (uint8_t n = 0; n < shape % 3; ++n) {
            kt::vrc::InitSuppressionSet set;
            set.adsName = input.Text();
            set.subsetFile = input.Text();
            set.overlayItem = input.Byte();
            const uint8_t rules = input.Byte() % 4;
            for (uint8_t r = 0; r < rules && r < record.resultRules.size(); ++r) set.rules.push_back(record.resultRules[r]);
            record.sets.push_back(std::move(set));
        }
        if ((shape & 0x80u) != 0) record.engineCountry = input.Byte() % 20;
        kt::vrc::SendBuffer buffer;
        if (kt::vrc::EncodeInitialiseBody(record, buffer) != KT_OK) return;
        std::string body(reinterpret_cast<const char *>(buffer.Data()), buffer.Position());
        // Sometimes one byte of it changed, at an offset the input chooses.
        if ((shape & 0x40u) != 0 && !body.empty()) {
            const uint16_t at = input.U16();
            body[at % body.size()] = static_cast<char>(input.Byte());
        }
        Remember(body);
        Send(KT_VRG_MSG_INITIALISE, body, 0, 0);
    }

    // A search of components written from the input, for the context the
    // base record gives.
    void Search(GlueDataInput &input) {
        kt::vrc::SearchRecord record;
        const uint8_t shape = input.Byte();
        record.header.timeLimit = (shape & 0x80u) != 0 ? 1 : 5000;
        record.header.maxMatches = 1 + input.Byte() % 20;
        record.header.flatten = (shape >> 6) & 1u;
        const size_t count = 1 + shape % kGlueDataMaxComponents;
        for (size_t n = 0; n < count; ++n) {
            kt::vrc::SearchComponent component;
            component.text = input.Text();
            const uint8_t rules = input.Byte();
            component.wordRule1 = (rules & 1u) != 0 ? input.Text() : component.text;
            component.wordRule2 = (rules & 2u) != 0 ? input.Text() : component.text;
            component.tokenNumber = static_cast<uint16_t>(count - 1 - n);
            component.inputLine = (rules >> 2) & 3u;
            component.postcodeState = (rules >> 4) & 3u;
            const uint8_t object = input.Byte();
            component.batchPattern = 1u << (object % 12);
            component.batch = {{static_cast<uint16_t>(object % 12), static_cast<uint16_t>((object >> 4) % 3),
                                static_cast<uint16_t>(input.Byte() % 12)}};
            if ((rules & 0x40u) != 0) {
                component.userPattern = kt::vrc::kSearchNameObjectPattern;
                component.user = component.batch;
                ++record.header.nameCount;
            } else {
                ++record.header.addressCount;
            }
            record.components.push_back(std::move(component));
        }
        if ((shape & 0x20u) != 0) record.extras.push_back(input.Text());
        const kt::vrc::SearchContext context{init_.scoreUnfiltered != 0, init_.engineCountry == kt::vrc::kInitCountryFRX,
                                             init_.engineCountry == kt::vrc::kInitCountryUSA && init_.certification != 0};
        kt::vrc::SendBuffer buffer;
        if (kt::vrc::EncodeSearchRecord(buffer, record, context) != KT_OK) return;
        Send(KT_VRG_MSG_SEARCH, std::string(reinterpret_cast<const char *>(buffer.Data()), buffer.Position()), 0, 0);
    }

    CommsConnection *client_ = nullptr;
    HouseInstance *house_ = nullptr;
    bool ok_ = false;
    kt::vrc::InitialiseRecord init_;
};

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    // The pattern first: the run directory it is made in is then removed
    // after the exit handler below has ended what uses it.
    kt::fuzz::TempPattern(gGlueDataDirectory, "vrg");
    std::atexit(&GlueDataEnd);
    if (!GlueDataWriteDataSet()) GlueDataStopStart("data set");
    if (KTHouseInit() != KT_OK) GlueDataStopStart("housekeeping");
    gGlueDataHouseStarted = true;
    if (!GlueDataStartServer()) GlueDataStopStart("server");
    GlueDataClient probe;
    if (!probe.ok()) GlueDataStopStart("data set selection");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    GlueDataInput input(data, size);
    GlueDataClient client;
    Check(client.ok());
    for (size_t n = 0; n < kGlueDataMaxRequests && !input.Empty(); ++n) client.RunRequest(input);
    return 0;
}

}  // namespace fuzz_engine_glue_data
