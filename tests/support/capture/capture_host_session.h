// One capture session driven as a host drives it, through the exported
// VODIZED alone, without GoogleTest assertions: a thread suite runs one on
// each of its threads and gathers what each answered. Every call gives the
// status the request carries back; a helper that reads several calls stops
// at the first failing one and gives its status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kt_capture.h"
#include "kt_capture_records.h"

namespace kt::test {

class CaptureHostSession {
public:
    CaptureHostSession() = default;
    CaptureHostSession(const CaptureHostSession &) = delete;
    CaptureHostSession &operator=(const CaptureHostSession &) = delete;
    ~CaptureHostSession() { Close(); }

    // Open on the server address with the three ini environments (any may
    // be NULL) and the settings section.
    StatusCode Open(const char *server, HINI settings, HINI layouts, HINI engine, const char *section) {
        UFOpenRequest open = Block<UFOpenRequest>(KT_UF_FN_OPEN, KT_UF_OPEN_SIZE, 6);
        open.psServerAddress = server;
        open.qwOpenValue = 1000;
        open.hSettingsIni = settings;
        open.hLayoutIni = layouts;
        open.hEngineIni = engine;
        open.psSection = section;
        const StatusCode status = Call(open);
        session_ = status == KT_OK ? open.tHeader.pvInstance : nullptr;
        return status;
    }

    StatusCode Close() {
        if (session_ == nullptr) return KT_OK;
        UFRequest close = Block<UFRequest>(KT_UF_FN_CLOSE, sizeof(UFRequest));
        session_ = nullptr;
        return Call(close);
    }

    StatusCode SetCountry(const char *identifier) {
        UFSetCountryRequest country = Block<UFSetCountryRequest>(KT_UF_FN_SET_COUNTRY, KT_UF_SET_COUNTRY_SIZE, 7);
        country.psIdentifier = identifier;
        return Call(country);
    }

    // Opens the engine of the id among those Engines lists; -4322 when
    // none of them has it.
    StatusCode UseEngine(uint32_t engineId) {
        UFGetEnginesRequest engines = Block<UFGetEnginesRequest>(KT_UF_FN_ENGINES, KT_UF_ENGINES_SIZE);
        StatusCode status = Call(engines);
        for (uint32_t n = 0; status == KT_OK && n < engines.dwCount; ++n) {
            UFGetEngineRequest engine = Block<UFGetEngineRequest>(KT_UF_FN_ENGINE, KT_UF_ENGINE_SIZE);
            engine.dwIndex = n;
            if ((status = Call(engine)) != KT_OK || engine.dwEngineId != engineId) continue;
            UFSetEngineRequest set = Block<UFSetEngineRequest>(KT_UF_FN_SET_ENGINE, KT_UF_SET_ENGINE_SIZE);
            set.qwIndex = n;
            return Call(set);
        }
        return status != KT_OK ? status : KT_ERR_UF_BAD_ENGINE_INDEX;
    }

    StatusCode Search(const std::string &text, uint64_t flags = 0, uint64_t maxEntries = 0) {
        UFSearchRequest search = Block<UFSearchRequest>(KT_UF_FN_SEARCH, KT_UF_SEARCH_SIZE, 6);
        search.qwFlags = flags;
        search.psText = text.c_str();
        search.qwValue2 = maxEntries;
        return Call(search);
    }

    StatusCode Refine(const std::string &text) {
        UFRefineRequest refine = Block<UFRefineRequest>(KT_UF_FN_REFINE, KT_UF_REFINE_SIZE);
        refine.psText = text.c_str();
        return Call(refine);
    }

    StatusCode StepIn(uint64_t index) {
        UFStepInRequest step = Block<UFStepInRequest>(KT_UF_FN_STEP_IN, KT_UF_STEP_IN_SIZE);
        step.qwIndex = index;
        return Call(step);
    }

    StatusCode EndSearch() {
        UFRequest end = Block<UFRequest>(KT_UF_FN_END_SEARCH, sizeof(UFRequest));
        return Call(end);
    }

    // The texts of the current list's entries, as Count and Item give them.
    StatusCode Entries(std::vector<std::string> *texts) {
        texts->clear();
        UFCountRequest count = Block<UFCountRequest>(KT_UF_FN_COUNT, KT_UF_COUNT_SIZE, 6);
        StatusCode status = Call(count);
        for (uint64_t i = 0; status == KT_OK && i < count.qwResultCount; ++i) {
            char text[KT_UF_TEXT_SIZE] = "";
            UFItemRequest item = Block<UFItemRequest>(KT_UF_FN_ITEM, KT_UF_ITEM_SIZE, 6);
            item.qwIndex = i;
            item.psText = text;
            item.dwTextSize = sizeof text;
            if ((status = Call(item)) == KT_OK) texts->emplace_back(text);
        }
        return status;
    }

    // The final address of the entry formatted through the current layout,
    // line by line.
    StatusCode FinalLines(int64_t index, std::vector<std::string> *lines) {
        lines->clear();
        UFAddressRequest address = Block<UFAddressRequest>(KT_UF_FN_ADDRESS, KT_UF_ADDRESS_SIZE, 6);
        address.iIndex = index;
        address.dwFinal = 1;
        StatusCode status = Call(address);
        if (status != KT_OK) return status;
        UFFormatRequest format = Block<UFFormatRequest>(KT_UF_FN_FORMAT, KT_UF_FORMAT_SIZE, 6);
        format.ptAddress = address.ptAddress;
        format.dwMode = KT_UF_FORMAT_LAYOUT;
        if ((status = Call(format)) != KT_OK) return status;
        for (uint32_t n = 0; n < format.dwLineCount; ++n) lines->emplace_back(format.ppsLines[n]);
        return KT_OK;
    }

    // The names of the session's layouts, in order, and the current one's.
    StatusCode Layouts(std::vector<std::string> *names, std::string *current) {
        names->clear();
        UFLayoutsRequest count = Block<UFLayoutsRequest>(KT_UF_FN_LAYOUTS, KT_UF_LAYOUTS_SIZE);
        StatusCode status = Call(count);
        for (uint32_t i = 0; status == KT_OK && i < count.dwCount; ++i) {
            char name[128] = "";
            UFLayoutNameRequest layout = Block<UFLayoutNameRequest>(KT_UF_FN_LAYOUT_NAME, KT_UF_LAYOUT_NAME_SIZE, 8);
            layout.dwIndex = i;
            layout.psName = name;
            layout.dwNameSize = sizeof name;
            if ((status = Call(layout)) == KT_OK) names->emplace_back(name);
        }
        if (status != KT_OK) return status;
        char name[128] = "";
        UFLayoutRequest layout = Block<UFLayoutRequest>(KT_UF_FN_LAYOUT, KT_UF_LAYOUT_SIZE, 6);
        layout.psName = name;
        layout.dwNameSize = sizeof name;
        status = Call(layout);
        *current = name;
        return status;
    }

private:
    // A zeroed block of the code, size and version for the session.
    template <typename T>
    T Block(uint32_t code, uint64_t size, uint32_t version = 1) const {
        T request{};
        auto *header = reinterpret_cast<UFRequest *>(&request);
        header->qwSize = size;
        header->dwVersion = version;
        header->dwFunction = code;
        header->pvInstance = session_;
        return request;
    }

    template <typename T>
    static StatusCode Call(T &request) {
        auto *header = reinterpret_cast<UFRequest *>(&request);
        VODIZED(header);
        return static_cast<StatusCode>(header->iStatus);
    }

    void *session_ = nullptr;
};

}  // namespace kt::test
