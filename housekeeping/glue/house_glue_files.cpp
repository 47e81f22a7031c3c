// Messages 1401 MatchFiles (the file names matching a specification) and
// 1403 IsCountryValid (the status line of each complete data set that a
// data file describes).
// kt-build: own-unit
#include <cstring>
#include <string>
#include <vector>

#include "housekeeping/data/house_data_management.h"
#include "housekeeping/glue/house_glue.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_dataset.h"
#include "kt_file.h"
#include "kt_ini.h"

namespace kt::house::glue {

namespace {

constexpr uint32_t kHouseVersion = 5;
constexpr const char *kTreeFileExtension = "!dts";
constexpr const char *kCountryNameKey = "CountryName";
constexpr size_t kCountryNameWidth = 80;
constexpr size_t kStatusLineSize = 256;
constexpr uint32_t kMostLines = 0xffff;
constexpr uint32_t kListFlagDrives = 0x10000;

// The tail ini block of a data file, closed with the file.
class DataFileIni {
public:
    DataFileIni() = default;
    DataFileIni(const DataFileIni &) = delete;
    DataFileIni &operator=(const DataFileIni &) = delete;
    ~DataFileIni() {
        KTIniCloseEx(&env_);
        KTFileClose(file_);
    }
    bool Load(const char *name) {
        if (KTFileOpen(nullptr, nullptr, name, kTreeFileExtension, 0, &file_) != KT_OK) return false;
        return KTFileLoadIniEx(&env_, nullptr, file_, nullptr) == KT_OK;
    }
    HINI env() { return &env_; }

private:
    IniEnv env_{};
    int file_ = -1;
};

}  // namespace

StatusCode MatchFilesMessage(CommsConnection *connection, uint64_t length) {
    GlueMessage message;
    MatchFilesFields fields;
    StatusCode status = message.Open(connection, length, kSearchBufferText, ParseMatchFiles, &fields);
    if (status != KT_OK) return status;
    if ((fields.dwFlags & kListFlagDrives) == 0) {
        status = CheckRemoteFile(connection, fields.sSpec);
        if (status != KT_OK) return status;
    }

    HouseRequest request = GlueHouseRequest(KT_HOUSE_MATCH_FILES, kHouseVersion, message.glue()->ptHouse);
    request.aSlot[0] = Slot(fields.sSpec);
    request.aSlot[1] = fields.dwFlags;
    // A listing that ended early is sent as far as it got.
    KTHouseAccess(&request);
    const auto count = static_cast<uint32_t>(request.aSlot[2]);
    const auto *names = reinterpret_cast<const char *const *>(request.aSlot[3]);
    return SendStringListReply(connection, kReplyMatchFiles, count, names, kSearchBufferText);
}

StatusCode IsCountryValidMessage(CommsConnection *connection, uint64_t length) {
    GlueMessage message;
    IsCountryValidFields fields;
    StatusCode status = message.Open(connection, length, "", ParseIsCountryValid, &fields);
    if (status != KT_OK) return status;
    status = CheckRemoteFile(connection, fields.sFileName);
    if (status != KT_OK) return status;

    // The reply grows with its lines: each may be 255 characters long.
    LocalGlueBuffer reply;
    GlueReplyWriter writer(reply.get());
    writer.PutU16(0);
    uint32_t count = 0;
    DataFileIni ini;
    // A file that cannot be read gives no lines.
    if (ini.Load(fields.sFileName)) {
        // Only keys of the section itself count, its name taken whole.
        KTIniModeEx(ini.env(), KT_INI_NO_DEFAULT | KT_INI_EXACT_SECTIONS);
        for (const kt::String &section : SectionNames(ini.env())) {
            if (count == kMostLines) break;
            char countryName[kCountryNameWidth];
            if (KTIniGetStrEx(ini.env(), section.c_str(), kCountryNameKey, nullptr, countryName, sizeof countryName) ==
                0) {
                continue;
            }
            const kt::String entry = section + "," + countryName + "," + fields.sFileName;
            char line[kStatusLineSize] = "";
            uint64_t entryFlags = 0;
            if (GetDataSetInfo(message.glue()->ptHouse, entry.c_str(), line, sizeof line, nullptr,
                               fields.dwOptions | kCheckNow, &entryFlags) != KT_OK) {
                continue;
            }
            // A data set with a missing additional data set file is not
            // complete.
            if ((entryFlags & kEntryAdsMissing) != 0) continue;
            writer.PutText(line);
            ++count;
        }
    }
    writer.PatchU16(0, static_cast<uint16_t>(count));
    return SendWriterReply(connection, kReplyIsCountryValid, writer);
}

}  // namespace kt::house::glue
