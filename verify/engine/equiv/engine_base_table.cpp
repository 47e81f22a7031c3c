// Building a token's base table: the component text is cut into words,
// each one form of the equivalence store found at the cursor; every form's
// class (and its alternatives, the classes of its single characters when
// the store asks for them, and the numbers inside a numeric range) gets a
// base table entry for the word.
#include "kernel/memory/kt_allocator.h"
#include "verify/client/support/vrh_text_chars.h"
#include "verify/engine/equiv/engine_base_table.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "kt_engine_log.h"
#include "kt_string.h"
#include "kt_verify_client.h"
#include "kt_vrh_text.h"
#include "verify/engine/equiv/engine_base_words.h"
#include "verify/engine/equiv/engine_equiv_node.h"
#include "verify/engine/engine_input_helpers.h"

namespace kt::engine {
namespace {

// Trace bit of the base table (with the stage-script trees and equivalences).
constexpr uint32_t kBaseTableTraceBit = 0x4;
// Object pattern of a component that is a PO box only, and the premise bit.
constexpr uint64_t kBaseTablePoBoxOnly = 0x20;
constexpr uint64_t kBaseTablePremiseBit = 0x1;
// Range matching bits that make every number of a range count.
constexpr uint32_t kBaseTableRangeEveryNumber = 0x8 | 0x20;
// Numbers a range may span per step and still be expanded.
constexpr int64_t kBaseTableRangeSpan = 50;
// Separator classes kept.
constexpr uint32_t kBaseTableMaxSeparators = 16;

const char *BaseTableSkipBlanks(const char *p) {
    while (*p != '\0' && kt::vrh::VrhIsSpace(*p)) ++p;
    return p;
}

// Takes the text as it stands, so that a trace line that is off costs no
// string built per token.
void BaseTableTrace(const EngineInstance *instance, const char *text) {
    if ((gdwTracing & kBaseTableTraceBit) == 0 || instance->log == nullptr) return;
    WriteLogging(instance->log, text);
}

// " w  |  class  |  second  | "form"\n"
void BaseTableTraceForm(const EngineInstance *instance, uint32_t word, uint64_t equivClass, uint64_t secondClass,
                        const char *first, const char *last) {
    if ((gdwTracing & kBaseTableTraceBit) == 0 || instance->log == nullptr) return;
    char head[96];
    std::snprintf(head, sizeof head, " %2u  |  %4lu  |  %4lu  | ", word, static_cast<unsigned long>(equivClass),
                  static_cast<unsigned long>(secondClass));
    kt::String line(head);
    line.push_back('"');
    line.append(first, static_cast<size_t>(last - first + 1));
    line.append("\"\n");
    BaseTableTrace(instance, line.c_str());
}

// Lookup mode at p: forms of several characters at the text start or after
// a character that is not a letter, else a single character.
uint32_t BaseTableMode(const char *text, const char *p) {
    return (p == text || !EquivIsLetter(static_cast<unsigned char>(p[-1]))) ? 1 : 0;
}

// The value of the digits that end the form [first, last]; 0 when none.
int32_t BaseTableTrailingNumber(const char *first, const char *last) {
    const char *p = last + 1;
    while (p > first && kt::vrh::VrhIsDigit(p[-1])) --p;
    if (p > last) return 0;
    return StrVal(p, nullptr);
}

// The classes of '-' and '/' (whatever the store makes of them).
struct BaseTableSeparators {
    uint64_t classes[kBaseTableMaxSeparators];
    uint32_t count = 0;
    bool Holds(uint64_t equivClass) const {
        for (uint32_t i = 0; i < count; ++i) {
            if (classes[i] == equivClass) return true;
        }
        return false;
    }
};

StatusCode BaseTableLookSeparators(EngineInstance *instance, BaseTableSeparators &separators) {
    static const char kSeparatorText[] = "-/";
    for (const char *p = kSeparatorText; *p != '\0'; ++p) {
        EquivResult result{};
        const char *cursor = p;
        const StatusCode status = GetEquivalence(instance, nullptr, &cursor, &result, 1, 1, 0x1000);
        if (status != KT_OK) return status;
        if (result.equivClass != 0 && separators.count < kBaseTableMaxSeparators) {
            separators.classes[separators.count++] = result.equivClass;
        }
        p = cursor;
    }
    return KT_OK;
}

// The state of one build.
struct BaseTableBuild {
    EngineInstance *instance;
    EngineToken *token;
    char *text;
    BaseWordCollector words;
    BaseTableSeparators separators;
    bool rangeOpen = false;
    int32_t numberValue = 0;
    EquivResult rangeStart{};      // the result of the range's first number
    uint32_t runStart = 0;
};

void BaseTableReset(EngineToken *token) {
    token->wordCount = 0;
    token->wordWeightSum = 0;
    token->classSequenceCount = 0;
    token->classRunCount = 0;
    std::memset(token->wordFlags, 0, sizeof token->wordFlags);
    std::memset(token->formCount, 0, sizeof token->formCount);
    std::memset(token->inputWeight, 0, sizeof token->inputWeight);
    for (uint32_t i = 0; i < token->touchedCount; ++i) {
        const uint64_t touched = token->touchedClasses[i];
        if (touched < token->classCount) {
            token->classCounts[touched] = 0;
            token->classSizes[touched] = 0;
        }
    }
    token->touchedCount = 0;
}

// Records a form's class and its alternatives for the current word.
StatusCode BaseTableRecordForm(BaseTableBuild &build, const EquivResult &result) {
    StatusCode status = RecordBaseEntry(build.instance, build.token, result.equivClass, result.secondClass, 0,
                                        result.ruleNumber, result.letterCount, 0, result.formNumber, false);
    for (uint32_t i = 0; status == KT_OK && i < result.extraCount && i < kEquivMaxExtras; ++i) {
        status = RecordBaseEntry(build.instance, build.token, result.extraClasses[i], result.secondClass, 0,
                                 result.extraRules[i], result.letterCount, 0, result.formNumber, true);
    }
    return status;
}

// The classes of the single characters of a form the store splits, as
// sub-forms 1, 2, ... of the word.
StatusCode BaseTableRecordSubForms(BaseTableBuild &build, const char *first, const char *last) {
    EngineToken *token = build.token;
    const auto word = static_cast<uint32_t>(token->wordCount);
    uint32_t subForm = 1;
    for (const char *p = first; p <= last && subForm < kEngineWords; ++p) {
        if (kt::vrh::VrhIsDigit(*p)) continue;
        EquivResult result{};
        const char *cursor = p;
        const StatusCode status =
            GetEquivalence(build.instance, token, &cursor, &result, BaseTableMode(build.text, p), 1, kEquivLookupFirstOnly);
        if (status != KT_OK) return status;
        if (result.equivClass == 0) continue;
        const StatusCode recorded = RecordBaseEntry(build.instance, token, result.equivClass, result.secondClass, 0,
                                                    result.ruleNumber, result.letterCount, subForm, result.formNumber, true);
        if (recorded != KT_OK) return recorded;
        token->wordPositions[word][subForm] = static_cast<int32_t>(p - build.text);
        ++subForm;
    }
    return KT_OK;
}

// Closes the range at its end form [first, last]: the numbers between the
// two ends (when the range is short enough) and the end form itself are
// recorded under the range's word.
StatusCode BaseTableCloseRange(BaseTableBuild &build, const EquivResult &end, const char *first, const char *last) {
    EngineInstance *instance = build.instance;
    EngineToken *token = build.token;
    build.rangeOpen = false;
    const int64_t low = build.numberValue;
    const int64_t high = BaseTableTrailingNumber(first, last);
    const int64_t span = high - low;
    int64_t step = 1;
    if ((instance->settings.rangeMatching & kBaseTableRangeEveryNumber) == 0 && span % 2 == 0) step = 2;
    const auto word = static_cast<uint32_t>(token->wordCount);
    if (low < high && span <= kBaseTableRangeSpan * step) {
        for (int64_t n = low + step; n < high; n += step) {
            char number[24];
            std::snprintf(number, sizeof number, "%" PRId64, n);
            EquivResult result{};
            const char *cursor = number;
            StatusCode status = GetEquivalence(instance, token, &cursor, &result, 1, 1, 0x1000);
            if (status != KT_OK) return status;
            if ((gdwTracing & kBaseTableTraceBit) != 0 && instance->log != nullptr) {
                char line[128];
                std::snprintf(line, sizeof line, " %2u  |  %4lu  |  %4lu  |   <range: %s>\n", word,
                              static_cast<unsigned long>(result.equivClass),
                              static_cast<unsigned long>(build.rangeStart.secondClass), number);
                BaseTableTrace(instance, line);
            }
            status = RecordBaseEntry(instance, token, result.equivClass, build.rangeStart.secondClass, 0,
                                     build.rangeStart.ruleNumber, 0, 0, result.formNumber, false);
            if (status != KT_OK) return status;
        }
    }
    BaseTableTraceForm(instance, word, end.equivClass, build.rangeStart.secondClass, first, last);
    return RecordBaseEntry(instance, token, end.equivClass, build.rangeStart.secondClass, 0, build.rangeStart.ruleNumber,
                           end.letterCount, 0, end.formNumber, false);
}

// A form found at [first, *cursor]: its entries, a range opening or
// closing, and the word count.
StatusCode BaseTableTakeForm(BaseTableBuild &build, const EquivResult &result, const char *first, char *last) {
    EngineInstance *instance = build.instance;
    EngineToken *token = build.token;
    const auto word = static_cast<uint32_t>(token->wordCount);
    token->wordFlags[word] |= result.state;
    if (build.numberValue == 0 && result.numeric != 0) build.numberValue = BaseTableTrailingNumber(first, last);
    char *next = const_cast<char *>(BaseTableSkipBlanks(last + 1));
    char *after = *next == '\0' ? next : const_cast<char *>(BaseTableSkipBlanks(next + 1));

    StatusCode status = KT_OK;
    // Inside an open range a form stays part of it when a range form follows
    // it, or when it is the range form before the end number; any other
    // form ends the range.
    const bool rangeGoesOn = EquivIsRange(instance, token, last + 1) != 0 ||
                             (result.equivClass == kEquivRangeClass && kt::vrh::VrhIsDigit(*next));
    if (!build.rangeOpen || rangeGoesOn) {
        BaseTableTraceForm(instance, word, result.equivClass, result.secondClass, first, last);
        if ((status = BaseTableRecordForm(build, result)) != KT_OK) return status;
        if (*next != '\0' && EquivIsRange(instance, token, next) != 0 && StrVal(after, nullptr) > build.numberValue) {
            // A range opens; its blanks are closed up so that it reads as one word.
            if (after > next + 1) std::memmove(next + 1, after, std::strlen(after) + 1);
            if (next > last + 1) std::memmove(last + 1, next, std::strlen(next) + 1);
            build.rangeOpen = true;
            token->wordFlags[word] |= kBaseWordRangeStart;
            build.rangeStart = result;
        } else if (result.letterCount > 1 && result.attr13 != 0) {
            if ((status = BaseTableRecordSubForms(build, first, last)) != KT_OK) return status;
        }
    } else {
        if ((status = BaseTableCloseRange(build, result, first, last)) != KT_OK) return status;
    }
    if (!build.rangeOpen) {
        ++token->wordCount;
        token->wordWeightSum += static_cast<int32_t>(result.letterCount);
    }
    return KT_OK;
}

// A range still open at a character without a form or at the end of the
// text never got its end: its word is counted as it stands.
void BaseTableAbandonRange(BaseTableBuild &build) {
    if (!build.rangeOpen) return;
    build.rangeOpen = false;
    ++build.token->wordCount;
    build.token->wordWeightSum += static_cast<int32_t>(build.rangeStart.letterCount);
}

// Records the class run that ends before the boundary at position: when it
// holds two or more classes, or when the last word is a single character
// standing right before the boundary.
void BaseTableEndRun(BaseTableBuild &build, const char *position) {
    EngineToken *token = build.token;
    const uint32_t end = token->classSequenceCount;
    if (end > build.runStart && token->classRunCount < kEngineWords) {
        const int32_t lastWordStart = token->wordPositions[token->wordCount - 1][0];
        const bool singleBefore = lastWordStart == static_cast<int32_t>(position - build.text) - 1;
        if (end - build.runStart >= 2 || singleBefore) {
            token->classRuns[token->classRunCount++] = {static_cast<int32_t>(build.runStart), static_cast<int32_t>(end - 1)};
        }
    }
    build.runStart = end;
}

StatusCode BaseTableWordLoop(BaseTableBuild &build, char *cursor) {
    EngineInstance *instance = build.instance;
    EngineToken *token = build.token;
    StatusCode status = KT_OK;
    while (*cursor != '\0' && token->wordCount < static_cast<int32_t>(kEngineWords) - 1) {
        const auto word = static_cast<uint32_t>(token->wordCount);
        if (!build.rangeOpen) {
            token->wordPositions[word][0] = static_cast<int32_t>(cursor - build.text);
            build.numberValue = StrVal(cursor, nullptr);
        }
        char *const first = cursor;
        const char *found = cursor;
        EquivResult result{};
        status = GetEquivalence(instance, token, &found, &result, BaseTableMode(build.text, cursor), 1, 0x1000);
        if (status != KT_OK) return status;
        if (result.equivClass != 0 && found >= first && *found != '\0') {
            cursor = const_cast<char *>(found);
            if ((status = BaseTableTakeForm(build, result, first, cursor)) != KT_OK) return status;
            if (build.separators.Holds(result.equivClass)) {
                if ((status = BaseWordsEnd(build.words, token->wordCount)) != KT_OK) return status;
            } else {
                BaseWordsAppend(build.words, result.equivClass);
                if (token->classSequenceCount < kEngineWords)
                    token->classSequence[token->classSequenceCount++] = result.equivClass;
            }
        } else {
            cursor = first;
            BaseTableAbandonRange(build);
            if (token->wordCount != 0) {
                BaseTableEndRun(build, cursor);
                if ((status = BaseWordsEnd(build.words, token->wordCount)) != KT_OK) return status;
            }
        }
        ++cursor;
    }
    BaseTableAbandonRange(build);
    if (token->wordCount != 0) BaseTableEndRun(build, cursor);
    return BaseWordsEnd(build.words, token->wordCount);
}

}  // namespace

StatusCode CreateBaseTable(EngineInstance *instance, EngineToken *token, uint32_t index) {
    char *text = token->text;
    text[kEngineTextSize - 1] = '\0';
    BaseTableReset(token);
    BaseTableBuild build{instance, token, text, {}, {}};
    StatusCode status = BaseWordsBegin(build.words, instance, index);
    if (status == KT_OK) status = BaseTableLookSeparators(instance, build.separators);
    if (status == KT_OK && token->classCount < instance->equiv.classCapacity) {
        status = ReallocateMappings(token, instance->equiv.classCapacity);
    }
    if (status != KT_OK) return status;

    if (token->batchBits == kBaseTablePoBoxOnly || token->userBits == kBaseTablePoBoxOnly) KTStrStrip(text, text);
    char *cursor = text;
    if (((token->batchBits | token->userBits) & kBaseTablePremiseBit) != 0) {
        const char *position = text;
        if (SkipCareOf(instance, text, &position) && position >= text && position <= text + std::strlen(text)) {
            cursor = text + (position - text);
        }
    }
    BaseTableTrace(instance, " Pos | Equiv  | Second | Text\n");
    BaseTableTrace(instance, "------------------------------------\n");
    status = BaseTableWordLoop(build, cursor);
    if (status == KT_OK) status = BaseWordsCombine(build.words);
    if (status != KT_OK) return status;
    BaseTableTrace(instance, "\n");
    token->wordPositions[token->wordCount][0] = static_cast<int32_t>(std::strlen(text));
    return KT_OK;
}

}  // namespace kt::engine
