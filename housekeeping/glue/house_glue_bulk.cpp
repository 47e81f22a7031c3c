// Message 1412 DataSetBulkInfo: the descriptions of several data sets (or
// of every installed country), each followed by those of its overlay data
// files and its external data module, every file reported once.
#include <cstring>
#include <set>
#include <string>

#include "housekeeping/glue/house_glue.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_file_name.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::house::glue {

namespace {

// Answers a bulk request with one reply that holds a 16-bit entry count followed by the entries.
// The request's ids become a sorted set without duplicates, and each data set is described through
// the house layer, then followed by the files its details name. One set of reported ids and one
// count run through the whole request, so a file shared by two data sets appears only under the
// first. The reply is sent only after the last entry is packed; an error that ends the request
// early sends nothing from here.
constexpr uint32_t kBulkVersion = 11;
constexpr uint32_t kCountryListVersion = 2;
constexpr uint64_t kDescribeOnly = 1;  // leaves the instance's current data set alone
constexpr size_t kDataIdLength = 3;
constexpr size_t kFileIdLength = 7;
// The largest count that the reply's 16-bit count field can hold.
constexpr uint32_t kMostEntries = 0xffff;
constexpr const char *kOverlayExtension = "ovd";

using DataIdSet = std::set<kt::String, ByteWiseLess, kt::KernelAllocator<kt::String>>;

// Converts in place: the by-value parameter is the function's own copy, so the caller's string
// stays unchanged.
kt::String Lower(kt::String text) {
    KTStrLower(text.data(), text.data());
    return text;
}

kt::String Upper(kt::String text) {
    KTStrUpper(text.data(), text.data());
    return text;
}

// The ids of the request: the listed ones, or every installed country's.
StatusCode CollectDataIds(HouseInstance *house, const char *list, DataIdSet *ids) {
    if (list[0] != '\0') {
        for (const kt::String &id : SplitDataIdList(list)) ids->insert(Lower(id));
        return KT_OK;
    }
    HouseRequest request = GlueHouseRequest(KT_HOUSE_COUNTRY_LIST, kCountryListVersion, house);
    request.aSlot[0] = reinterpret_cast<uintptr_t>("");
    const StatusCode status = KTHouseAccess(&request);
    if (status != KT_OK) return status;
    const auto count = static_cast<uint32_t>(request.aSlot[1]);
    const auto *countries = reinterpret_cast<const char *const *>(request.aSlot[2]);
    // Only the first three characters of each listed country are its data id.
    for (uint32_t i = 0; i < count; ++i) ids->insert(Lower(kt::String(countries[i]).substr(0, kDataIdLength)));
    return KT_OK;
}

}  // namespace

// Strict "less than": two equal strings are neither before the other, which is how the set
// recognises a duplicate.
bool ByteWiseLess::operator()(const kt::String &a, const kt::String &b) const {
    return KTListStrCmp(a.c_str(), b.c_str(), nullptr) < 0;
}

bool CaseInsensitiveLess::operator()(const kt::String &a, const kt::String &b) const {
    return KTListStrICmp(a.c_str(), b.c_str(), nullptr) < 0;
}

// Walks a comma-separated list and appends one entry for each file not yet in `reported`. Both
// `reported` and `count` belong to the caller and carry over between calls.
StatusCode PackSubFileInfos(HouseInstance *house, GlueReplyWriter &writer, const DataSetInfo &info,
                            const DataFileDetails &details, std::string_view list, uint64_t kind, const char *extension,
                            ReportedIds *reported, uint32_t *count) {
    std::string_view rest = list;
    while (!rest.empty() && *count < kMostEntries) {
        const size_t comma = rest.find(',');
        // An id is cut to seven characters: "abcdefghi,xy" yields "abcdefg", then "xy". Without a
        // comma the rest of the list is the id, and the loop then ends.
        const kt::String id(rest.substr(0, comma).substr(0, kFileIdLength));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (id.empty() || reported->count(id) != 0) continue;

        DataFileDescription description{};
        HouseRequest request = GlueHouseRequest(KT_HOUSE_DATA_FILE_DETAILS, kBulkVersion, house);
        request.aSlot[0] = reinterpret_cast<uintptr_t>(info.sDataId);
        request.aSlot[1] = reinterpret_cast<uintptr_t>(id.c_str());
        request.aSlot[2] = kind;
        request.aSlot[3] = reinterpret_cast<uintptr_t>(&description);
        const StatusCode status = KTHouseAccess(&request);
        // A file that is absent is left out without failing the request. It is not marked as
        // reported, so a later data set that lists it tries again.
        if (status == KT_ERR_FILE_NOT_FOUND || status == KT_ERR_NO_DIRECTORY) continue;
        if (status != KT_OK) return status;

        // The data set's description made the file's.
        DataSetInfo file = info;
        KTCreateFileName(file.sSpecFile, details.sDirectory, id.c_str(), extension);
        KTStrCpyMax(file.sFileDescription, description.sName, sizeof file.sFileDescription);
        KTStrCpyMax(file.sCopyright, description.sCopyright, sizeof file.sCopyright);
        file.sFileType[0] = '\0';
        file.qwFlags = kind;
        // File entries have the same layout as data set entries: status, upper-case id,
        // description.
        writer.PutI32(KT_OK);
        writer.PutText(Upper(id));
        uint32_t replyId = 0;
        PackDataSetInfo(writer, file, kMsgDataSetBulkInfo, &replyId);
        ++*count;
        reported->insert(id);
    }
    return writer.Status();
}

StatusCode DataSetBulkInfoMessage(CommsConnection *connection, uint64_t length) {
    GlueMessage message;
    BulkInfoFields fields;
    StatusCode status = message.Open(connection, length, "", ParseBulkInfo, &fields);
    if (status != KT_OK) return status;
    HousekeepingGlueInstance *glue = message.glue();
    DataIdSet ids;
    status = CollectDataIds(glue->ptHouse, fields.sList, &ids);
    if (status != KT_OK) return status;

    ReportedIds reported;
    GlueReplyWriter writer(&glue->tReply);
    // Holds the place of the count, which is known only at the end and patched in at offset 0.
    writer.PutU16(0);
    uint32_t count = 0;
    for (const kt::String &id : ids) {
        if (count == kMostEntries) break;
        DataSetInfo info{};
        DataFileDetails details{};
        HouseRequest request = GlueHouseRequest(KT_HOUSE_DATA_SET_INFO_A, kBulkVersion, glue->ptHouse);
        request.aSlot[0] = reinterpret_cast<uintptr_t>(id.c_str());
        request.aSlot[1] = kDescribeOnly;
        request.aSlot[2] = reinterpret_cast<uintptr_t>(&info);
        request.aSlot[3] = reinterpret_cast<uintptr_t>(&details);
        const StatusCode described = KTHouseAccess(&request);
        // Running out of resources ends the request; any other failure is
        // the entry's status.
        if (described == KT_ERR_SYSINFO_LIST || described == KT_ERR_NO_MEMORY) return described;
        // A data set that cannot be described still takes an entry, with status and id but no
        // description.
        writer.PutI32(described);
        writer.PutText(Upper(id));
        // Files count as well: a data set with two new overlays and one new external module adds
        // 4.
        ++count;
        if (described == KT_OK) {
            uint32_t replyId = 0;
            PackDataSetInfo(writer, info, kMsgDataSetBulkInfo, &replyId);
            reported.insert(id);
            status = PackSubFileInfos(glue->ptHouse, writer, info, details, FixedText(details.sOverlayFiles),
                                      KT_HOUSE_KIND_OVERLAY, kOverlayExtension, &reported, &count);
            if (status == KT_OK) {
                status = PackSubFileInfos(glue->ptHouse, writer, info, details, FixedText(details.sExternalModule),
                                          KT_HOUSE_KIND_EXTERNAL, nullptr, &reported, &count);
            }
            if (status != KT_OK) return status;
        }
        status = writer.Status();
        if (status != KT_OK) return status;
    }
    // The cast loses nothing, because both loops stop adding entries at 65535.
    writer.PatchU16(0, static_cast<uint16_t>(count));
    return SendGlueReply(connection, kReplyDataSetBulkInfo, writer.Data(), writer.Position());
}

}  // namespace kt::house::glue
