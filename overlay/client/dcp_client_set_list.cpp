// The Overlay client's reader of a set list reply (1654, 1658), the form
// sent for a request of message version 1, in one pass:
//
//   u32 set count; per set:
//     code, text; name, text; identity, text ("" none);
//     u32 field count; per field: code, text; name, text; u32 length;
//       u32 flags; format, text; u16 source (1: computed by the client);
//     subset file, text ("" none); u16 subset count; per subset: code,
//       text; name, text; u16 rule count; per rule: text.
//
// Texts keep at most 1023 characters. Every count is checked against the
// bytes left before anything is allocated for it, and the body must be
// read to its end.
#include <cstring>
#include <string>

#include "kernel/memory/kt_allocator.h"
#include "kernel/strings/kt_bytes.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "overlay/client/dcp_client.h"
#include "overlay/dcp_messages.h"

namespace kt::overlay::dcp {
namespace {

// The fewest bytes each record can take: its texts empty.
constexpr size_t kSetMinBytes = 3 + 4 + 1 + 2 + 2;
constexpr size_t kFieldMinBytes = 2 + 4 + 4 + 1 + 2;
constexpr size_t kSubsetMinBytes = 2;
constexpr size_t kRuleMinBytes = 1;

constexpr uint16_t kSourceClient = 1;

class SetListReader {
public:
    SetListReader(const uint8_t *body, size_t length, uint64_t suppressionPlugin)
        : in_(body, length), suppressionPlugin_(suppressionPlugin) {}

    // Fills sets[0 .. count) (zeroed by the caller).
    StatusCode ReadSets(OverlaySetInfo *sets, uint64_t count) {
        for (uint64_t i = 0; i < count; ++i) {
            const StatusCode status = ReadSet(&sets[i]);
            if (status != KT_OK) return status;
        }
        if (!in_.AtEnd()) return Malformed("DC2: Bytes left after the Overlay set list");
        return KT_OK;
    }

    // The set count, checked against the bytes left.
    StatusCode ReadCount(uint64_t *count) {
        *count = in_.GetU32();
        if (!in_.Ok()) return Malformed("DC2: Overlay set list without a set count");
        return Fits(*count, kSetMinBytes, "DC2: Overlay set count past the end of the list");
    }

private:
    StatusCode Fits(uint64_t count, size_t each, const char *what) {
        return count <= in_.Remaining() / each ? KT_OK : Malformed(what);
    }

    // A text into *out; with emptyIsNone an empty text stays NULL.
    StatusCode Text(char **out, const char *memoryText, bool emptyIsNone = false) {
        const kt::WireString text = ReadText(in_, kListTextWidth);
        if (!in_.Ok()) return Malformed("DC2: Overlay set list ends inside a text");
        if (emptyIsNone && text.empty()) return KT_OK;
        *out = StoreText(text);
        return *out != nullptr ? KT_OK : _ErrorSignal(KT_ERR_NO_MEMORY, memoryText, 1);
    }

    template <typename T>
    StatusCode Array(T **out, uint64_t count, const char *memoryText) {
        if (count == 0) return KT_OK;
        *out = static_cast<T *>(_AllocFixed(KT_ALLOC_ZERO, count * sizeof(T)));
        return *out != nullptr ? KT_OK : _ErrorSignal(KT_ERR_NO_MEMORY, memoryText, 1);
    }

    StatusCode ReadField(OverlayFieldInfo *field, bool *client) {
        StatusCode status = Text(&field->psCode, "DC2: Unable to allocate Overlay field code");
        if (status == KT_OK) status = Text(&field->psName, "DC2: Unable to allocate Overlay field name");
        if (status != KT_OK) return status;
        field->qwLength = in_.GetU32();
        field->qwFlags = in_.GetU32();
        status = Text(&field->psFormat, "DC2: Unable to allocate Overlay field name");
        if (status != KT_OK) return status;
        const uint16_t source = in_.GetU16();
        if (!in_.Ok()) return Malformed("DC2: Overlay set list ends inside a field");
        field->bClient = source == kSourceClient ? 1 : 0;
        *client = field->bClient != 0;
        return KT_OK;
    }

    StatusCode ReadFields(OverlaySetInfo *set) {
        const uint32_t count = in_.GetU32();
        if (!in_.Ok()) return Malformed("DC2: Overlay set list ends before a field count");
        StatusCode status = Fits(count, kFieldMinBytes, "DC2: Overlay field count past the end of the list");
        if (status == KT_OK) status = Array(&set->ptFields, count, "DC2: Unable to allocate Overlay fields");
        if (status != KT_OK) return status;
        set->qwFieldCount = count;
        bool anyClient = false;
        bool anyServer = false;
        for (uint32_t i = 0; i < count; ++i) {
            bool client = false;
            status = ReadField(&set->ptFields[i], &client);
            if (status != KT_OK) return status;
            (client ? anyClient : anyServer) = true;
        }
        set->bMixed = anyClient && anyServer ? 1 : 0;
        return KT_OK;
    }

    StatusCode ReadSubsets(OverlaySetInfo *set) {
        StatusCode status = Text(&set->psSubsetFile, "DC2: Unable to allocate Overlay subset filename", true);
        if (status != KT_OK) return status;
        const uint16_t count = in_.GetU16();
        if (!in_.Ok()) return Malformed("DC2: Overlay set list ends before a subset count");
        status = Fits(count, kSubsetMinBytes, "DC2: Overlay subset count past the end of the list");
        if (status == KT_OK) status = Array(&set->ptSubsets, count, "DC2: Unable to allocate Overlay subset array");
        if (status != KT_OK) return status;
        set->qwSubsetCount = count;
        for (uint16_t i = 0; i < count && status == KT_OK; ++i) {
            status = Text(&set->ptSubsets[i].psCode, "DC2: Unable to allocate Overlay subset code");
            if (status == KT_OK) status = Text(&set->ptSubsets[i].psName, "DC2: Unable to allocate Overlay subset name");
        }
        return status;
    }

    StatusCode ReadRules(OverlaySetInfo *set) {
        const uint16_t count = in_.GetU16();
        if (!in_.Ok()) return Malformed("DC2: Overlay set list ends before a rule count");
        StatusCode status = Fits(count, kRuleMinBytes, "DC2: Overlay rule count past the end of the list");
        if (status == KT_OK) {
            status = Array(&set->ppsRules, count, "DC2: Unable to allocate Overlay suppression rule array");
        }
        if (status != KT_OK) return status;
        set->qwRuleCount = count;
        for (uint16_t i = 0; i < count && status == KT_OK; ++i) {
            status = Text(&set->ppsRules[i], "DC2: Unable to allocate Overlay suppression rule");
        }
        if (status != KT_OK || count == 0) return status;
        // A suppression set is completed by the suppression plugin of the
        // data id: without one its results could not be read.
        if (suppressionPlugin_ == 0) {
            return _ErrorSignal(KT_ERR_DCP_NO_PLUGIN, "DC2: Unable to locate suppression plugin", 1);
        }
        set->qwPlugin = suppressionPlugin_;
        return KT_OK;
    }

    StatusCode ReadSet(OverlaySetInfo *set) {
        StatusCode status = Text(&set->psCode, "DC2: Unable to allocate Overlay set code");
        if (status == KT_OK) status = Text(&set->psName, "DC2: Unable to allocate Overlay set name");
        if (status == KT_OK) status = Text(&set->psIdentity, "DC2: Unable to allocate ADS filename", true);
        if (status == KT_OK) status = ReadFields(set);
        if (status == KT_OK) status = ReadSubsets(set);
        if (status == KT_OK) status = ReadRules(set);
        return status;
    }

    ByteReader in_;
    uint64_t suppressionPlugin_;
};

}  // namespace

StatusCode ReadSetList(OverlayHandle *handle, const uint8_t *body, size_t length) {
    SetListReader reader(body, length, SuppressionPluginNumber(handle->sDataId));
    uint64_t count = 0;
    StatusCode status = reader.ReadCount(&count);
    if (status != KT_OK) return status;
    if (count == 0) return reader.ReadSets(nullptr, 0);

    auto *sets = static_cast<OverlaySetInfo *>(_AllocFixed(KT_ALLOC_ZERO, count * sizeof(OverlaySetInfo)));
    if (sets == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "DC2: Unable to allocate Overlay set info", 1);
    status = reader.ReadSets(sets, count);
    if (status != KT_OK) {
        for (uint64_t i = 0; i < count; ++i) FreeSetInfo(&sets[i]);
        KTFreeFixed(sets);
        return status;
    }
    handle->ptSets = sets;
    handle->qwSetCount = count;
    return KT_OK;
}

}  // namespace kt::overlay::dcp
