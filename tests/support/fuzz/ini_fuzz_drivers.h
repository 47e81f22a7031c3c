// Drivers that run the ini readers over arbitrary bytes: an ini text, a
// data file's tail block and its head block. The fuzz targets call them
// with generated inputs and the test run replays their seed corpora through
// them. Each gives false when an invariant of the result is broken (the
// sanitizers catch reads outside the input).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/files/kt_datafile_internal.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_dataset.h"
#include "kt_ini.h"
#include "kt_memory.h"

namespace kt::test {

// The text is followed by its sentinel and every pointer of the lookup
// state lies within the buffer.
inline bool IniInvariants(const IniEnv &env) {
    if (env.psText == nullptr) return env.psSection == nullptr && env.psCursor == nullptr;
    if (env.qwAllocSize < env.qwTextLength + 3) return false;
    if (std::memcmp(env.psText + env.qwTextLength, "\n[", 3) != 0) return false;
    const char *end = env.psText + env.qwTextLength + 2;
    for (const char *p : {env.psCursor, env.psSection, env.psHeaderEnd, env.psBodyStart, env.psBodyEnd,
                          env.psEnumCursor}) {
        if (p != nullptr && (p < env.psText || p > end)) return false;
    }
    return env.psSection == nullptr || (env.psSection <= env.psHeaderEnd && env.psBodyStart <= env.psBodyEnd);
}

// Loads data as an ini text and walks it: every section and key looked up,
// continuation lines, numbers, a template, then edits of what was found.
inline bool DriveIniText(const uint8_t *data, size_t size) {
    if (size == 0) return true;
    const uint8_t control = data[0];
    IniEnv env{};
    kt::ini::ResetEnv(&env);
    if (kt::ini::LoadText(&env, std::string_view(reinterpret_cast<const char *>(data + 1), size - 1)) != KT_OK) {
        return true;
    }
    KTIniModeEx(&env, control & 7u);
    if (control & 8u) KTIniKeyPrefixEx(&env, "P");
    bool ok = IniInvariants(env);
    char section[KT_INI_SECTION_SIZE];
    char key[KT_INI_PREFIX_SIZE];
    char value[64];
    int sections = 0;
    for (int more = KTIniGetSectionEx(&env, 1, section, sizeof section); more && sections < 16;
         more = KTIniGetSectionEx(&env, 0, section, sizeof section), ++sections) {
        IniEnv saved;
        KTIniPushEnvEx(&saved, &env, 0);
        if (KTIniFindSectionEx(&env, section)) {
            std::vector<std::string> keys;
            for (int k = KTIniGetKeyEx(&env, 1, key, sizeof key); k && keys.size() < 16;
                 k = KTIniGetKeyEx(&env, 0, key, sizeof key)) {
                keys.emplace_back(key);
            }
            for (const std::string &name : keys) {
                KTIniGetStrEx(&env, section, name.c_str(), "", value, sizeof value);
                for (int n = 0; n < 8 && KTIniGetNextEx(&env, value, sizeof value); ++n) {
                }
                (void)KTIniGetLongEx(&env, nullptr, name.c_str(), 0);
                (void)KTIniGetBoolEx(&env, section, name.c_str(), 0);
                ok = ok && IniInvariants(env);
            }
            KTFreeFixed(KTIniCopySectionEx(&env, section));
        }
        KTIniPopEnvEx(&saved, &env);
        ok = ok && IniInvariants(env);
    }
    char templ[48] = {};
    std::memcpy(templ, data + 1, std::min<size_t>(size - 1, sizeof templ - 1));
    char out[40];
    KTIniStrReplaceEx(&env, nullptr, templ, out, 1 + control % sizeof out);
    ok = ok && std::strlen(out) < sizeof out;

    // Edits: the first section's first key, a new key, continuation lines,
    // a new section, then deleting the first section.
    if (KTIniGetSectionEx(&env, 1, section, sizeof section) && KTIniFindSectionEx(&env, section) &&
        KTIniGetKeyEx(&env, 1, key, sizeof key)) {
        KTIniSetStrEx(&env, section, key, (control & 16u) ? nullptr : "v");
        ok = ok && IniInvariants(env);
    }
    KTIniSetStrEx(&env, (control & 32u) ? nullptr : "Fz", "NewKey", "x");
    KTIniSetNextEx(&env, "n1");
    KTIniSetNextEx(&env, "n2");
    ok = ok && IniInvariants(env);
    KTIniGetStrEx(&env, "Fz", "NewKey", "", value, sizeof value);
    KTIniSetNextEx(&env, "n0");
    KTIniAddSectionEx(&env, "Added", "a=1\r\nb=2");
    KTIniDeleteSectionEx(&env, nullptr);
    ok = ok && IniInvariants(env);
    KTFreeFixed(KTIniCopyEx(&env));
    KTIniCloseEx(&env);
    return ok;
}

// Loads data as a data file's tail block, checks it into a record, and runs
// the locating part of a save over it (the view refuses the write).
inline bool DriveTailBlock(const uint8_t *data, size_t size) {
    kt::datafile::MemoryBlockFile file(data, size);
    IniEnv env{};
    uint64_t start = 0;
    (void)kt::datafile::LoadTailBlock(file, &env, &start);
    bool ok = IniInvariants(env) && start <= size && env.psText != nullptr && env.qwTextLength <= size;
    if (DataSetRecord *record = _DataSetCreate(0)) {
        const uint64_t flags = size == 0 ? 0 : (data[0] & 1 ? KT_FILE_CHECK_DATE : 0) |
                                                   (data[0] & 2 ? KT_FILE_CHECK_SAME_DATE : 0) |
                                                   KT_FILE_CHECK_COPYRIGHT;
        (void)KTDataSetValidate(&env, record, flags);
        (void)KTDataSetValidate(&env, record, flags);
        char text[80];
        (void)KTDataSetVer(record, text, sizeof text);
        (void)KTDataSetCopyright(record, 0, text, sizeof text);
        KTDataSetDelete(record);
    }
    (void)kt::datafile::SaveTailBlock(file, &env, size == 0 ? 0 : data[0]);
    KTIniCloseEx(&env);
    return ok;
}

// Loads data as a data file's head block, with or without a section name.
inline bool DriveHeadBlock(const uint8_t *data, size_t size) {
    kt::datafile::MemoryBlockFile file(data, size);
    IniEnv env{};
    uint64_t start = 0;
    const char *section = size != 0 && (data[size - 1] & 1) ? "Hdr" : nullptr;
    (void)kt::datafile::ReadHeadBlock(file, &env, section, &start);
    const bool ok = IniInvariants(env) && env.psText != nullptr && env.qwTextLength <= size + 90 &&
                    start <= (size > UINT32_MAX ? size : UINT32_MAX);
    KTIniCloseEx(&env);
    return ok;
}

}  // namespace kt::test
