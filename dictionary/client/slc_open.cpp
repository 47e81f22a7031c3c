// OpenEngine of the single-line search client: the 2200 body and its
// transaction with the server glue, and the instance filled from the open
// request, the country data and the settings section.
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

#include "dictionary/sl_messages.h"
#include "dictionary/client/slc_client.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_status_kernel.h"
#include "messaging/comms_calls.h"

namespace kt::slc {
namespace {

// Opens a search engine in two stages: the server is first told about the country, then the
// client's instance is filled. BuildInitBody encodes the country's data, SlcSendInit sends it as a
// transaction, and only when that succeeds does SlcOpen copy the request, country and settings
// values into the instance. The instance reaches the caller as the last step, so a failed open
// leaves the caller's pointer untouched.
constexpr uint64_t kSlcInitFlagBit = 0x4;        // the open flag forwarded as the init flags
constexpr size_t kSlcUsaTemplateLength = 5;      // US postcode templates are sent cut to this
constexpr size_t kSlcTemplateBuffer = 256 + 1;

// Ignores case and accepts longer texts, so "AUS1" begins with "aus"; a null text matches nothing.
bool SlcStartsWith(const char *text, const char *prefix) {
    return text != nullptr && strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// Drops a reply that arrives during the 2200 transaction: its body is
// skipped where it lies (a read without a buffer), so that no length the
// peer chose is ever allocated and nothing here can throw.
void SlcDropReply(CommsConnection *connection, void *) {
    if (connection == nullptr) return;
    uint64_t length = 0;
    // The first call offers no room and only learns the length; the calls below then pass that
    // length, or the empty-body mark when there is nothing to skip.
    if (comms::ReceiveBody(connection, nullptr, 0, &length) != KT_OK) return;
    if (length == KT_COMMS_EMPTY_BODY || length == 0) {
        comms::ReceiveBody(connection, nullptr, KT_COMMS_EMPTY_BODY);
        return;
    }
    comms::ReceiveBody(connection, nullptr, length);
}

// The slots are positional, and the body goes in by pointer, so it must stay alive until KTComms
// returns.
StatusCode SlcSendInit(CommsConnection *connection, const kt::WireString &body) {
    CommsRequest request = comms::CommsBlock(KT_COMMS_TRANSACT);
    request.aSlot[0] = comms::Slot(connection);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(&SlcDropReply);
    request.aSlot[3] = KT_SL_MSG_INIT;
    request.aSlot[4] = body.size();
    request.aSlot[5] = comms::Slot(body.data());
    request.aSlot[7] = KT_SL_MSG_VERSION;
    return KTComms(&request);
}

// Lists every item of every level, first for premises and then for PO boxes.
void SlcBuildPremiseElements(MorvaneClientInstance &instance) {
    for (const uint32_t object : {KT_OBJ_PREMISE, KT_OBJ_POBOX}) {
        const uint32_t levels = KTCDF_GetLevels(instance.country, object);
        for (uint32_t level = 0; level < levels; ++level) {
            const uint32_t items = KTCDF_GetItemCount(instance.country, object, level);
            for (uint32_t item = 0; item < items; ++item) instance.premiseElements.push_back(OLT{object, level, item});
        }
    }
}

// Labels and group names are pointers into the texts of the same SlcOptions. The texts must
// therefore be filled first and not changed later; moving the unique_ptr is harmless because the
// object itself stays where it is on the heap.
void SlcBuildOptions(MorvaneClientInstance &instance) {
    auto options = std::make_unique<SlcOptions>();
    // Text numbers run from 1 to 6 because 0 is the prompt; the group names at indexes 4 and 5 are
    // thus texts 5 and 6.
    for (uint32_t n = 0; n < 6; ++n) options->texts[n] = ClientText(n + 1);
    for (uint32_t n = 0; n < 4; ++n) options->labels[n] = options->texts[n].c_str();
    for (uint32_t n = 0; n < 2; ++n) {
        UFEngineOption &option = options->records[n];
        option.tType = 1;
        option.psGroup = options->texts[4 + n].c_str();
        option.dwCount = 4;
        option.ppsLabel = options->labels;
        // These are indexes into the distances and must agree with the limits SlcOpen sets from
        // distances 0 and 2.
        option.dwValue = n == KT_SL_OPTION_MIN_DISTANCE ? 0 : 2;
        option.wID = n == KT_SL_OPTION_MIN_DISTANCE ? 3 : 4;
    }
    instance.options = std::move(options);
}

// Whether a postcode template of the country begins with a digit ('N'):
// then digits being typed may begin a postcode.
bool SlcNumericPostcodes(CountryData *country) {
    const uint32_t templates = KTCDF_GetPostcodeTemplateCount(country);
    char buffer[kSlcTemplateBuffer] = {};
    for (uint32_t n = 0; n < templates; ++n) {
        if (KTCDF_GetPostcodeTemplate(country, n, buffer) != KT_OK) break;
        // Only the first character counts: a template "NNNNN" qualifies, "ANN" does not.
        if (buffer[0] == 'N') return true;
    }
    return false;
}

StatusCode SlcOpen(UFEngineOpenRequest *request) {
    RegisterClientComponent();
    CountryData *country = request->ptCountryData;
    if (country == nullptr || request->ppvInstance == nullptr) return KT_ERR_UF_NO_ENGINE;
    // The unique_ptr frees the instance on each early return and on an exception; release at the
    // end passes ownership to the caller, who gives it up through the close function.
    std::unique_ptr<MorvaneClientInstance> instance(new (std::nothrow) MorvaneClientInstance);
    if (instance == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVC: unable to create instance", 1);

    // A null code is replaced because the comparison in BuildInitBody and the assignment to dataId
    // need a real string.
    const char *dataId = request->psCountryCode != nullptr ? request->psCountryCode : "";
    kt::WireString body;
    // Only the one bit is passed on: startup flags 0x7 are sent as 0x4.
    StatusCode status =
        BuildInitBody(country, dataId, static_cast<uint32_t>(request->qwStartupFlags & kSlcInitFlagBit), &body);
    if (status != KT_OK) return status;
    status = SlcSendInit(request->ptConnection, body);
    if (status != KT_OK) return status;

    instance->connection = request->ptConnection;
    instance->country = country;
    instance->dataId = dataId;
    instance->dataLanguage = KTCDF_DataInfo(country, nullptr, nullptr);
    instance->progress = reinterpret_cast<SlcProgressFn>(request->pfnCallUserCallback);
    instance->userData = request->pvCallbackContext;
    instance->progressMs = request->qwOpenValue;
    const char *separators = KTCDF_GetSLTermSeps(country);
    instance->separators = separators != nullptr && *separators != '\0' ? separators : ",";
    int d[4] = {0, 1, 3, 4};
    if (KTCDF_GetSLDistances(country, &d[0], &d[1], &d[2], &d[3]) != 0) {
        // A negative distance becomes 0; cast directly, -1 would turn into an edit limit of
        // 4294967295.
        for (int n = 0; n < 4; ++n) instance->distances[n] = d[n] < 0 ? 0 : static_cast<uint32_t>(d[n]);
    }
    // The same limits that SlcSetSettings applies for intensity 1.
    instance->minEdits = instance->distances[0];
    instance->maxEdits = instance->distances[2];
    // Without a settings section the member's initial value stands, which is the same default that
    // replaces a negative setting.
    if (request->hIni != nullptr && request->psSection != nullptr) {
        const int64_t below =
            KTIniGetIntMaxEx(request->hIni, request->psSection, "MaxDataBelow", kSlcDefaultMaxDataBelow);
        instance->maxDataBelow = below < 0 ? kSlcDefaultMaxDataBelow : static_cast<uint64_t>(below);
    }
    SlcBuildPremiseElements(*instance);
    instance->numericPostcodes = SlcNumericPostcodes(country);
    instance->australian = SlcStartsWith(dataId, "aus");
    if (SlcStartsWith(dataId, "usa")) {
        // The call delivers two lists, but only the sub-premise list is kept; for other countries
        // it stays null.
        HLIST *street = nullptr;
        KTCDF_GetUsaPreProcessorLists(country, &street, &instance->usaSubPremises);
    }
    SlcBuildOptions(*instance);
    instance->prompt = ClientText(kSlcPromptText);
    // Pads the prompt with NULs to the size reported beside it. The pointer may be taken only
    // afterwards, since resizing can move the characters.
    instance->prompt.resize(kSlcPromptSize, '\0');
    instance->promptLine = instance->prompt.data();
    *request->ppvInstance = instance.release();
    return KT_OK;
}

}  // namespace

StatusCode BuildInitBody(CountryData *country, const char *dataId, uint32_t initFlags, kt::WireString *body) {
    sl::InitBody init;
    init.flags = initFlags;
    init.outOfOrder = KTCDF_OutOfOrderScoring(country) != 0 ? 1 : 0;
    // The whole id must match here, unlike the prefix test in SlcOpen: an id such as "USA2" gets
    // the sub-premise list but keeps its templates uncut.
    const bool usa = strcasecmp(dataId, "USA") == 0;
    const uint32_t templates = KTCDF_GetPostcodeTemplateCount(country);
    char buffer[kSlcTemplateBuffer] = {};
    for (uint32_t n = 0; n < templates; ++n) {
        if (KTCDF_GetPostcodeTemplate(country, n, buffer) != KT_OK) break;
        // Guarantees an end for the string built next, even if a template fills the whole buffer.
        buffer[kSlcTemplateBuffer - 1] = '\0';
        kt::WireString text(buffer);
        // "NNNNN-NNNN" is sent as "NNNNN". The length test matters because resizing a shorter
        // template would pad it with NULs.
        if (usa && text.size() > kSlcUsaTemplateLength) text.resize(kSlcUsaTemplateLength);
        init.templates.push_back(std::move(text));
    }
    const FormatOrderEntry *order = nullptr;
    const uint32_t entries = KTFormat_GetDefaultItemOrder(country, &order);
    // Premise entries keep their relative order, and level and item are narrowed to 16 bits; a
    // null order list simply yields no pairs.
    for (uint32_t n = 0; order != nullptr && n < entries; ++n) {
        if (order[n].dwObject != KT_OBJ_PREMISE) continue;
        init.itemOrder.emplace_back(static_cast<uint16_t>(order[n].dwLevel), static_cast<uint16_t>(order[n].dwItem));
    }
    return sl::EncodeInit(init, body);
}

// The strings, vectors and options built during an open can throw when memory runs out, so the
// whole of SlcOpen runs inside the wrapper.
StatusCode OpenEngine(UFEngineOpenRequest *request) {
    return kt::NoMemoryStatus([&] { return SlcOpen(request); }, "MVC: unable to create instance");
}

}  // namespace kt::slc
