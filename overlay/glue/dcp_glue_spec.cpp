// The data set specification as the Overlay glue reads it: the ini block of
// the data set's tree file, the lists of names, and the description of a
// suppression set from its store's section.
#include <cstdio>
#include <cstring>

#include "kernel/memory/kt_allocator.h"
#include "kt_dataset.h"
#include "kt_file.h"
#include "kt_general.h"
#include "kt_status_overlay.h"
#include "kt_string.h"
#include "overlay/glue/dcp_glue.h"

namespace kt::overlay::glue {

namespace {

constexpr uint32_t kSpecMode = KT_INI_NO_DEFAULT | KT_INI_EXACT_SECTIONS | KT_INI_PLAIN_KEY;
// Widths of what the specification gives (characters + 1).
constexpr size_t kNameWidth = 1024;
constexpr size_t kSubsetCodeWidth = 100;
constexpr size_t kRuleWidth = 1024;
constexpr size_t kKeySize = 40;
// Counts that the list carries as u16.
constexpr long kMostListed = 0xFFFF;

StatusCode Incomplete(const char *what) { return _ErrorSignal(KT_ERR_DCP_NO_PLUGIN, what, 1); }

// A number of a link field item as the kernel reads numbers.
int64_t NumberOf(const kt::String &text) { return KTStrVal(text.c_str(), nullptr); }

// One link field from the value and continuation lines of its key: items
// TAG:value, other tags ignored.
ListedField LinkField(const kt::Vector<kt::String> &lines) {
    ListedField field;
    field.source = 1;
    for (const kt::String &line : lines) {
        char ansi[kNameWidth];
        KTStrCpyMaxAnsi(ansi, line.c_str(), sizeof ansi);
        const kt::String item(ansi);
        const size_t colon = item.find(':');
        if (colon == std::string::npos) continue;
        const kt::String tag = item.substr(0, colon);
        const kt::String value = item.substr(colon + 1);
        if (tag == "NAME") {
            field.name = value;
        } else if (tag == "CODE") {
            field.code = value;
        } else if (tag == "FORMAT") {
            field.format = value;
        } else if (tag == "ATTR") {
            field.flags = static_cast<uint32_t>(NumberOf(value));
        } else if (tag == "MAXLEN") {
            field.length = static_cast<uint32_t>(NumberOf(value));
        }
    }
    return field;
}

// A rule: the value, joined with the next continuation line while it ends
// in a backslash (which is dropped); at most kRuleWidth - 1 characters.
kt::String JoinedRule(const kt::Vector<kt::String> &lines) {
    kt::String rule;
    for (size_t i = 0; i < lines.size(); ++i) {
        const kt::String &line = lines[i];
        const bool continues = !line.empty() && line.back() == '\\';
        rule += continues ? line.substr(0, line.size() - 1) : line;
        if (!continues) break;
    }
    if (rule.size() > kRuleWidth - 1) rule.resize(kRuleWidth - 1);
    return rule;
}

}  // namespace

kt::Vector<kt::String> SplitNameList(const kt::String &list) {
    kt::Vector<kt::String> names;
    const char *next = list.c_str();
    while (next != nullptr && *next != '\0') {
        char name[kListNameSize];
        next = KTStrCpyDelim(name, next, sizeof name, ',');
        if (name[0] != '\0') names.emplace_back(name);
    }
    return names;
}

StatusCode SpecificationIni::Load(const OverlayGlueHandle &handle) {
    KTIniCloseEx(&env_);
    int file = -1;
    StatusCode status = KTFileOpen(nullptr, nullptr, handle.specFile.c_str(), nullptr, 0, &file);
    if (status != KT_OK) return status;
    status = KTFileLoadIniEx(&env_, nullptr, file, nullptr);
    KTFileClose(file);
    if (status != KT_OK) return status;
    KTIniModeEx(&env_, kSpecMode);
    KTIniKeyPrefixEx(&env_, handle.language.empty() ? nullptr : handle.language.c_str());
    return KT_OK;
}

bool SpecificationIni::Value(const char *section, const char *key, size_t width, kt::String *value) {
    kt::Vector<char> buffer(width);
    const bool found = KTIniGetStrEx(&env_, section, key, "", buffer.data(), buffer.size()) != 0;
    *value = buffer.data();
    return found;
}

kt::Vector<kt::String> SpecificationIni::Lines(const char *section, const char *key, size_t width) {
    kt::Vector<kt::String> lines;
    kt::Vector<char> buffer(width);
    if (KTIniGetStrEx(&env_, section, key, "", buffer.data(), buffer.size()) == 0) return lines;
    lines.emplace_back(buffer.data());
    while (KTIniGetNextEx(&env_, buffer.data(), buffer.size()) != 0) lines.emplace_back(buffer.data());
    return lines;
}

StatusCode ReadSuppressionDescription(SpecificationIni &spec, const kt::String &store,
                                      SuppressionDescription *description, bool *isSet) {
    *description = SuppressionDescription{};
    *isSet = false;
    const char *section = store.c_str();
    const long ruleCount = KTIniGetLongEx(spec.env(), section, "SuppressionRuleCount", 0);
    if (ruleCount <= 0) return KT_OK;
    *isSet = true;
    if (ruleCount > kMostListed) return Incomplete("DS2: Suppression set has too many rules");

    spec.Value(section, "OVSetLink", kNameWidth, &description->link);
    if (description->link.empty()) {
        spec.Value(section, "OVSetName", kNameWidth, &description->name);
        if (description->name.empty()) return Incomplete("DS2: Suppression set missing name");
    }

    const long linkCount = KTIniGetLongEx(spec.env(), section, "LinkFieldCount", 0);
    if (linkCount <= 0) return Incomplete("DS2: Suppression set missing link fields");
    for (long i = 1; i <= linkCount; ++i) {
        char key[kKeySize];
        std::snprintf(key, sizeof key, "LinkField%ld", i);
        const kt::Vector<kt::String> lines = spec.Lines(section, key, kNameWidth);
        if (lines.empty() || lines[0].empty()) return Incomplete("DS2: Suppression set missing link field data");
        description->linkFields.push_back(LinkField(lines));
    }

    spec.Value(section, "SubsetOVFile", kNameWidth, &description->subsetFile);
    if (!description->subsetFile.empty()) {
        const kt::Vector<kt::String> codes = spec.Lines(section, "SuppressionSubsetCodes", kSubsetCodeWidth);
        if (codes.empty() || codes[0].empty()) return Incomplete("DS2: Suppression set missing subset codes");
        if (codes.size() > static_cast<size_t>(kMostListed)) return Incomplete("DS2: Suppression set has too many subsets");
        const kt::Vector<kt::String> names = spec.Lines(section, "SuppressionSubsetNames", kNameWidth);
        for (size_t i = 0; i < codes.size(); ++i) {
            if (i >= names.size() || names[i].empty()) return Incomplete("DS2: Suppression set missing subset name");
            description->subsets.push_back({codes[i], names[i]});
        }
    }

    for (long i = 1; i <= ruleCount; ++i) {
        char key[kKeySize];
        std::snprintf(key, sizeof key, "SuppressionRule%ld", i);
        const kt::Vector<kt::String> lines = spec.Lines(section, key, kRuleWidth);
        if (lines.empty() || lines[0].empty()) return Incomplete("DS2: Suppression set missing suppression rule");
        description->rules.push_back(JoinedRule(lines));
    }
    return KT_OK;
}

kt::String SuppressionLink(SpecificationIni &spec, const kt::String &store) {
    kt::String link;
    if (KTIniGetLongEx(spec.env(), store.c_str(), "SuppressionRuleCount", 0) > 0) {
        spec.Value(store.c_str(), "OVSetLink", kNameWidth, &link);
    }
    return link;
}

kt::Vector<kt::String> OpenableSetNames(const OverlayGlueHandle &handle, SpecificationIni &spec) {
    kt::Vector<kt::String> names = SplitNameList(handle.overlayFiles);
    for (const kt::String &store : SplitNameList(handle.otherStores)) {
        kt::String link = SuppressionLink(spec, store);
        if (!link.empty()) names.push_back(std::move(link));
    }
    return names;
}

}  // namespace kt::overlay::glue
