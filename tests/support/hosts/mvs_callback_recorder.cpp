// The recording callbacks of mvs_callback_recorder.h.
#include "support/hosts/mvs_callback_recorder.h"

namespace kt::test {

// Keeps what the match, record and abort callbacks are handed, for a test to look at afterwards,
// and answers them with values set on the recorder. Attach stores the recorder's address as the
// context and the callbacks cast it back, so the recorder must neither move nor end while calls
// can still come. Match infos are copied during the call, so the stored calls do not rely on the
// report's array; a null array gives an empty list whatever the term count.
std::vector<MvsInfoCopy> CopyMvsInfos(const MVSMatchReport &report) {
    std::vector<MvsInfoCopy> infos;
    if (report.ptInfo == nullptr) return infos;
    infos.reserve(report.dwTermCount);
    for (uint32_t i = 0; i < report.dwTermCount; ++i) {
        const MVSMatchInfo &info = report.ptInfo[i];
        MvsInfoCopy copy;
        copy.kind = info.dwKind;
        copy.object = info.dwObject;
        copy.level = info.dwLevel;
        copy.edits = info.dwEdits;
        if (info.pszNonIndexed != nullptr) copy.nonIndexed = std::string(info.pszNonIndexed);
        copy.position = info.qwDataPosition;
        copy.end = info.qwEndPosition;
        infos.push_back(std::move(copy));
    }
    return infos;
}

// A callback whose bit is missing from the mask is set to null, replacing any pointer already
// there.
void MvsCallbackRecorder::Attach(MVSOpenRequest &request, unsigned callbacks) {
    request.pfnMatch = (callbacks & kMatch) != 0 ? &OnMatch : nullptr;
    request.pfnRecord = (callbacks & kRecord) != 0 ? &OnRecord : nullptr;
    request.pfnAbort = (callbacks & kAbort) != 0 ? &OnAbort : nullptr;
    request.pvContext = this;
}

void MvsCallbackRecorder::Attach(MVSInstance *instance, unsigned callbacks) {
    instance->match = (callbacks & kMatch) != 0 ? &OnMatch : nullptr;
    instance->record = (callbacks & kRecord) != 0 ? &OnRecord : nullptr;
    instance->abort = (callbacks & kAbort) != 0 ? &OnAbort : nullptr;
    instance->context = this;
    // OnMatch and OnRecord find the recorder through the report, not through the instance's
    // context field.
    instance->report.pvContext = this;
}

int MvsCallbackRecorder::OnMatch(MVSMatchReport *report) {
    auto *self = static_cast<MvsCallbackRecorder *>(report->pvContext);
    MvsMatchCall call;
    call.position = report->qwDataPosition;
    call.number = report->qwNumber;
    call.infos = CopyMvsInfos(*report);
    self->matches.push_back(std::move(call));
    // Added, not assigned, so the count already in the report is kept.
    report->qwResults += self->matchResults;
    return self->matchAnswer;
}

int MvsCallbackRecorder::OnRecord(MVSMatchReport *report, uint8_t object, uint8_t level, uint32_t edits,
                                  uint64_t pointerCount, uint64_t *pointers, uint32_t wordsPerPointer) {
    auto *self = static_cast<MvsCallbackRecorder *>(report->pvContext);
    MvsRecordCall call;
    call.object = object;
    call.level = level;
    call.edits = edits;
    call.wordsPerPointer = wordsPerPointer;
    // 3 pointers of 2 words each give 6 words.
    if (pointers != nullptr) call.words.assign(pointers, pointers + pointerCount * wordsPerPointer);
    call.infos = CopyMvsInfos(*report);
    self->records.push_back(std::move(call));
    // Counts pointers, not words, and does so even when the array is null.
    report->qwResults += self->recordResultsPerPointer * pointerCount;
    return self->recordAnswer;
}

int MvsCallbackRecorder::OnAbort(void *context) {
    auto *self = static_cast<MvsCallbackRecorder *>(context);
    ++self->abortCalls;
    // The call just counted is included: with abortAfter 3, calls 1 and 2 give 0, the third and
    // later ones abortAnswer.
    return self->abortCalls >= self->abortAfter ? self->abortAnswer : 0;
}

}  // namespace kt::test
