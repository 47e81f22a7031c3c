// The set list body of 1654 and 1658: the data file sets of the Overlay
// file list and, for a message version other than 0, the suppression sets
// that the specification makes of the other address data stores.
//
// Body (little-endian, texts NUL-terminated), for message version v:
//   u32 set count; per set: code; name; v != 0: identity; u32 field count;
//   per field: code, name, u32 length, u32 flags, format, v != 0: u16
//   source; v != 0: subset file name, u16 subset count, per subset code and
//   name, u16 rule count, per rule its text.
#include <string>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kernel/strings/kt_bytes.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_overlay.h"
#include "messaging/comms_calls.h"
#include "overlay/glue/dcp_glue.h"

namespace kt::overlay::glue {

namespace {

constexpr size_t kFieldNameWidth = 100;
constexpr const char *kSetExtension = "ovd";

kt::String TextOf(const char *text) { return text != nullptr ? text : ""; }

// The display names of a set's fields: the value of "OVFieldNames" in the
// section of the set code for the first, each continuation line for the
// next; empty where there is none.
kt::Vector<kt::String> FieldNames(SpecificationIni &spec, const char *code, uint64_t count) {
    kt::Vector<kt::String> names = spec.Lines(code, "OVFieldNames", kFieldNameWidth);
    names.resize(count);
    return names;
}

class SetListWriter {
public:
    SetListWriter(OverlayGlueHandle &handle, SpecificationIni &spec, uint32_t version, kt::WireVector<uint8_t> &body)
        : handle_(handle), spec_(spec), full_(version != 0), out_(body) {}

    // The entry of the Overlay file name: code, name, identity, field
    // count and fields (without the trailer). False, nothing written, when
    // the file does not open; *fieldCount the set's field count, *countAt
    // where it stands in the body.
    bool PutDataFileSet(const kt::String &name, uint32_t *fieldCount, size_t *countAt) {
        const char *directory = nullptr;
        ReaderCall(KT_WD2_DIRECTORY, handle_.reader, {kt::comms::Slot(&directory)});
        char fileName[KT_PATH_SIZE];
        KTCreateFileName(fileName, directory, name.c_str(), kSetExtension);
        OverlayDataSet *set = nullptr;
        OverlaySetDefinition *definition = nullptr;
        _ErrorDisable();
        const StatusCode status = ReaderCall(
            KT_WD2_OPEN_SET, handle_.reader,
            {kt::comms::Slot(fileName), kt::comms::Slot(&set), kt::comms::Slot(&definition)});
        _ErrorEnable();
        // A set open through 1605 does not open again (-2305): left out too.
        if (status != KT_OK || set == nullptr || definition == nullptr) return false;

        const uint64_t count = definition->ptFields != nullptr ? definition->qwFieldCount : 0;
        out_.PutCString(TextOf(definition->psCode));
        out_.PutCString(TextOf(definition->psName));
        if (full_) out_.PutCString(TextOf(definition->psIdentity));
        *countAt = out_.Size();
        out_.PutU32(static_cast<uint32_t>(count));
        const kt::Vector<kt::String> names = FieldNames(spec_, TextOf(definition->psCode).c_str(), count);
        for (uint64_t i = 0; i < count; ++i) {
            const OverlayDataField &field = definition->ptFields[i];
            out_.PutCString(TextOf(field.psCode));
            out_.PutCString(names[i]);
            out_.PutU32(static_cast<uint32_t>(field.qwLength));
            out_.PutU32(static_cast<uint32_t>(field.qwFlags));
            out_.PutCString(TextOf(field.psFormat));
            if (full_) out_.PutU16(0);
        }
        *fieldCount = static_cast<uint32_t>(count);
        if (ReaderCall(KT_WD2_CLOSE_SET, set, {}) != KT_OK) {
            _ErrorSignal(KT_ERR_DCP_TRANSACTION, "DS2: Error closing Overlay file, ignoring", 0);
        }
        return true;
    }

    // A set of the Overlay file list with its empty trailer.
    bool PutListedSet(const kt::String &name) {
        uint32_t fieldCount = 0;
        size_t countAt = 0;
        if (!PutDataFileSet(name, &fieldCount, &countAt)) return false;
        if (full_) {
            out_.PutCString("");
            out_.PutU16(0);
            out_.PutU16(0);
        }
        return true;
    }

    // The suppression set of a store; *written false when the store is
    // none or its linked file does not open.
    StatusCode PutSuppressionSet(const kt::String &store, bool *written) {
        *written = false;
        // A store linked to a file that does not open is left out before
        // the rest of its description is read: it is no set of this list.
        uint32_t linkedCount = 0;
        size_t countAt = 0;
        const kt::String link = SuppressionLink(spec_, store);
        if (!link.empty() && !PutDataFileSet(link, &linkedCount, &countAt)) return KT_OK;

        SuppressionDescription description;
        bool isSet = false;
        const StatusCode status = ReadSuppressionDescription(spec_, store, &description, &isSet);
        if (status != KT_OK || !isSet) return status;
        if (description.link.empty()) {
            out_.PutCString(store);
            out_.PutCString(description.name);
            out_.PutCString(store);
            countAt = out_.Size();
            out_.PutU32(0);
        }
        const uint64_t total = linkedCount + static_cast<uint64_t>(description.linkFields.size());
        out_.PatchU32(countAt, static_cast<uint32_t>(total));
        for (const ListedField &field : description.linkFields) {
            out_.PutCString(field.code);
            out_.PutCString(field.name);
            out_.PutU32(field.length);
            out_.PutU32(field.flags);
            out_.PutCString(field.format);
            out_.PutU16(field.source);
        }
        out_.PutCString(description.subsetFile);
        out_.PutU16(static_cast<uint16_t>(description.subsets.size()));
        for (const SubsetEntry &subset : description.subsets) {
            out_.PutCString(subset.code);
            out_.PutCString(subset.name);
        }
        out_.PutU16(static_cast<uint16_t>(description.rules.size()));
        for (const kt::String &rule : description.rules) out_.PutCString(rule);
        *written = true;
        return KT_OK;
    }

private:
    OverlayGlueHandle &handle_;
    SpecificationIni &spec_;
    bool full_;
    kt::ByteWriter out_;
};

}  // namespace

StatusCode BuildSetList(OverlayGlueHandle &handle, uint32_t version, kt::WireVector<uint8_t> *body) {
    body->clear();
    SpecificationIni spec;
    StatusCode status = spec.Load(handle);
    if (status != KT_OK) return status;

    kt::WireVector<uint8_t> bytes;
    SetListWriter writer(handle, spec, version, bytes);
    kt::ByteWriter counter(bytes);
    counter.PutU32(0);
    uint32_t count = 0;
    for (const kt::String &name : SplitNameList(handle.overlayFiles)) {
        if (writer.PutListedSet(name)) ++count;
    }
    if (version != 0) {
        for (const kt::String &store : SplitNameList(handle.otherStores)) {
            bool written = false;
            status = writer.PutSuppressionSet(store, &written);
            if (status != KT_OK) return status;
            if (written) ++count;
        }
    }
    counter.PatchU32(0, count);
    *body = std::move(bytes);
    return KT_OK;
}

}  // namespace kt::overlay::glue
