// Opening (1605) and closing (1606) a set on a glue handle, and the lookup
// (1607): the evaluation of the handle's open sets and the 1657 body.
//
// 1657 body (little-endian, texts NUL-terminated): u32 result count; per
// result: set code, i32 status, u32 item count; per item: u32 value count;
// per value: field code, value text, u32 value flags.
// kt-build: own-unit
#include <algorithm>
#include <string>
#include <string_view>

#include "kernel/memory/kt_allocator.h"
#include "kernel/strings/kt_bytes.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_overlay.h"
#include "kt_string.h"
#include "messaging/comms_calls.h"
#include "overlay/glue/dcp_glue.h"

namespace kt::overlay::glue {

namespace {

constexpr uint32_t kEvaluateVersion = 4;
// A set code becomes a file name in the reader's directory with this
// extension, whatever the code holds.
constexpr const char *kForcedSetExtension = "!ovd";

// Letters, digits, '-' and '_' only: nothing that names another directory,
// a wildcard or an extension.
bool PlainSetCode(std::string_view code) {
    if (code.empty()) return false;
    return std::all_of(code.begin(), code.end(), [](char c) {
        const unsigned char ch = static_cast<unsigned char>(c);
        return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '-' ||
               ch == '_';
    });
}

kt::String TextOf(const char *text) { return text != nullptr ? text : ""; }

}  // namespace

StatusCode OpenGlueSet(OverlayGlueHandle &handle, const kt::String &code) {
    // The peer's code names a file: only a set that the list gives for the
    // handle, written plainly, is opened.
    if (!PlainSetCode(code)) return _ErrorSignal(KT_ERR_DCP_TRANSACTION, "DS2: Invalid Overlay set code", 1);
    SpecificationIni spec;
    if (spec.Load(handle) != KT_OK) return _ErrorSignal(KT_ERR_DCP_TRANSACTION, "DS2: No data set specification", 1);
    const kt::Vector<kt::String> names = OpenableSetNames(handle, spec);
    const bool listed = std::any_of(names.begin(), names.end(),
                                    [&code](const kt::String &name) { return _StrICmp(name.c_str(), code.c_str()) == 0; });
    if (!listed) return _ErrorSignal(KT_ERR_DCP_TRANSACTION, "DS2: Overlay set not listed", 1);

    auto free = std::find(handle.openSets.begin(), handle.openSets.end(), nullptr);
    if (free == handle.openSets.end()) {
        handle.openSets.resize(handle.openSets.size() + kTableGrowth, nullptr);
        free = std::find(handle.openSets.begin(), handle.openSets.end(), nullptr);
    }
    const char *directory = nullptr;
    ReaderCall(KT_WD2_DIRECTORY, handle.reader, {kt::comms::Slot(&directory)});
    kt::String lower(code);
    KTStrLower(lower.data(), lower.c_str());
    char fileName[KT_PATH_SIZE];
    if (KTCreateFileName(fileName, directory, lower.c_str(), kForcedSetExtension) != KT_OK) {
        return _ErrorSignal(KT_ERR_DCP_TRANSACTION, "DS2: Invalid Overlay set code", 1);
    }
    OverlayDataSet *set = nullptr;
    const StatusCode status =
        ReaderCall(KT_WD2_OPEN_SET, handle.reader, {kt::comms::Slot(fileName), kt::comms::Slot(&set), 0});
    if (status != KT_OK || set == nullptr) return _ErrorSignal(KT_ERR_DCP_TRANSACTION, "DS2: Overlay set did not open", 0);
    *free = set;
    return KT_OK;
}

StatusCode CloseGlueSet(OverlayGlueHandle &handle, const kt::String &code) {
    for (OverlayDataSet *&set : handle.openSets) {
        if (set == nullptr) continue;
        OverlaySetDefinition *definition = nullptr;
        ReaderCall(KT_WD2_DEFINITION, set, {kt::comms::Slot(&definition)});
        if (definition == nullptr || TextOf(definition->psCode) != code) continue;
        ReaderCall(KT_WD2_CLOSE_SET, set, {});
        set = nullptr;
        return KT_OK;
    }
    return _ErrorSignal(KT_ERR_DCP_SET_NOT_OPEN, "DS2: Overlay set not open", 1);
}

StatusCode EvaluateLookup(OverlayGlueHandle &handle, const kt::overlay::dcp::LookupBody &lookup,
                          kt::WireVector<uint8_t> *body) {
    body->clear();
    uint64_t count = 0;
    OverlayReaderResult *results = nullptr;
    const uint64_t *positions = lookup.bReferences ? nullptr : lookup.positions.data();
    const OverlayRef *references = lookup.bReferences ? lookup.references.data() : nullptr;
    const StatusCode status = ReaderCall(
        KT_WD2_EVALUATE, handle.reader,
        {kt::comms::Slot(positions), lookup.dwRangeOffset, kt::comms::Slot(lookup.sText2.c_str()),
         kt::comms::Slot(&count), kt::comms::Slot(&results), lookup.dwItemLimit, lookup.dwItemsToSkip,
         kt::comms::Slot(references), lookup.references.size()},
        kEvaluateVersion);
    if (status != KT_OK) return status;

    kt::WireVector<uint8_t> bytes;
    kt::ByteWriter out(bytes);
    out.PutU32(static_cast<uint32_t>(results != nullptr ? count : 0));
    for (uint64_t r = 0; results != nullptr && r < count; ++r) {
        const OverlayReaderResult &result = results[r];
        out.PutCString(result.ptDefinition != nullptr ? TextOf(result.ptDefinition->psCode) : "");
        out.PutI32(static_cast<int32_t>(result.iStatus));
        const uint64_t items = result.ptItems != nullptr ? result.qwItemCount : 0;
        out.PutU32(static_cast<uint32_t>(items));
        for (uint64_t i = 0; i < items; ++i) {
            const OverlayItem &item = result.ptItems[i];
            const uint64_t values = item.ptValues != nullptr ? item.qwValueCount : 0;
            out.PutU32(static_cast<uint32_t>(values));
            for (uint64_t v = 0; v < values; ++v) {
                const OverlayValue &value = item.ptValues[v];
                out.PutCString(value.uField.ptData != nullptr ? TextOf(value.uField.ptData->psCode) : "");
                out.PutCString(TextOf(value.psValue));
                out.PutU32(static_cast<uint32_t>(value.qwFlags));
            }
        }
    }
    *body = std::move(bytes);
    return KT_OK;
}

}  // namespace kt::overlay::glue
