// Message 1402 CountryList: the installed countries with their three
// instance limits each.
#include "housekeeping/glue/house_glue.h"

namespace kt::house::glue {

namespace {

constexpr uint32_t kHouseVersion = 5;
constexpr uint32_t kLimitArrays = 3;
constexpr uint32_t kMostCountries = 0xffff;
// The triple of a country when the server sets no limits.
constexpr uint16_t kDefaultLimits[kLimitArrays] = {1, 0x7fff, 0};

}  // namespace

// The engine is asked first, through KTHouseAccess, and its answer is read from the request's own
// slots: the count in slot 1, the names in slot 2 and one array per limit in slots 3 to 5. The
// reply holds the packed name list, followed by the limits.
StatusCode CountryListMessage(CommsConnection *connection, uint64_t length) {
    GlueMessage message;
    CountryListFields fields;
    StatusCode status = message.Open(connection, length, "", ParseCountryList, &fields);
    if (status != KT_OK) return status;

    HouseRequest request = GlueHouseRequest(KT_HOUSE_COUNTRY_LIST, kHouseVersion, message.glue()->ptHouse);
    request.aSlot[0] = reinterpret_cast<uintptr_t>(fields.sText);
    status = KTHouseAccess(&request);
    if (status != KT_OK) return status;
    uint32_t count = static_cast<uint32_t>(request.aSlot[1]);
    // Size, names and limits below all use this one capped count, so they agree. With 70000
    // countries, the first 65535 are sent and the rest are left out.
    if (count > kMostCountries) count = kMostCountries;
    const auto *countries = reinterpret_cast<const char *const *>(request.aSlot[2]);
    const int32_t *limits[kLimitArrays];
    // One missing array is enough to give every country the default triple, so engine limits and
    // defaults are not mixed in a reply.
    bool haveLimits = true;
    for (uint32_t k = 0; k < kLimitArrays; ++k) {
        limits[k] = reinterpret_cast<const int32_t *>(request.aSlot[3 + k]);
        haveLimits = haveLimits && limits[k] != nullptr;
    }

    // Three limits of two bytes add 6 bytes per country, 60 for ten countries.
    const uint64_t size = StringListSize(count, countries) + static_cast<uint64_t>(count) * 2 * kLimitArrays;
    LocalGlueBuffer reply;
    status = GrowGlueBuffer(reply.get(), size, kSearchBufferText);
    if (status != KT_OK) return status;
    GlueReplyWriter writer(reply.get());
    PackStringList(writer, count, countries);
    // The arrays run by limit but the reply runs by country, so the three values of country i
    // stand together.
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t k = 0; k < kLimitArrays; ++k) {
            // Each limit is cut to its low 16 bits.
            writer.PutU16(haveLimits ? static_cast<uint16_t>(limits[k][i]) : kDefaultLimits[k]);
        }
    }
    return SendWriterReply(connection, kReplyCountryList, writer);
}

}  // namespace kt::house::glue
