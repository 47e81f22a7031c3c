// VODIZED Preprocess: turns what the user typed into the prompt lines into
// the one search text the selected engine understands. The caller's input
// is only read; every working text is the framework's own and grows as
// needed, and the result is cut only to the caller's output buffer.
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "capture/session/uf_prepro.h"
#include "capture/uf_session.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_capture.h"
#include "kt_engine_protocol.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::capture {

namespace {

// The prompt set argument whose first two lines form one US address line.
constexpr uint32_t kPreproJoinedLinesSet = 5;

bool PreproIsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view PreproTrim(std::string_view text) {
    while (!text.empty() && PreproIsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && PreproIsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The next piece of text up to the delimiter; *rest moves past it. The
// text behind the last delimiter is a piece even when empty.
std::string_view PreproNextPiece(std::string_view *rest, char delimiter, bool *more) {
    const size_t end = rest->find(delimiter);
    const std::string_view piece = rest->substr(0, end);
    *more = end != std::string_view::npos;
    rest->remove_prefix(*more ? end + 1 : rest->size());
    return piece;
}

// Engines 4 and 5 take the lines as a list of quoted texts, the last one
// unquoted.
void PreproQuoteLines(std::string_view input, char separator, kt::String *output) {
    if (separator == '\0') {
        *output += input;
        return;
    }
    std::string_view rest = input;
    bool more = true;
    while (more) {
        const std::string_view piece = PreproNextPiece(&rest, separator, &more);
        if (more) {
            *output += '"';
            *output += piece;
            *output += "\",";
        } else {
            *output += piece;
        }
    }
}

// Removes every filter the user typed: "@" with what follows up to the
// next comma, or to the end when no comma follows.
kt::String PreproStripTypedFilters(std::string_view line) {
    kt::String out;
    out.reserve(line.size());
    while (!line.empty()) {
        const size_t at = line.find('@');
        out += line.substr(0, at);
        if (at == std::string_view::npos) break;
        const size_t comma = line.find(',', at);
        if (comma == std::string_view::npos) break;
        line.remove_prefix(comma);
    }
    return out;
}

// A space after every '#' that starts the text or follows a space and is
// followed by a digit ("#5" -> "# 5").
kt::String PreproSpaceAfterHash(std::string_view part) {
    kt::String out;
    out.reserve(part.size() + 4);
    for (size_t n = 0; n < part.size(); ++n) {
        out += part[n];
        if (part[n] == '#' && (n == 0 || part[n - 1] == ' ') && n + 1 < part.size() && part[n + 1] >= '0' &&
            part[n + 1] <= '9') {
            out += ' ';
        }
    }
    return out;
}

const char *PreproLineText(char *const *texts, uint32_t count, size_t line) {
    return texts != nullptr && line < count ? texts[line] : nullptr;
}

// A line whose example begins with "Apt" (at its first or second
// character) asks for a sub-premise.
bool PreproIsApartmentLine(const char *example) {
    if (example == nullptr) return false;
    if (std::strncmp(example, "Apt", 3) == 0) return true;
    return example[0] != '\0' && std::strncmp(example + 1, "Apt", 3) == 0;
}

// Writes one line: each comma-separated part that is not empty, trimmed,
// with "@" and the line's filter, then ",". On US data the parts of a
// sub-premise line replace the collected sub-premise text instead; a text
// already collected is written first.
void PreproWriteLine(const SearchPrompt &prompt, size_t index, std::string_view line, bool usData,
                     kt::String *output, kt::String *subPremise) {
    const char *filter = PreproLineText(prompt.ppsFilter, prompt.dwLineCount, index);
    const bool apartment =
        usData && PreproIsApartmentLine(PreproLineText(prompt.ppsExample, prompt.dwLineCount, index));
    std::string_view rest = line;
    bool more = true;
    while (more) {
        const std::string_view part = PreproTrim(PreproNextPiece(&rest, ',', &more));
        if (part.empty()) continue;
        kt::String text = apartment ? PreproSpaceAfterHash(part) : kt::String(part);
        if (filter != nullptr && filter[0] != '\0') {
            text += '@';
            text += filter;
        }
        if (!apartment) {
            *output += text;
            *output += ',';
            continue;
        }
        if (!subPremise->empty()) {
            *output += *subPremise;
            *output += ',';
        }
        *subPremise = std::move(text);
    }
}

// Steps 1 to 4 and the prompt lines: the output text and flags.
StatusCode PreproRun(UFInstance *session, const UFPreprocessRequest *request, kt::String *output,
                     uint64_t *flags) {
    const std::string_view input = request->psInput != nullptr ? std::string_view(request->psInput) : "";
    const char separator = request->cSeparator;
    if (session->dwCurrentEngineID == KT_UF_ENGINE_VERIFY_BATCH || session->dwCurrentEngineID == KT_UF_ENGINE_VERIFY) {
        PreproQuoteLines(input, separator, output);
        return KT_OK;
    }
    if (separator == '\0' || input.find(separator) == std::string_view::npos) {
        *output = input;
        return KT_OK;
    }
    *flags |= KT_UF_PREPRO_PROMPT_LINES;
    const StatusCode status = CacheSearchPrompt(session, request->dwPromptSet, request->tHeader.dwVersion);
    if (status != KT_OK) return status;
    return PreprocessPromptLines(session, input, separator, request->dwPromptSet, output, flags);
}

void PreproWriteOutput(UFPreprocessRequest *request, std::string_view text) {
    if (request->psOutput == nullptr || request->dwOutputSize == 0) return;
    const size_t length = text.size() < request->dwOutputSize ? text.size() : request->dwOutputSize - 1;
    std::memcpy(request->psOutput, text.data(), length);
    request->psOutput[length] = '\0';
}

}  // namespace

StatusCode PreprocessPromptLines(UFInstance *session, std::string_view input, char separator, uint32_t promptSet,
                                 kt::String *output, uint64_t *flags) {
    const SearchPrompt &prompt = session->tSearchPrompt;
    const bool usData = UsaIsSessionUsa(session);
    UsaPreproSettings settings;
    UsaDescriptorLists lists;
    if (usData) {
        settings = UsaReadSettings(session);
        UsaEnsureDescriptorLists(session, &lists);  // a failure leaves fewer descriptors; it is signalled
    }
    const bool joined = usData && promptSet == kPreproJoinedLinesSet;
    kt::String subPremise;
    kt::String held;
    std::string_view rest = input;
    bool more = true;
    for (size_t index = 0; more; ++index) {
        kt::String line = PreproStripTypedFilters(PreproNextPiece(&rest, separator, &more));
        if (usData) {
            const int32_t *values = prompt.piLineValue;
            const bool rewrite = values != nullptr && index < prompt.dwLineCount && (values[index] & 1) != 0;
            // Line 0 waits for line 1, which then stands for both; alone it
            // is written as it is.
            if (joined && index == 0 && more) {
                held = std::move(line);
                continue;
            }
            if (joined && index == 1) held += ' ' + line;
            if (joined && index >= 1 && rewrite) line = held;
            if (rewrite) {
                UsaPreprocessLine(&line, PreproLineText(prompt.ppsPreProFilters, prompt.dwLineCount, index), settings,
                                  lists, &subPremise);
            }
        }
        PreproWriteLine(prompt, index, line, usData, output, &subPremise);
    }
    if (!subPremise.empty()) {
        *output += ',';
        *output += subPremise;
        *flags |= KT_UF_PREPRO_SUB_PREMISE;
    }
    return KT_OK;
}

StatusCode PreprocessSearch(UFInstance *session, UFPreprocessRequest *request) {
    request->qwFlags = 0;
    PreproWriteOutput(request, "");
    kt::String output;
    uint64_t flags = 0;
    const StatusCode status = kt::NoMemoryStatus(
        [&] { return PreproRun(session, request, &output, &flags); },
        [&output] {
            output.clear();
            return _ErrorSignal(KT_ERR_NO_MEMORY, "Preprocessing the search text", 1);
        });
    PreproWriteOutput(request, output);
    request->qwFlags = flags;
    request->tHeader.iStatus = status;
    return status;
}

}  // namespace kt::capture
