// Messages 1400 ReadIni and 1404 WriteIni: one key of the server
// configuration file (or of a data set file's ini block) read, or written
// by an administrator.
// kt-build: own-unit
#include <cstring>
#include <vector>

#include "housekeeping/data/house_data_management.h"
#include "housekeeping/glue/house_glue.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_file_name.h"

namespace kt::house::glue {

namespace {

constexpr uint32_t kHouseVersion = 5;

// Fills the slots that reading and writing share. Slots 5 and 6 are left to the caller because
// their direction differs: a read finds the count and values there afterwards, a write puts them
// there beforehand. The slots refer to texts inside fields, which must outlive the access.
void FillKeyFields(HouseRequest *request, const ReadIniFields &fields) {
    request->aSlot[0] = Slot(fields.sFileName);
    request->aSlot[1] = Slot(fields.sSection);
    request->aSlot[2] = Slot(fields.sKeyPrefix);
    request->aSlot[3] = Slot(fields.sKey);
    request->aSlot[4] = fields.dwOptions;
}

}  // namespace

StatusCode ReadIniMessage(CommsConnection *connection, uint64_t length) {
    GlueMessage message;
    ReadIniFields fields;
    StatusCode status = message.Open(connection, length, kSearchBufferText, ParseReadIni, &fields);
    if (status != KT_OK) return status;
    HouseInstance *house = message.glue()->ptHouse;

    // With this option the client sends a data set reference, not a file name. It is checked
    // first, then resolved, and the resolved name takes its place in fields, so that FillKeyFields
    // passes the file to the engine.
    if ((fields.dwOptions & KT_HOUSE_OPT_DATA_FILE) != 0) {
        status = CheckRemoteDataReference(connection, fields.sFileName);
        if (status != KT_OK) return status;
        char name[KT_PATH_SIZE];
        status = DataSetFileName(house, fields.sFileName, fields.dwOptions, name);
        if (status != KT_OK) return status;
        std::memcpy(fields.sFileName, name, sizeof fields.sFileName);
    }
    HouseRequest request = GlueHouseRequest(KT_HOUSE_READ_INI, kHouseVersion, house);
    FillKeyFields(&request, fields);
    status = KTHouseAccess(&request);
    if (status != KT_OK) return status;

    // These are set by the engine, so they are read only after the access has succeeded.
    const auto count = static_cast<uint32_t>(request.aSlot[5]);
    const auto *values = reinterpret_cast<const char *const *>(request.aSlot[6]);
    return SendStringListReply(connection, kReplyReadIni, count, values, kSearchBufferText);
}

StatusCode WriteIniMessage(CommsConnection *connection, uint64_t length) {
    GlueMessage message;
    WriteIniFields fields;
    StatusCode status = message.Open(connection, length, kSearchBufferText, ParseWriteIni, &fields);
    if (status != KT_OK) return status;
    status = CheckAdministrator(connection);
    if (status != KT_OK) return status;

    // Holds only pointers into the strings of fields.values, which must not change or go away
    // before the engine has run.
    kt::Vector<const char *> values;
    values.reserve(fields.values.size());
    for (const kt::String &value : fields.values) values.push_back(value.c_str());
    HouseRequest request = GlueHouseRequest(KT_HOUSE_WRITE_INI, kHouseVersion, message.glue()->ptHouse);
    FillKeyFields(&request, fields.tKey);
    request.aSlot[5] = values.size();
    // An empty list is passed as count 0 with a null pointer.
    request.aSlot[6] = Slot(values.empty() ? nullptr : values.data());
    // The status is kept rather than returned at once, because the cache key must be reset after a
    // failed write too. The client gets no list back, only this status.
    status = KTHouseAccess(&request);
    // Whatever the engine did, clients must read the configuration again.
    ForceUpdateServerIniCacheKey(0);
    return status;
}

}  // namespace kt::house::glue
