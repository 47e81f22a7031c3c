// The prompt texts: the level names by country group, the prompt made from
// the levels offered, the prompt of a range entry, and VODIZED Prompt when
// the framework holds the results.
#include <cstring>
#include <string>

#include "capture/client/uf_prompt.h"
#include "capture/format/uf_format.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/records/uf_engine.h"
#include "capture/uf_session_hooks.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_engine_protocol.h"
#include "kt_general.h"
#include "kt_resource.h"
#include "kt_string.h"

namespace kt::capture {

namespace {

// The country groups whose level names differ.
enum PromptGroup : size_t { kGroupDefault, kGroupEurope, kGroupAus, kGroupGbr, kGroupUsa, kGroupCount };

// A row is found by object and level together. The initialisers in names have to follow the order
// of PromptGroup, because the group value is used directly as the index.
struct PromptLevelNames {
    uint32_t object;
    int32_t level;
    const char *names[kGroupCount];  // by PromptGroup; "" none
};

// An empty string means that the group does not ask for that level by name: premise level 1 has no
// name for the Europe group, so BuildLevelPrompt leaves it out. A pair without a row counts the
// same, and if a pair stood here twice, only the first row would be used.
constexpr PromptLevelNames kUFLevelNames[] = {
    {KT_OBJ_PLACE, 0, {"locality", "", "", "", ""}},
    {KT_OBJ_PLACE, 1, {"locality", "", "", "", ""}},
    {KT_OBJ_STREET, 0, {"street", "street", "street", "street", "street"}},
    {KT_OBJ_PREMISE,
     0,
     {"building number/name", "building number", "building number/name", "building number/name",
      "building number/name"}},
    {KT_OBJ_PREMISE,
     1,
     {"sub-building", "", "apartment/unit number", "flat/unit number", "apartment/suite/unit number"}},
    {KT_OBJ_ORGANISATION, 0, {"organisation", "organisation", "organisation", "organisation", "organisation"}},
    {KT_OBJ_ORGANISATION, 1, {"department", "department", "department", "department", "department"}},
    {KT_OBJ_POBOX, 0, {"PO Box", "PO Box", "PO Box", "PO Box", "PO Box"}},
    {KT_OBJ_PERSON, 0, {"", "", "", "person", ""}},
    {KT_OBJ_POSTCODE, 0, {"", "", "", "", "ZIP Code"}},
    {KT_OBJ_POSTCODE, 1, {"", "", "", "", "+4 code"}},
};

constexpr uint64_t kPromptGbrKeys[] = {PromptCountryKey("GBR"), PromptCountryKey("GBP"), PromptCountryKey("GBN"),
                                       PromptCountryKey("GBC"), PromptCountryKey("GBF")};
constexpr uint64_t kPromptEuropeKeys[] = {PromptCountryKey("BEL"), PromptCountryKey("DEU"), PromptCountryKey("ESP"),
                                          PromptCountryKey("FIN"), PromptCountryKey("FRA"), PromptCountryKey("NLD"),
                                          PromptCountryKey("NOR")};

template <size_t N>
bool PromptKeyIn(uint64_t key, const uint64_t (&keys)[N]) {
    for (uint64_t k : keys)
        if (k == key) return true;
    return false;
}

// No key belongs to two groups, so the order of the tests does not affect the result. A country in
// none of them gets the default names, the only ones with a text for place.
PromptGroup PromptGroupOf(uint64_t key) {
    if (PromptKeyIn(key, kPromptGbrKeys)) return kGroupGbr;
    if (key == PromptCountryKey("USA")) return kGroupUsa;
    if (key == PromptCountryKey("AUS")) return kGroupAus;
    if (PromptKeyIn(key, kPromptEuropeKeys)) return kGroupEurope;
    return kGroupDefault;
}

constexpr uint32_t kPromptGenericText = 0;  // "UFText": the prompt at the root of a search
// Limits the root text only, which goes straight to the request and not through SetPrompt with its
// limit of 100.
constexpr size_t kPromptLineMax = 160;

// Hands text out as the request's one line.
StatusCode PromptAsLine(UFInstance *session, UFEnginePromptRequest *request, const char *text) {
    // The request is filled in only on success, and it receives the session's own arrays, not
    // copies. They must therefore stay allocated and unchanged until the request's reader is done
    // with the line.
    const StatusCode status = AllocateLine(session, 0, text, std::strlen(text));
    if (status != KT_OK) return status;
    request->qwLineCount = 1;
    request->ppsLines = session->ppsUFAlloc;
    request->pqwLineSizes = session->pdwUFAlloc;
    return KT_OK;
}

// At the root, unless the search's stepped-into entry was a hidden first
// stage (then the prompt is that of the level below).
bool PromptAtRoot(UFInstance *session) {
    // Any list whose crudest ancestor is not the session's first list lies below the root.
    if (CrudestMatchHead(session->ptCurrent) != session->ptCrude) return false;
    const InitialPicklist &initial = session->atInitialPicklist[0];
    // The offset is checked at both ends before it indexes the entries. No entries, a negative
    // offset or one past the end all count as being at the root.
    if (initial.dwCount == 0 || initial.ptEntries == nullptr || initial.iStepInOffset < 0) return true;
    if (static_cast<uint64_t>(initial.iStepInOffset) >= initial.dwCount) return true;
    return (initial.ptEntries[initial.iStepInOffset].dwFlags & KT_UF_ITEM_HIDDEN_STAGE1) == 0;
}

}  // namespace

// The result is never null and points to static text, so callers may test its first character at
// once and must not free it.
const char *UFLevelName(uint64_t countryKey, uint32_t object, int32_t level) {
    const PromptGroup group = PromptGroupOf(countryKey);
    for (const PromptLevelNames &row : kUFLevelNames)
        if (row.object == object && row.level == level) return row.names[group];
    return "";
}

// Null or empty text clears the prompt, which makes UFGetPrompt build a new one on its next call
// below the root. Longer text is cut at 100 bytes, so sPrompt needs room for 101.
void SetPrompt(const char *text, UFInstance *session) {
    const size_t length = text != nullptr ? strnlen(text, kPromptMaxChars) : 0;
    if (length > 0) std::memcpy(session->sPrompt, text, length);
    session->sPrompt[length] = '\0';
    session->dwPromptLen = static_cast<uint32_t>(length);
}

void BuildLevelPrompt(UFInstance *session, bool streetTag1Known,
                      const std::array<int32_t, kPromptObjectCount> &promptLevels) {
    if (streetTag1Known && session->dwCountryKey == PromptCountryKey("USA")) {
        SetPrompt("Enter box number", session);
        return;
    }
    // Names are packed without gaps, so that the separators below depend only on how many names
    // there really are. With GBR and level 0 for street, premise and organisation, count is 3 and
    // the text becomes "Enter street, building number/name or organisation".
    const char *names[kPromptObjectCount] = {};
    size_t count = 0;
    for (size_t k = 0; k < kPromptObjectCount; ++k) {
        if (promptLevels[k] < 0) continue;
        const char *name = UFLevelName(session->dwCountryKey, kPromptObjectOrder[k], promptLevels[k]);
        if (name[0] != '\0') names[count++] = name;
    }
    // Offered levels without a name in this country ask for nothing in
    // particular.
    if (count == 0) {
        SetPrompt("Enter selection", session);
        return;
    }
    kt::String text = "Enter ";
    for (size_t n = 0; n < count; ++n) {
        if (n > 0) text += n + 1 == count ? " or " : ", ";
        text += names[n];
    }
    text[0] = static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(text[0])]);
    SetPrompt(text.c_str(), session);
}

void SetRangePrompt(UFInstance *session) {
    const Picklist *list = session->ptCurrent;
    if (list == nullptr) return;
    // A step-from entry without an address has no range to look at, so the entry that led to the
    // cruder list is used instead.
    if (list->ptStepFrom != nullptr && list->ptStepFrom->ptData == nullptr && list->ptCrude != nullptr)
        list = list->ptCrude;
    const PicklistItem *from = list->ptStepFrom;
    const RangeItem *item = from != nullptr ? FindRange(from->ptData) : nullptr;

    // This wording stays when there is no step-from entry, no range item, or a range of some other
    // object type.
    kt::String text = "Enter selection";
    if (item != nullptr && item->wObjType == KT_OBJ_PREMISE) {
        if (item->wLevelNum == 0) {
            text = "Enter building number";
        } else {
            text = session->dwCountryKey == PromptCountryKey("GBR") ? "Enter flat/unit number"
                                                                    : "Enter apartment/unit number";
        }
    } else if (item != nullptr && item->wObjType == KT_OBJ_POBOX) {
        text = "Enter PO box number";
    }
    // Added to whichever wording was chosen, for example "Enter building number or person".
    if (from != nullptr && (from->dwFlags & KT_UF_ITEM_PERSON) != 0) text += " or person";
    SetPrompt(text.c_str(), session);
}

// At the root the prompt comes from the engine or from the text resource. Below it, a prompt
// already in sPrompt is returned as it stands, so code that moves to another list must set or
// clear sPrompt, or the user sees the previous step's prompt.
StatusCode UFGetPrompt(UFInstance *session, UFRequest *request) {
    auto *prompt = reinterpret_cast<UFEnginePromptRequest *>(request);
    if (PromptAtRoot(session)) {
        // The engine's answer arrives in the request itself, so its status is passed on and
        // FinishRequest is not called here.
        if (session->dwCurrentEngineID == KT_UF_ENGINE_SIEVE) {
            ForwardToEngine(request, true);
            return static_cast<StatusCode>(request->iStatus);
        }
        char text[kPromptLineMax + 1] = "";
        _ResStringX(UFTextModule(), kPromptGenericText, text, sizeof text);
        return FinishRequest(request, PromptAsLine(session, prompt, text));
    }

    if (session->sPrompt[0] == '\0') {
        const Picklist *current = session->ptCurrent;
        if (current != nullptr && current->ptStepFrom != nullptr &&
            (current->ptStepFrom->dwFlags & KT_UF_ITEM_RANGE) != 0)
            SetRangePrompt(session);
        // Still empty unless the step-from entry was a range entry, so the range wording takes
        // precedence over the level names.
        if (session->sPrompt[0] == '\0') {
            // With promptOnly set, the body and position are not touched and may be null. The null
            // address makes it work from the current list's known data.
            const StatusCode status = BuildStepLevelElements(session, nullptr, 0, nullptr, nullptr, 1);
            if (status != KT_OK) return FinishRequest(request, status);
        }
    }
    if (session->sPrompt[0] == '\0') return FinishRequest(request, KT_OK);
    return FinishRequest(request, PromptAsLine(session, prompt, session->sPrompt));
}

}  // namespace kt::capture
