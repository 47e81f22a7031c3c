// FormatAddress: VODIZED Format, the lines of an address through the
// single-line layout (mode 1) or the current layout, into the session's
// line store.
#include <cstring>

#include "capture/format/uf_format.h"
#include "capture/format/uf_format_parts.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/records/uf_engine.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_memory.h"

namespace kt::capture {

namespace {

// What adding the customer text to the address changed, so that exactly
// that is taken back: the object, the level or the tag it appended.
struct AddressCustomerUndo {
    // Starts as kNothing, so an undo that was never filled in, as in one-line mode, makes
    // AddressRemoveCustomer return at once.
    enum class Added { kNothing, kObject, kLevel, kTag } added = Added::kNothing;
    LLDObject *object = nullptr;
    LLDLevel *level = nullptr;
    // A shallow copy: ptTag is the array pointer from before the add and serves just for the null
    // test in the undo. Adding a tag may move the array, so tags are reached through the live
    // level.
    LLDLevel saved{};  // the level's own fields before, when the level was there
};

// Gives null for a null object as well as for a missing level, so the result of FindObjectType can
// be passed in unchecked.
LLDLevel *AddressFindLevel(LLDObject *object, uint32_t levelNum) {
    for (uint32_t l = 0; object != nullptr && l < object->wLevelCount; ++l)
        if (object->pptLevel[l] != nullptr && object->pptLevel[l]->wLevelNum == levelNum) return object->pptLevel[l];
    return nullptr;
}

bool AddressHasTag(const LLDLevel *level, uint32_t tagNum) {
    for (uint32_t t = 0; level != nullptr && t < level->wTagCount; ++t)
        if (level->ptTag[t].wTagNum == tagNum) return true;
    return false;
}

// Takes the pointer by value, so the slot in the level array still holds the old address
// afterwards. A caller must free that array or close the gap.
void AddressFreeLevel(LLDLevel *level) { KTLL2_DestroyLevel(&level); }

// Adds the customer text as object 15, level 0, item 0 and notes what was
// added.
StatusCode AddressAddCustomer(LLD *lld, char *text, AddressCustomerUndo *undo) {
    // Object, level and tag are looked up before the add, because afterwards an existing one can't
    // be told from a new one.
    LLDObject *before = FindObjectType(lld, kFormatCustomerObject);
    LLDLevel *level = AddressFindLevel(before, 0);
    const bool tagThere = AddressHasTag(level, 0);
    if (level != nullptr) undo->saved = *level;
    const StatusCode status = AddItemToObject(lld, kFormatCustomerObject, 0, 0, KT_LLD_UNMATCHED, text, 1,
                                              KT_LLD_NONE, 0, nullptr, 0, KT_LLD_NONE, KT_LLD_NONE, KT_LLD_NONE);
    LLDObject *after = FindObjectType(lld, kFormatCustomerObject);
    if (before == nullptr) {
        // A failed add may have left no object behind; the undo then stays at kNothing.
        if (after != nullptr) {
            undo->added = AddressCustomerUndo::Added::kObject;
            undo->object = after;
        }
    } else if (level == nullptr) {
        undo->object = before;
        undo->level = AddressFindLevel(before, 0);
        if (undo->level != nullptr) undo->added = AddressCustomerUndo::Added::kLevel;
    } else {
        undo->object = before;
        undo->level = level;
        // A tag counts as appended when item 0 was absent before and the count grew. With two
        // other tags before and three after, the undo is kTag and later drops ptTag[2]. If item 0
        // was there already, nothing is removed.
        undo->added = tagThere || level->wTagCount <= undo->saved.wTagCount ? AddressCustomerUndo::Added::kNothing
                                                                             : AddressCustomerUndo::Added::kTag;
        // The level's own values come back whatever was added.
        level->dwPos = undo->saved.dwPos;
        level->wAdsFlags = undo->saved.wAdsFlags;
        level->dwMergedOvlPos = undo->saved.dwMergedOvlPos;
        level->dwMergedRangeOffset = undo->saved.dwMergedRangeOffset;
        level->dwMergedOvlPos2 = undo->saved.dwMergedOvlPos2;
    }
    return status;
}

// Takes back what AddressAddCustomer added, and nothing else.
void AddressRemoveCustomer(LLD *lld, const AddressCustomerUndo &undo) {
    // Works from the noted pointers, so it must run before anything else changes the object, level
    // or tag lists of this address.
    switch (undo.added) {
    case AddressCustomerUndo::Added::kNothing: return;
    case AddressCustomerUndo::Added::kObject:
        for (uint32_t o = 0; o < lld->wObjCount; ++o) {
            if (lld->pptObj[o] != undo.object) continue;
            LLDObject *object = lld->pptObj[o];
            // Levels go first, then their array, then the object, since each is reached through
            // the next.
            for (uint32_t l = 0; l < object->wLevelCount; ++l) AddressFreeLevel(object->pptLevel[l]);
            KTFreeFixed(object->pptLevel);
            KTFreeFixed(object);
            // Closes the gap to keep the order of the other objects. With four objects and o = 1,
            // two pointers move down, the count becomes 3 and slot 3 is cleared. For the last
            // object zero bytes move.
            std::memmove(&lld->pptObj[o], &lld->pptObj[o + 1], (lld->wObjCount - o - 1) * sizeof(LLDObject *));
            lld->pptObj[--lld->wObjCount] = nullptr;
            return;
        }
        return;
    case AddressCustomerUndo::Added::kLevel: {
        LLDObject *object = undo.object;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            if (object->pptLevel[l] != undo.level) continue;
            AddressFreeLevel(object->pptLevel[l]);
            std::memmove(&object->pptLevel[l], &object->pptLevel[l + 1],
                         (object->wLevelCount - l - 1) * sizeof(LLDLevel *));
            object->pptLevel[--object->wLevelCount] = nullptr;
            return;
        }
        return;
    }
    case AddressCustomerUndo::Added::kTag: {
        LLDLevel *level = undo.level;
        // The appended tag is the level's last.
        if (level->wTagCount == 0) return;
        // The count drops first, so the index names the last tag. Its text is freed and the slot
        // reset, so no stale pointer stays behind in the array.
        LLDTag &tag = level->ptTag[--level->wTagCount];
        KTFreeFixed(tag.sTagData);
        tag = LLDTag{};
        // The array itself goes only if the level had none before the add; an array that was
        // there, even an empty one, stays with the level.
        if (level->wTagCount == 0 && undo.saved.ptTag == nullptr) {
            KTFreeFixed(level->ptTag);
            level->ptTag = nullptr;
        }
        return;
    }
    }
}

// Every return of FormatAddress passes through here, so the session's extra text serves one Format
// call and can't leak into the next, even after a failure.
StatusCode AddressFinish(UFInstance *session, UFFormatRequest *request, StatusCode status) {
    session->psExtraText = nullptr;
    request->tHeader.iStatus = status;
    return status;
}

// Call this after the last AllocateLine: growing the store can move both arrays, and pointers
// taken earlier would dangle. The request borrows the arrays, which remain the session's and are
// overwritten by the next Format.
void AddressHandOut(UFInstance *session, UFFormatRequest *request, uint32_t lines) {
    request->dwLineCount = lines;
    request->ppsLines = session->ppsUFAlloc;
    if (request->tHeader.dwVersion >= 3) request->pqwLineFlags = session->pdwUFAlloc;
}

// Stores the lines of a formatted address.
StatusCode AddressStoreLines(UFInstance *session, UFFormatRequest *request, FormattedAddress *formatted,
                             bool oneLine) {
    // Starts empty, so one-line mode without a formatted address still stores one empty line and
    // reports a count of 1.
    char line[kFormatLineSize] = "";
    if (oneLine) {
        if (formatted != nullptr) KTFAddr_GetPicklistLine(formatted, line, sizeof line, 0);
        const StatusCode status = AllocateLine(session, 0, line, 0);
        if (status == KT_OK) AddressHandOut(session, request, 1);
        return status;
    }
    // Without a formatted address the layout modes hand out zero lines and still answer KT_OK.
    const uint32_t count = formatted != nullptr ? KTFAddr_LineCount(formatted) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t flags = KTFAddr_GetLine(formatted, i, line, sizeof line);
        const StatusCode status = AllocateLine(session, i, line, flags);
        // Lines stored so far stay in the session, but the request keeps the zero count and null
        // pointers that FormatAddress set at the start.
        if (status != KT_OK) return status;
    }
    AddressHandOut(session, request, count);
    return KT_OK;
}

// Picks the premise text, adds the customer text for the time of the call, obtains a formatted
// address from the session, the engine or the layout, in that order, and copies its lines into the
// store. The address data is then put back as it was.
StatusCode AddressFormatRecord(UFInstance *session, UFFormatRequest *request, FormatSpec *spec) {
    AddressRecord *record = request->ptAddress;
    LLD *lld = record->ptData;
    const bool oneLine = request->dwMode == KT_UF_FORMAT_ONE_LINE;
    // The session's record whose engine lines went with the engine's search.
    const bool keptRecord = record == &session->tAddress;
    if (keptRecord && session->bAddressStale != 0)
        return _ErrorSignal(KT_ERR_UF_NO_ADDRESS, "Format: the address's lines ended with its search", 1);

    // Later sources win: the request's premise gives way to the session's extra text, and that to
    // the record's own unknown-premise text.
    const char *premise = request->psPremise;
    if (session->psExtraText != nullptr) premise = session->psExtraText;
    // The record's own unknown-premise text is used once.
    char recordPremise[kFormatTextSize] = "";
    if (record->psUnknownPremise != nullptr && record->psUnknownPremise[0] != '\0') {
        // Copied before the record's pointer is cleared; the copy is cut to 159 characters and
        // lives until this call returns.
        FormatCopyCut(recordPremise, sizeof recordPremise, record->psUnknownPremise);
        premise = recordPremise;
        record->psUnknownPremise = nullptr;
    }

    AddressCustomerUndo undo;
    StatusCode status = KT_OK;
    if (!oneLine && session->psCustomerInfo != nullptr) {
        status = AddressAddCustomer(lld, session->psCustomerInfo, &undo);
        if (status != KT_OK) {
            // A failed add may still have appended something, so the undo runs here too.
            AddressRemoveCustomer(lld, undo);
            return status;
        }
    }

    FormattedAddress *formatted = nullptr;
    // Tells who owns the formatted address: it stays false only when the layout branch below, or
    // no branch at all, was taken.
    bool fromEngine = false;
    if (keptRecord && session->ptAddressFormatted != nullptr) {
        // The engine's lines, kept when its search ended.
        formatted = session->ptAddressFormatted;
        fromEngine = true;
    } else if (session->dwAddressIndex >= 0 && session->bEngineFormats != 0) {
        UFEngineFormattedRequest ask{};
        InitEngineRequest(&ask.tHeader, KT_UFE_FORMATTED_SIZE, KT_UFE_GET_FORMATTED_RESULT, KT_UFE_FORMATTED_VERSION);
        ask.qwIndex = static_cast<uint64_t>(session->dwAddressIndex);
        // A failure here is not returned at once, because the customer text must still be taken
        // out below.
        status = SendEngineRequest(session, &ask.tHeader);
        formatted = ask.ptAddress;
        fromEngine = true;
    } else if (spec != nullptr) {
        OverlayLookupEntry entry{};
        entry.psText = record->psText;
        entry.ptLLD = lld;
        entry.iRangeOffset = static_cast<int32_t>(record->dwRangeOffset);
        entry.ptRef = record->ptOverlayRef;
        const int32_t selector =
            request->dwMode == KT_UF_FORMAT_LAYOUT ? KT_FADDR_RANGE_MATCHED_OR_MARK : KT_FADDR_RANGE_MATCHED_OR_ALL;
        status = KTFAddr_CreateV2(spec, &formatted, lld, premise, &entry, selector, nullptr, 0, 0);
    }
    // A status other than KT_OK with a non-zero level is a warning: the lines are still stored and
    // the warning is the answer, unless storing fails, whose status then replaces it.
    if (status == KT_OK || KTErrLvl(status) != 0) {
        const StatusCode stored = AddressStoreLines(session, request, formatted, oneLine);
        if (stored != KT_OK) status = stored;
    }
    // The engine's formatted address (or the session's copy of it) is read,
    // never freed here.
    if (!fromEngine) KTFAddr_Delete(formatted);
    // Runs after success and failure alike. The address data outlives this call, and customer text
    // left in it would show up in later uses of the record.
    AddressRemoveCustomer(lld, undo);
    return status;
}

}  // namespace

StatusCode FormatAddress(UFInstance *session, UFRequest *header) {
    auto *request = reinterpret_cast<UFFormatRequest *>(header);
    FormatSpec *spec =
        request->dwMode == KT_UF_FORMAT_ONE_LINE ? session->ptSingleLineSpec : CurrentLayoutSpec(session);
    // The outputs are cleared before any work, so a failing call leaves no pointers from an
    // earlier answer. The flags field is touched only in requests of version 3 or later.
    request->dwLineCount = 0;
    request->ppsLines = nullptr;
    if (header->dwVersion >= 3) request->pqwLineFlags = nullptr;
    if (request->ptAddress != nullptr && request->ptAddress->ptData != nullptr)
        return AddressFinish(session, request, AddressFormatRecord(session, request, spec));

    // No address: one empty line per line of the layout.
    const uint32_t lines = spec != nullptr ? KTFormat_GetLineCount(spec) : 0;
    // A layout of four lines gives four empty strings with flags 0 and a count of 4; without a
    // layout the count is 0.
    for (uint32_t i = 0; i < lines; ++i) {
        const StatusCode status = AllocateLine(session, i, "", 0);
        if (status != KT_OK) return AddressFinish(session, request, status);
    }
    AddressHandOut(session, request, lines);
    return AddressFinish(session, request, KT_OK);
}

}  // namespace kt::capture
