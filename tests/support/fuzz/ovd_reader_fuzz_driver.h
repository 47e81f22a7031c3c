// Runs the Overlay data file reader over arbitrary file bytes: the bytes
// become the file "fz.ovd" (with the tail block "[Data]\nDate=..." that the
// reader checks) in a temporary directory removed again at the end; a
// reader is opened on it, the set listed and opened, a few data positions
// looked up and evaluated, and everything closed. The fuzz target calls it
// with generated inputs and the seed test replays the seed corpus through
// it. It gives false when an invariant is broken: memory left allocated, a
// plugin handed bits outside the reader's buffer, a result that points
// nowhere (the sanitizers catch reads outside what was loaded).
//
// Input: byte 0 the control bits; bytes 1-3 data positions (a 0 ends them);
// the rest is the file.
//   bit 0  the set is listed and opened through KTWD2Api with the plugin its
//          code chooses; else it is loaded through the reader's seam with a
//          checking plugin (any code), so that the records of every file
//          are reached
//   bits 1-2  the range offset
//   bit 3  the positions are given as a reference (request version 4) whose
//          data id is the set's identity and whose leaf flags are set
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "kernel/ini/kt_ini_internal.h"
#include "kt_dataset.h"
#include "kt_file.h"
#include "kt_ini.h"
#include "kt_memory.h"
#include "kt_overlay_reader.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "overlay/ovd_reader.h"
#include "support/hosts/ovd_reader_calls.h"
#include "support/temp_dir.h"

namespace kt::test {

constexpr size_t kOvdFuzzPrefix = 4;
constexpr const char *kOvdFuzzTail = "[Data]\nDate=01/02/2024\n";
constexpr uint64_t kOvdFuzzLookups = 16;  // positions 0 to 15 looked up one by one

// Set by the checking plugin when the reader hands it bits outside its
// output buffer.
inline bool gOvdFuzzPluginFault = false;

// Accepts any set: no fields, no items; checks at evaluation that the bits
// lie in the reader's output buffer and reads every byte of them.
inline StatusCode OvdFuzzCheckingPlugin(OverlayDataSet *set, uint64_t request, const void *argument) {
    switch (request) {
    case KT_OVD_PLUGIN_INITIALISE:
        set->ptDefinition =
            static_cast<OverlaySetDefinition *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlaySetDefinition)));
        return set->ptDefinition == nullptr ? KT_ERR_NO_MEMORY : KT_OK;
    case KT_OVD_PLUGIN_RELEASE:
        KTFreeFixed(set->ptDefinition);
        set->ptDefinition = nullptr;
        return KT_OK;
    case KT_OVD_PLUGIN_CLEAR: return KT_OK;
    case KT_OVD_PLUGIN_EVALUATE: {
        const auto *bits = static_cast<const uint8_t *>(argument);
        const kt::overlay::OutputBits &output = set->ptReader->tOutput;
        if (bits == nullptr) {
            gOvdFuzzPluginFault = true;
            return KT_OK;
        }
        if (set->qwBitLength == 0) return KT_OK;
        if (bits != output.bytes || set->qwBitLength > output.capacity * 8) {
            gOvdFuzzPluginFault = true;
            return KT_OK;
        }
        volatile uint8_t fold = 0;
        for (uint64_t i = 0; i < (set->qwBitLength + 7) / 8; ++i) fold = fold ^ bits[i];
        (void)fold;
        return KT_OK;
    }
    default: return KT_ERR_WD2_BAD_FUNCTION;
    }
}
inline OverlayDataPluginFn OvdFuzzChooseChecking(const char *) { return &OvdFuzzCheckingPlugin; }

// Writes bytes as path with the tail block of kOvdFuzzTail.
inline StatusCode WriteOvdFuzzFile(const std::string &path, const uint8_t *bytes, size_t size) {
    IniEnv env{};
    kt::ini::ResetEnv(&env);
    StatusCode status = kt::ini::LoadText(&env, kOvdFuzzTail);
    int file = -1;
    if (status == KT_OK) {
        status = KTFileOpen(nullptr, nullptr, path.c_str(), nullptr, KT_FILE_READWRITE | KT_FILE_REPLACE, &file);
    }
    if (status == KT_OK && size > 0) status = KTFileWrite(file, bytes, size);
    if (status == KT_OK) status = KTFileSaveIniEx(&env, file, 0);
    KTFileClose(file);
    KTIniCloseEx(&env);
    return status;
}

namespace ovdfuzz {

inline uint64_t LiveBlocks() {
    MemUsage usage{};
    KTMemUsage(&usage);
    return usage.qwDataCount;
}

// Every text of a definition is readable.
inline bool DefinitionReadable(const OverlaySetDefinition *definition) {
    if (definition == nullptr) return false;
    size_t length = 0;
    if (definition->psCode != nullptr) length += std::strlen(definition->psCode);
    if (definition->psName != nullptr) length += std::strlen(definition->psName);
    if (definition->psIdentity != nullptr) length += std::strlen(definition->psIdentity);
    if (definition->qwFieldCount > 0 && definition->ptFields == nullptr) return false;
    for (uint64_t i = 0; i < definition->qwFieldCount; ++i) {
        if (definition->ptFields[i].psCode != nullptr) length += std::strlen(definition->ptFields[i].psCode);
    }
    return length < SIZE_MAX;
}

// Evaluates once; false when a result breaks its contract.
inline bool EvaluateOnce(OverlayReader *reader, OverlayDataSet *set, const uint64_t *positions,
                         uint32_t rangeOffset, bool byReference) {
    uint64_t count = 0;
    OverlayReaderResult *results = nullptr;
    OverlayRef reference{};
    if (byReference) {
        static_assert(sizeof reference.sDataId >= KT_OVD_IDENTITY_SIZE);
        if (set != nullptr) std::memcpy(reference.sDataId, set->sIdentity, KT_OVD_IDENTITY_SIZE);
        for (size_t i = 0; i < 3 && positions[i] != 0; ++i) reference.adwPos[i] = positions[i];
        reference.dwMergedRangeOffset = rangeOffset;
        reference.bDtsLeaf = 1;
        reference.bAdsLeaf = 1;
        OvdCall(KT_WD2_EVALUATE, reader,
                {0, rangeOffset, 0, OvdSlot(&count), OvdSlot(&results), 8, 0, OvdSlot(&reference), 1});
    } else {
        OvdCall(KT_WD2_EVALUATE, reader,
                {OvdSlot(positions), rangeOffset, 0, OvdSlot(&count), OvdSlot(&results), 8, 0, 0, 0});
    }
    if (count > reader->qwLoadedCount || (count > 0 && results == nullptr)) return false;
    for (uint64_t i = 0; i < count; ++i) {
        const OverlayReaderResult &result = results[i];
        if (result.iStatus != KT_OK || result.qwItemCount == 0) continue;
        if (result.ptItems == nullptr) return false;
        for (uint64_t item = 0; item < result.qwItemCount; ++item) {
            const OverlayItem &values = result.ptItems[item];
            if (values.qwValueCount > 0 && values.ptValues == nullptr) return false;
            for (uint64_t v = 0; v < values.qwValueCount; ++v) {
                if (values.ptValues[v].psValue != nullptr) (void)std::strlen(values.ptValues[v].psValue);
            }
        }
    }
    return true;
}

}  // namespace ovdfuzz

inline bool DriveOvdReader(const uint8_t *data, size_t size) {
    if (size < kOvdFuzzPrefix) return true;
    const uint8_t control = data[0];
    const bool throughEntry = (control & 1u) != 0;
    const uint32_t rangeOffset = (control >> 1) & 3u;
    const bool byReference = (control & 8u) != 0;
    const uint64_t positions[4] = {data[1], data[2], data[3], 0};

    TempDir dir;
    if (!dir.ok()) return false;
    // Bytes that already end in a tail block of their own may be refused
    // by the block writer: such an input has no file to read.
    if (WriteOvdFuzzFile(dir.Join("fz.ovd"), data + kOvdFuzzPrefix, size - kOvdFuzzPrefix) != KT_OK) return true;

    gOvdFuzzPluginFault = false;
    const uint64_t before = ovdfuzz::LiveBlocks();
    DataSetRecord *dataSet = _DataSetCreate(0);
    if (dataSet == nullptr) return false;
    OverlayReader *reader = nullptr;
    bool ok = true;
    if (OvdCall(KT_WD2_OPEN, &reader,
                {OvdSlot(dataSet), OvdSlot(dir.path().c_str()), OvdSlot("FZ"), OvdSlot("044")}) != KT_OK) {
        KTDataSetDelete(dataSet);
        return ovdfuzz::LiveBlocks() == before;
    }
    OverlayDataSet *set = nullptr;
    if (throughEntry) {
        uint64_t listed = 0;
        OverlaySetDefinition **definitions = nullptr;
        OvdCall(KT_WD2_LIST, reader, {0, OvdSlot(&listed), OvdSlot(&definitions)});
        for (uint64_t i = 0; i < listed; ++i) ok = ok && ovdfuzz::DefinitionReadable(definitions[i]);
        OverlaySetDefinition *definition = nullptr;
        if (OvdCall(KT_WD2_OPEN_SET, reader, {OvdSlot("fz"), OvdSlot(&set), OvdSlot(&definition)}) == KT_OK) {
            ok = ok && set != nullptr && ovdfuzz::DefinitionReadable(definition);
        }
    } else {
        OverlayDataSet *loaded = nullptr;
        if (kt::overlay::LoadSet(reader, dir.path().c_str(), "fz", &loaded, &OvdFuzzChooseChecking) == KT_OK &&
            kt::overlay::AddSet(reader, loaded, &set) == KT_OK) {
            ok = ok && ovdfuzz::DefinitionReadable(set->ptDefinition);
            kt::overlay::OpenSetForReading(set);
        }
    }
    if (set != nullptr) {
        for (uint64_t p = 0; p < kOvdFuzzLookups; ++p) {
            kt::overlay::OutputBits out;
            kt::overlay::LookupPosition(set, p, rangeOffset, out);
            ok = ok && out.bits <= out.capacity * 8;
            out.Free();
        }
    }
    // Twice: the second evaluation clears and reuses what the first left.
    for (int round = 0; round < 2; ++round) {
        ok = ovdfuzz::EvaluateOnce(reader, set, positions, rangeOffset, byReference) && ok;
    }
    if (set != nullptr) OvdCall(KT_WD2_CLOSE_SET, set, {});
    OvdCall(KT_WD2_CLOSE, reader, {});
    KTDataSetDelete(dataSet);
    return ok && !gOvdFuzzPluginFault && ovdfuzz::LiveBlocks() == before;
}

}  // namespace kt::test
