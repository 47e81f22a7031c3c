// What every housekeeping message function uses: reading the request body
// whole and finding the glue instance, sending a reply (a writer's, a string
// list), the section names of an environment, requests to the housekeeping
// engine, the file name of a data set's file, and asking the server to reset
// every connection's data.
#include <cstring>

#include "housekeeping/glue/house_glue.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_accval.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "messaging/glue_calls.h"

namespace kt::house::glue {

namespace {

constexpr uint64_t kResetEntryId = 1;
constexpr uint64_t kResetNumber = 1;

// Extensions of a data set's files chosen by bits 0 and 1 of the options:
// the tree file, the dictionary, the dictionary index, none. The '!'
// replaces an extension that the name has.
const char *const gppsFileExt[] = {"!dts", "!tpx", "!mvx", nullptr};

}  // namespace

GlueBody::~GlueBody() { KTFreeFixed(data_); }

StatusCode GlueBody::Receive(CommsConnection *connection, uint64_t length, const char *memoryDetail) {
    KTFreeFixed(data_);
    data_ = nullptr;
    size_ = 0;
    // The block is the kernel allocator's, so that request bodies count
    // against the heap limit and show in its figures.
    const auto hold = [](void *owner, uint64_t size) -> void * {
        auto *body = static_cast<GlueBody *>(owner);
        body->data_ = static_cast<uint8_t *>(_AllocFixed(0, size));
        return body->data_;
    };
    const StatusCode status = kt::comms::GlueReadBodyInto(connection, length, hold, this, memoryDetail);
    if (status == KT_OK && data_ != nullptr) size_ = static_cast<size_t>(length);
    return status;
}

StatusCode GlueMessage::Open(CommsConnection *connection, uint64_t length, const char *memoryDetail) {
    const StatusCode status = body_.Receive(connection, length, memoryDetail);
    if (status != KT_OK) return status;
    return GetOrCreateGlueInstance(connection, &glue_);
}

StatusCode SendGlueReply(CommsConnection *connection, uint32_t id, const void *body, uint64_t length) {
    return kt::comms::GlueSend(connection, id, body, length, kMessageVersion);
}

StatusCode SendWriterReply(CommsConnection *connection, uint32_t id, const GlueReplyWriter &writer) {
    const StatusCode status = writer.Status();
    if (status != KT_OK) return status;
    return SendGlueReply(connection, id, writer.Data(), writer.Position());
}

StatusCode SendStringListReply(CommsConnection *connection, uint32_t id, uint32_t count, const char *const *strings,
                               const char *memoryDetail) {
    LocalGlueBuffer reply;
    StatusCode status = GrowGlueBuffer(reply.get(), StringListSize(count, strings), memoryDetail);
    if (status != KT_OK) return status;
    GlueReplyWriter writer(reply.get());
    PackStringList(writer, count, strings);
    return SendWriterReply(connection, id, writer);
}

kt::Vector<kt::String> SectionNames(HINI env) {
    kt::Vector<kt::String> names;
    char name[KT_INI_SECTION_SIZE];
    for (int restart = 1; KTIniGetSectionEx(env, restart, name, sizeof name) != 0; restart = 0) names.emplace_back(name);
    return names;
}

HouseRequest GlueHouseRequest(uint32_t code, uint32_t version, HouseInstance *house) {
    HouseRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = version;
    request.dwFunction = code;
    request.pvInstance = house;
    return request;
}

StatusCode DataSetFileName(HouseInstance *house, const char *dataSet, uint32_t options, char *name) {
    name[0] = '\0';
    HouseRequest request = GlueHouseRequest(KT_HOUSE_DATA_SPEC_NAME, 5, house);
    request.aSlot[0] = Slot(dataSet);
    const StatusCode status = KTHouseAccess(&request);
    if (status != KT_OK) return status;
    const char *specName = reinterpret_cast<const char *>(request.aSlot[1]);
    // The name is written whatever the naming status; a name that cannot
    // be used shows when the file is opened.
    KTCreateFileName(name, gsDataDir, specName != nullptr ? specName : "", gppsFileExt[options & kOptExtensionMask]);
    return KT_OK;
}

StatusCode RequestServerReset(CommsConnection *connection) {
    CommsRequest attached = CommsBlock(KT_COMMS_ATTACHED_VALUE);
    attached.aSlot[0] = Slot(connection);
    attached.aSlot[1] = reinterpret_cast<uintptr_t>(&HousekeepingGlueDestroy);
    StatusCode status = KTComms(&attached);
    if (status != KT_OK) return status;
    auto *server = reinterpret_cast<CommsConnection *>(static_cast<uintptr_t>(attached.aSlot[3]));

    CommsRequest set = CommsBlock(KT_COMMS_SET_VALUE);
    set.aSlot[0] = Slot(server);
    set.aSlot[1] = Slot(connection);
    set.aSlot[2] = kGlueServiceKey;
    set.aSlot[3] = kSelForceReset;
    set.aSlot[4] = kResetEntryId;
    ACCVal value{};
    ACCVal_InitNumber(&value, kResetNumber, 0, 0, 0);
    static_assert(sizeof value == 4 * sizeof set.aSlot[0], "an ACCVal fills four slots");
    std::memcpy(&set.aSlot[5], &value, sizeof value);
    return KTComms(&set);
}

}  // namespace kt::house::glue
