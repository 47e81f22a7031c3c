// Messages 1405 DataSetInfo and 1410 DataSetInfoA: the description of one
// data set, and its two reply forms (1456 and 1461), which 1412 uses too.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "housekeeping/glue/house_glue.h"
#include "kt_string.h"

namespace kt::house::glue {

namespace {

// Goes with KT_HOUSE_DATA_SET_INFO_A; the glue's other house requests carry 5.
constexpr uint32_t kDescribeVersion = 6;
// Written ahead of the texts in the 1405 form, so it must equal the number of PutText calls there.
constexpr uint16_t kDataSetInfoTexts = 7;
constexpr size_t kDateSize = 40;

}  // namespace

// Only kMsgDataSetInfo gets the counted form; any other request id gets the form with country code
// and flags. Both set replyId before they return, even when the writer has failed, and the caller
// needs it to send the reply.
StatusCode PackDataSetInfo(GlueReplyWriter &writer, const DataSetInfo &info, uint32_t requestId,
                           uint32_t *replyId) {
    char date[kDateSize];
    // The widths are minimums filled with zeros: year 2024, month 3, day 7 gives 20240307, and an
    // unset date gives 00000000.
    std::snprintf(date, sizeof date, "%04u%02u%02u", info.tVersionDate.dwYear, info.tVersionDate.dwMonth,
                  info.tVersionDate.dwDay);
    if (requestId == kMsgDataSetInfo) {
        writer.PutU16(kDataSetInfoTexts);
        writer.PutText(FixedText(info.sVersion));
        writer.PutText(FixedText(info.sCopyright));
        writer.PutText(FixedText(info.sName));
        writer.PutText(date);
        writer.PutText(FixedText(info.sSpecFile));
        writer.PutText(FixedText(info.sFileDescription));
        writer.PutText(FixedText(info.sFileType));
        *replyId = kReplyDataSetInfo;
        return writer.Status();
    }
    // One byte longer than the field and zeroed, so a code that fills the whole field still ends
    // with a NUL before KTStrUpper changes it in place.
    char countryCode[sizeof info.sCountryCode + 1] = "";
    std::memcpy(countryCode, info.sCountryCode, sizeof info.sCountryCode);
    KTStrUpper(countryCode, countryCode);
    // No count leads this form, so a reader depends on the order: eight texts with the country
    // code second, then the flags.
    writer.PutText(FixedText(info.sVersion));
    writer.PutText(countryCode);
    writer.PutText(FixedText(info.sCopyright));
    writer.PutText(FixedText(info.sName));
    writer.PutText(date);
    writer.PutText(FixedText(info.sSpecFile));
    writer.PutText(FixedText(info.sFileDescription));
    writer.PutText(FixedText(info.sFileType));
    // Only the low 32 bits of the flags are sent.
    writer.PutU32(static_cast<uint32_t>(info.qwFlags));
    *replyId = kReplyDataSetInfoA;
    return writer.Status();
}

StatusCode DataSetInfoMessage(CommsConnection *connection, uint64_t length, uint32_t requestId) {
    GlueMessage message;
    DataSetInfoFields fields;
    StatusCode status = message.Open(connection, length, "", ParseDataSetInfo, &fields);
    if (status != KT_OK) return status;
    HousekeepingGlueInstance *glue = message.glue();

    // The engine fills this local structure through the address in slot 2, so it must stay alive
    // until the access returns; fields it leaves alone are sent as zero or empty.
    DataSetInfo info{};
    HouseRequest request = GlueHouseRequest(KT_HOUSE_DATA_SET_INFO_A, kDescribeVersion, glue->ptHouse);
    request.aSlot[0] = reinterpret_cast<uintptr_t>(fields.sDataId);
    request.aSlot[1] = fields.dwOptions;
    request.aSlot[2] = reinterpret_cast<uintptr_t>(&info);
    status = KTHouseAccess(&request);
    if (status != KT_OK) return status;

    GlueReplyWriter writer(&glue->tReply);
    uint32_t replyId = 0;
    // A failure stays in the writer.
    PackDataSetInfo(writer, info, requestId, &replyId);
    return SendWriterReply(connection, replyId, writer);
}

}  // namespace kt::house::glue
