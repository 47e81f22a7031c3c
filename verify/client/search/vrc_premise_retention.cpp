// Premise retention and splitting: the country data's rules that find a
// premise text in a token, set a reformatted part of it aside as the
// retained premise, or split the token into sub-tokens with the elements
// the rule assigns (through the tokeniser's split, code 6).
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "kt_countrydata.h"
#include "kt_engine_log.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_tokeniser.h"
#include "kt_verify_client.h"
#include "kt_vrh_text.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/vrc_codes.h"
#include "verify/client/search/vrc_search_preprocess.h"

namespace kt::vrc {
namespace {

constexpr size_t kDestinationSize = 64;  // one Capture destination, at most 63 characters
constexpr size_t kTokenTextSize = KT_TOK_TEXT_SIZE;
constexpr const char *kRetainDestination = "RET";

// Trace text goes to the engine log only while the trace bit is set; the
// text is not formatted otherwise.
bool Tracing() { return (gdwTracing & KT_VRC_TRACE_TOKENISE) != 0; }

__attribute__((format(printf, 2, 3))) void LogLine(EngineLog *log, const char *format, ...) {
    char line[KT_ELG_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    LogPrintEnc(log, line);
}

bool Valid(const OLT &element) {
    return element.wObjectCode != KT_CDF_NONE && element.wLevel != KT_CDF_NONE && element.wTag != KT_CDF_NONE;
}

// One applied rule: the token it matched, where, and the capture texts.
class RetentionRun {
public:
    RetentionRun(VRCInstance &instance, uint32_t rule, uint32_t token, size_t at, size_t length, uint32_t captures)
        : instance_(instance),
          state_(instance.tSettings.tRetentionState),
          rule_(instance.tSettings.ptPremiseRetention[rule]),
          ruleNumber_(rule + 1),
          tokenIndex_(token),
          token_(instance.tSearch.ptTokens[token]),
          at_(at),
          length_(length),
          captures_(captures) {
        std::memcpy(matched_, token_.sNormalised + at, length);
        matched_[length] = '\0';
        state_.dwMatchedRule = rule;
        state_.dwFirstToken = token;
    }

    StatusCode Apply() {
        StripDuplicateSpaces(token_.sText, token_.sText);
        KTStrTrim(token_.sText, token_.sText);
        if (Tracing())
            LogLine(instance_.ptEngineLog, "Premise retention: token <%s> matched pattern %d\n", matched_,
                    static_cast<int>(ruleNumber_));
        return rule_.bSplit == 0 ? Retain() : Split();
    }

private:
    // A simple rule: the match leaves the token and its reformatted form
    // is the retained premise.
    StatusCode Retain() {
        char *normalised = token_.sNormalised;
        std::memmove(normalised + at_, normalised + at_ + length_, std::strlen(normalised + at_ + length_) + 1);
        size_t input = 0;
        size_t templ = 0;
        int more = 0;
        const StatusCode status = ReformatString(matched_, &input, state_.sRetainedPremise,
                                                 sizeof state_.sRetainedPremise, rule_.sTemplate, &templ, 0,
                                                 state_.ppsCaptures, captures_, &more);
        if (status != KT_OK) return status;
        if (Tracing())
            LogLine(instance_.ptEngineLog, "Simple premise retention in token %u: <%s>\n\n", tokenIndex_,
                    state_.sRetainedPremise);
        return KT_OK;
    }

    // A split rule: the text before the match, one sub-token per field
    // with a valid element, and the text after the match become the
    // sub-tokens; the token is cut into them.
    StatusCode Split() {
        count_ = 0;
        if (at_ > 0) AddUnchanged(token_.sNormalised, at_);
        StatusCode status = BuildFields();
        if (status != KT_OK) return status;
        const char *rest = token_.sNormalised + at_ + length_;
        if (*rest != '\0') AddUnchanged(rest, std::strlen(rest));
        state_.dwSubTokenCount = count_;
        if ((status = JoinSubTokens()) != KT_OK) return status;
        return SplitToken();
    }

    // The slot of the next sub-token; every split rule's fields fit the
    // capacity the settings sized, so the spare is never used for valid
    // settings.
    char *NextText() { return count_ < state_.dwSubTokenCapacity ? state_.ppsSubTokenTexts[count_] : spare_; }

    void Count(uint32_t kind, OLT element) {
        if (count_ >= state_.dwSubTokenCapacity) return;
        state_.pdwSubTokenKinds[count_] = kind;
        state_.ptSubTokenElements[count_] = element;
        ++count_;
    }

    void AddUnchanged(const char *text, size_t length) {
        char *slot = NextText();
        KTStrCpyMax(slot, text, std::min<size_t>(length + 1, state_.dwSubTokenSize));
        Count(1, OLT{});
    }

    StatusCode BuildFields() {
        const char *destinations = rule_.sCaptureList;
        size_t input = 0;
        size_t templ = 0;
        int more = 0;
        do {
            char destination[kDestinationSize];
            destinations = KTStrCpyDelim(destination, destinations, sizeof destination, ',');
            const bool retain = std::strcmp(destination, kRetainDestination) == 0;
            char *output = retain ? state_.sRetainedPremise : NextText();
            const size_t size = retain ? sizeof state_.sRetainedPremise
                                       : (count_ < state_.dwSubTokenCapacity ? state_.dwSubTokenSize : sizeof spare_);
            const StatusCode status = ReformatString(matched_, &input, output, size, rule_.sTemplate, &templ, 1,
                                                     state_.ppsCaptures, captures_, &more);
            if (status != KT_OK) return status;
            if (Tracing())
                LogLine(instance_.ptEngineLog, "Premise retention/splitting in token %d: OLT '%s', output string <%s>\n",
                        static_cast<int>(tokenIndex_), destination, output);
            if (!retain && output[0] != '\0') CountElementField(destination);
        } while (more != 0 && destinations != nullptr);
        if ((more != 0) != (destinations != nullptr) && Tracing())
            LogLine(instance_.ptEngineLog,
                    "WARNING: Premise retention pattern %d has different numbers of fields for SPL and CAP\n",
                    static_cast<int>(ruleNumber_));
        return KT_OK;
    }

    void CountElementField(const char *destination) {
        OLT element{};
        KTCDF_ParseSpecifier(destination, &element.wObjectCode, &element.wLevel, &element.wTag);
        if (Valid(element)) {
            Count(0, element);
        } else if (Tracing()) {
            LogLine(instance_.ptEngineLog, "WARNING: Premise retention/splitting: OLT '%s' is invalid. Ignoring. \n",
                    destination);
        }
    }

    // The sub-token texts joined without separators replace the normalised
    // text (left unchanged when they do not fit).
    StatusCode JoinSubTokens() {
        char joined[kTokenTextSize];
        size_t used = 0;
        for (uint32_t k = 0; k < count_; ++k) {
            const char *text = state_.ppsSubTokenTexts[k];
            const size_t length = std::strlen(text);
            if (used + length >= sizeof joined)
                return _ErrorSignal(KT_ERR_NO_MEMORY,
                                    "VRC: Building concatenated sub-token text for premise retention", 1);
            std::memcpy(joined + used, text, length);
            used += length;
        }
        joined[used] = '\0';
        std::memcpy(token_.sNormalised, joined, used + 1);
        return KT_OK;
    }

    // The element list a part takes: an element sub-token's element as the
    // list; an unchanged text keeps what the token had (nothing named to
    // take away).
    ElementSet ListOf(uint32_t k) {
        if (state_.pdwSubTokenKinds[k] == 0) return ElementSet{KT_TOK_KIND_ENGINE, 1, &state_.ptSubTokenElements[k]};
        return ElementSet{0, 0, nullptr};
    }

    StatusCode SplitToken() {
        bool anyElement = false;
        for (uint32_t k = 0; k < count_; ++k) anyElement = anyElement || state_.pdwSubTokenKinds[k] == 0;
        if (!anyElement) return KT_OK;
        VrcSearchState &search = instance_.tSearch;
        uint32_t made = 1;
        for (uint32_t k = 0; k + 1 < count_; ++k) {
            const uint32_t index = tokenIndex_ + k;
            TokSplitTokenRequest split{};
            split.tHeader.qwSize = sizeof split;
            split.tHeader.dwVersion = kTokVersion;
            split.tHeader.dwFunction = KT_TOK_SPLIT_TOKEN;
            split.tHeader.pvInstance = instance_.ptTokeniser;
            split.dwIndex = index;
            split.dwPosition = static_cast<uint32_t>(std::strlen(state_.ppsSubTokenTexts[k]));
            split.dwKind = index < search.dwTokenCount && search.ptTokens[index].qwEngineMask != 0 ? 1 : 0;
            split.tFirst = ListOf(k);
            split.tSecond = ListOf(count_ - 1);
            KTTOKAccess(&split.tHeader);
            if (split.tHeader.iStatus != KT_OK) return static_cast<StatusCode>(split.tHeader.iStatus);
            search.dwTokenCount = split.dwTokenCount;
            if (split.dwDone == 0) {
                LogPrintEnc(instance_.ptEngineLog, "WARNING: Token splitting failed during sub-premise spotting\n\n");
                break;
            }
            ++made;
        }
        for (uint32_t k = 0; k < made && tokenIndex_ + k < search.dwTokenCount; ++k) {
            Token &token = search.ptTokens[tokenIndex_ + k];
            KTStrCpyMax(token.sText, token.sNormalised, sizeof token.sText);
        }
        return KT_OK;
    }

    VRCInstance &instance_;
    PremiseRetentionState &state_;
    const PremiseRetentionRule &rule_;
    const uint32_t ruleNumber_;
    const uint32_t tokenIndex_;
    Token &token_;
    const size_t at_;
    const size_t length_;
    const uint32_t captures_;
    uint32_t count_ = 0;
    char matched_[kTokenTextSize];
    char spare_[kTokenTextSize];
};

}  // namespace

StatusCode RetainPremises(VRCInstance *ptInstance) {
    VRCInstance &instance = *ptInstance;
    const VerifySettings &settings = instance.tSettings;
    PremiseRetentionState &state = instance.tSettings.tRetentionState;
    state.sRetainedPremise[0] = '\0';
    state.dwSubTokenCount = 0;
    const VrcSearchState &search = instance.tSearch;
    if (settings.dwCleaningAction == KT_VRC_CLEAN_NONE || settings.dwCleaningAction == KT_VRC_CLEAN_CORRECT ||
        search.dwTokenCount == 0 || search.ptTokens == nullptr || settings.qwPremiseRetentionCount == 0)
        return KT_OK;

    // The last token first: the match nearest the end of the address wins,
    // and only one rule is applied per search.
    for (uint32_t t = search.dwTokenCount; t-- > 0;) {
        const Token &token = search.ptTokens[t];
        if (token.iConsumed != 0) continue;
        const size_t length = strnlen(token.sNormalised, sizeof token.sNormalised - 1);
        for (size_t at = 0; at < length; ++at) {
            for (uint64_t r = 0; r < settings.qwPremiseRetentionCount; ++r) {
                uint32_t captures = state.dwCaptureCount;  // in: the array's length; out: captures closed
                size_t end = 0;
                int matched = 0;
                const StatusCode status =
                    PatternMatch(token.sNormalised + at, settings.ptPremiseRetention[r].sPattern, 1, &end,
                                 state.ppsCaptures, &captures, state.dwCaptureSize, &matched);
                if (status != KT_OK) return status;
                if (matched == 0) continue;
                return RetentionRun(instance, static_cast<uint32_t>(r), t, at, end, captures).Apply();
            }
        }
    }
    return KT_OK;
}

}  // namespace kt::vrc
