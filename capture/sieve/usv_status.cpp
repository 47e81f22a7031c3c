// The status of a drill-down result list (how many of the matches are
// held) and the post-processing of the top entry after every reply or local
// step: the informational entry that shows a status in the list, and the
// dummy PO box entry of merged mode.
#include "capture/sieve/usv_results.h"
#include "kt_general.h"
#include "kt_status_capture.h"
#include "kt_status_kernel.h"

namespace kt::capture::sieve {
namespace {

// Lists of this many matches or more are large.
constexpr uint64_t kUsvStatusLargeList = 750;
constexpr uint64_t kUsvStatusEntryMarks = KT_UF_ITEM_INFORMATIONAL | KT_UF_ITEM_ERROR_MESSAGE;

StepLevel *UsvStatusLevel(SieveClientInstance &instance) {
    return instance.ptStepLevelHead != nullptr ? GetCurrentStepLevel(instance.ptStepLevelHead) : nullptr;
}

// Without a step level the answer is 0, the same as a level with no marks; ListStatus therefore
// looks at the last block in that case.
uint64_t UsvStatusInformationals(SieveClientInstance &instance) {
    const StepLevel *level = UsvStatusLevel(instance);
    return level != nullptr ? level->dwInformationalsPresent : 0;
}

bool UsvStatusWanted(SieveClientInstance &instance, const SieveResultEntry &top, StatusCode status) {
    if (status == KT_OK) return false;
    const uint64_t present = UsvStatusInformationals(instance);
    if (instance.wStage == kUsvStageTwo) {
        // At stage two a status is shown only in a list without matches. The dummy PO box entry
        // may be there already, so one block is then the expected count instead of none.
        const uint64_t expected = (present & KT_UF_LEVEL_HAS_DUMMY_PO_BOX) != 0 ? 1 : 0;
        if (top.dwMatchCount != expected) return false;
    }
    // The level remembers its status entry, which keeps a second one from being added.
    if ((present & KT_UF_LEVEL_HAS_STATUS) != 0) return false;
    return (status == KT_ERR_UF_NO_MATCH && (instance.dwStartupFlags & kUsvStartupInfoWhenEmpty) != 0) ||
           instance.bInfoInPicklists != 0;
}

StatusCode UsvStatusAppend(SieveClientInstance &instance, SieveResultEntry &top, StatusCode status) {
    SieveMatchBlock *block = AppendBlock(top);
    if (block == nullptr) return KT_ERR_NO_MEMORY;
    const bool error = status == KT_ERR_UF_NO_MATCH || status == KT_ERR_UF_CANCELLED;
    block->dwFlags = error ? KT_UF_ITEM_ERROR_MESSAGE : KT_UF_ITEM_INFORMATIONAL;
    // UsvStepInto treats stepping into an informational entry as show-all, but refuses one that
    // can't be selected. So 100 held of 400 can be expanded from the list, and 100 held of 900
    // cannot.
    if (error || status == KT_ERR_UF_NONE_HELD_LARGE || status == KT_ERR_UF_SOME_HELD_LARGE)
        block->dwFlags |= KT_UF_ITEM_CANT_SELECT;
    CopyCut(block->sPicklist, sizeof block->sPicklist, KTErrMsg(status));
    // ListStatus reads this mark to leave the entry out of the held matches.
    if (StepLevel *level = UsvStatusLevel(instance); level != nullptr)
        level->dwInformationalsPresent |= KT_UF_LEVEL_HAS_STATUS;
    return KT_OK;
}

StatusCode UsvStatusDummyPOBox(SieveClientInstance &instance, SieveResultEntry &top, bool exact) {
    StepLevel *level = UsvStatusLevel(instance);
    SieveMatchBlock *found = nullptr;
    // An entry made earlier at this level is looked up from the end and rewritten, so that
    // repeated post-processing does not add another.
    if ((UsvStatusInformationals(instance) & KT_UF_LEVEL_HAS_DUMMY_PO_BOX) != 0) {
        for (uint64_t n = top.dwMatchCount; n > 0 && found == nullptr; --n) {
            if ((top.ptMatchBlock[n - 1].dwFlags & KT_UF_ITEM_DUMMY_PO_BOX) != 0) found = &top.ptMatchBlock[n - 1];
        }
    }
    char text[KT_UF_TEXT_SIZE] = {};
    int made = 0;
    const StatusCode status = PropagateDummyPOBoxString(instance.hCDF, level != nullptr ? level->sRefineText : "", text,
                                                        sizeof text, exact ? 1 : 0, nullptr, &made);
    if (status != KT_OK) return status;
    // No text was made: nothing is appended, and an entry found above stays as it was.
    if (made == 0) return KT_OK;
    if (found == nullptr && (found = AppendBlock(top)) == nullptr) return KT_ERR_NO_MEMORY;
    // Assigned rather than added, so a reused block loses its other flags. UsvStepInto recognises
    // this flag and steps on in PO box mode.
    found->dwFlags = KT_UF_ITEM_DUMMY_PO_BOX;
    CopyCut(found->sPicklist, sizeof found->sPicklist, text);
    if (level != nullptr) level->dwInformationalsPresent |= KT_UF_LEVEL_HAS_DUMMY_PO_BOX;
    return KT_OK;
}

}  // namespace

StatusCode ListStatus(SieveClientInstance &instance, uint64_t total, uint64_t count) {
    // Tested before the counts, so a cancelled search is reported as such even with an empty or
    // complete list.
    if (instance.bCancelled != 0) return KT_ERR_UF_CANCELLED;
    if (total == 0) return KT_ERR_UF_NO_MATCH;
    uint64_t shown = count;
    const SieveResultEntry *top = TopEntry(instance);
    const bool levelsEmpty = UsvStatusLevel(instance) == nullptr;
    const bool lastIsStatus = top != nullptr && top->dwMatchCount != 0 &&
                              (top->ptMatchBlock[top->dwMatchCount - 1].dwFlags & kUsvStatusEntryMarks) != 0;
    // The status entry is part of count but not a match. With 11 matches, 10 held and a status
    // entry, count is 11 and the list would pass for complete; less one, it gives
    // KT_ERR_UF_SOME_HELD.
    if (shown > 0 && ((levelsEmpty && lastIsStatus) ||
                      (UsvStatusInformationals(instance) & KT_UF_LEVEL_HAS_STATUS) != 0))
        --shown;
    if (shown >= total) return KT_OK;
    // A total of 749 still gets the ordinary codes, 750 the large ones.
    if (total < kUsvStatusLargeList) {
        if (shown == 0) return KT_ERR_UF_NONE_HELD;
        if (instance.dwInternalMode == KT_USV_MODE_MERGED && (instance.dwStage2Exists & kUsvStage2MergedWarning) != 0)
            return KT_ERR_UF_SOME_HELD_STAGE2;
        return KT_ERR_UF_SOME_HELD;
    }
    return shown == 0 ? KT_ERR_UF_NONE_HELD_LARGE : KT_ERR_UF_SOME_HELD_LARGE;
}

StatusCode PostProcessTop(SieveClientInstance &instance) {
    SieveResultEntry *top = TopEntry(instance);
    if (top == nullptr) return KT_OK;
    // Only merged mode offers the dummy entry, only past stage one, and not once the step has
    // already gone into the PO boxes.
    bool dummy = instance.wStage != kUsvStageOne && instance.dwMode == KT_USV_MODE_MERGED &&
                 instance.dwInternalMode != KT_USV_MODE_POBOXES &&
                 (instance.dwStage2Exists & kUsvStage2DummyPOBox) != 0;
    // Taken before anything is appended, so the entries added below do not change the status they
    // are chosen by.
    const StatusCode status = ListStatus(instance, top->dwActualMatches, top->dwMatchCount);
    const StepLevel *level = UsvStatusLevel(instance);
    const bool refined = level != nullptr && level->sRefineText[0] != '\0';
    // A list held in part or not at all gets the dummy entry only once the user has typed a
    // refinement; the large and cancelled statuses never do.
    if (dummy && (status == KT_OK || status == KT_ERR_UF_NO_MATCH || status == KT_ERR_UF_SOME_HELD_STAGE2 ||
                  ((status == KT_ERR_UF_NONE_HELD || status == KT_ERR_UF_SOME_HELD) && refined))) {
        const StatusCode added = UsvStatusDummyPOBox(instance, *top, status == KT_ERR_UF_NONE_HELD);
        if (added != KT_OK) return added;
    }
    // The dummy entry may not have been made; clearing this lets an empty list fall through to its
    // no-match message.
    if (dummy && (UsvStatusInformationals(instance) & KT_UF_LEVEL_HAS_DUMMY_PO_BOX) == 0) dummy = false;
    // The dummy entry takes the place of the no-match message.
    if (dummy && status == KT_ERR_UF_NO_MATCH) return KT_OK;
    // The reference to top still holds here, since appending moves an entry's blocks and not the
    // entry.
    if (UsvStatusWanted(instance, *top, status)) return UsvStatusAppend(instance, *top, status);
    return KT_OK;
}

}  // namespace kt::capture::sieve
