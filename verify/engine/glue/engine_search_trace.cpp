// The trace of a received search component: one compact line, or a block
// listing both item lists five to a line.
#include "kernel/memory/kt_allocator.h"
#include "verify/engine/glue/engine_search_trace.h"

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "kt_engine_log.h"
#include "kt_verify_client.h"

namespace kt::engine {
namespace {

constexpr uint32_t kSearchTraceCompact = 0x8u;
constexpr uint32_t kSearchTraceFlow = 0x1u;

// The log takes at most 1,023 characters at a time: the trace is handed
// over in pieces well below that.
constexpr size_t kSearchTracePiece = 768;

void SearchTraceFlush(EngineInstance *instance, kt::String &out) {
    if (!out.empty()) WriteLogging(instance->log, out.c_str());
    out.clear();
}

void SearchTraceItem(kt::String &out, const OLT &item) {
    char piece[48];
    std::snprintf(piece, sizeof piece, "{%x:%x:%x}", item.wObjectCode, item.wLevel, item.wTag);
    out += piece;
}

// Items of the long form: ", " between items, a new line and eight blanks
// before every fifth item after the first, a closing new line when there
// was any item.
void SearchTraceItemBlock(EngineInstance *instance, kt::String &out, std::span<const OLT> items) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (out.size() > kSearchTracePiece) SearchTraceFlush(instance, out);
        if (i > 0) out += ", ";
        if (i % 5 == 0) {
            if (i > 0) out += "\n";
            out += "        ";
        }
        SearchTraceItem(out, items[i]);
    }
    if (!items.empty()) out += "\n";
}

}  // namespace

void TraceReceivedComponent(EngineInstance *instance, const kt::vrc::SearchComponent &component) {
    if (instance->log == nullptr) return;
    const uint32_t mask = gdwTracing;
    if (mask != kSearchTraceCompact && (mask & kSearchTraceFlow) == 0) return;
    // The text as the token keeps it.
    const kt::String text(std::string_view(component.text).substr(0, kEngineTextSize - 1));
    kt::String out;
    char line[160];
    if (mask == kSearchTraceCompact) {
        out = "<" + text + ">";
        std::snprintf(line, sizeof line, " [B%2d:%02x]", static_cast<int>(component.batchPattern),
                      static_cast<unsigned>(component.batch.size()));
        out += line;
        for (const OLT &item : component.batch) {
            if (out.size() > kSearchTracePiece) SearchTraceFlush(instance, out);
            SearchTraceItem(out, item);
        }
        std::snprintf(line, sizeof line, " [U%2d:%02x]", static_cast<int>(component.userPattern),
                      static_cast<unsigned>(component.user.size()));
        out += line;
        for (const OLT &item : component.user) {
            if (out.size() > kSearchTracePiece) SearchTraceFlush(instance, out);
            SearchTraceItem(out, item);
        }
        out += "\n";
    } else {
        out = "Received <" + text + "> as...\n";
        std::snprintf(line, sizeof line, "    Batch determined objects bit pattern %x; %u address items:-\n",
                      component.batchPattern, static_cast<unsigned>(component.batch.size()));
        out += line;
        SearchTraceItemBlock(instance, out, component.batch);
        std::snprintf(line, sizeof line, "    User specified objects bit pattern %x; %u address items:-\n",
                      component.userPattern, static_cast<unsigned>(component.user.size()));
        out += line;
        SearchTraceItemBlock(instance, out, component.user);
        out += "\n";
    }
    SearchTraceFlush(instance, out);
}

}  // namespace kt::engine
