// Reads arbitrary bytes as a dictionary block holding a drill-down index, in
// memory: the header fields (as a main index, or as an additional one with
// its scheme tables when the first byte is odd), every key node reachable
// from the root down to the stored depth, the link info of every key, the
// bitmaps of every kind those links name through the 12 slots, the first
// table entries with their keys, and extension lookups. Then a reader over
// the same bytes (also as its additional index, relocated, when the first
// byte is odd) searches fixed texts, a new search and one that extends the
// previous text, and steps into the first results with every kind, an
// empty and a one-letter text, word-by-word mode and the extra probes. A
// damaged index gives -1012, -1001, -8404 or -8412; nothing is read outside
// the bytes. Node and entry counts are bounded so that one input never runs
// long.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "drilldown/svi_internal.h"
#include "drilldown/svi_seam.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "kt_sieve.h"
#include "kt_status_kernel.h"

namespace fuzz_sieve_index {

constexpr uint32_t kMaxNodes = 256;
constexpr uint32_t kMaxEntries = 64;

bool SieveFuzzKnown(StatusCode status) {
    return status == KT_OK || status == KT_ERR_READ_SEEK || status == KT_ERR_NO_MEMORY ||
           status == KT_ERR_SIEVE_NO_FREE_SLOT || status == KT_ERR_SIEVE_NO_BITMAP;
}

void SieveFuzzCheck(StatusCode status) { kt::fuzz::Check(SieveFuzzKnown(status)); }

struct SieveFuzzWalk {
    SieveIndexContext *context;
    std::vector<StageOneKey> keys;
    uint32_t nodes = 0;

    void Node(uint32_t level, uint64_t offset) {
        if (++nodes > kMaxNodes || level >= context->header.depth) return;
        const StatusCode status = kt::svi::ReadKeyNode(context, level, offset);
        SieveFuzzCheck(status);
        if (status != KT_OK) return;
        // Later levels reuse the records of deeper levels only: copy what
        // this level needs before descending.
        const std::vector<kt::svi::StageKeyRecord> records(context->levels[level].records.begin(),
                                                           context->levels[level].records.begin() +
                                                               context->levels[level].count);
        for (const kt::svi::StageKeyRecord &record : records) {
            kt::fuzz::Check(record.textLength <= kt::svi::kSviMaxKeyChars && record.text[record.textLength] == '\0');
            if (keys.size() < kMaxEntries) {
                StageOneKey key = {};
                key.qwLinkInfo = record.linkRef;
                keys.push_back(key);
            }
            if (record.hasExtra) Node(level + 1, uint64_t{context->header.keyRoot} + record.extra);
        }
    }
};

// The reader's search over the bytes, and steps into its first results.
void SieveFuzzReader(const std::vector<uint8_t> &bytes, bool additional) {
    const kt::svi::SeamAdditionalBlock extra{bytes, 0x1000, 0x100};
    kt::svi::SeamOpenOptions options;
    options.mainBytes = bytes;
    if (additional) options.additional = std::span<const kt::svi::SeamAdditionalBlock>(&extra, 1);
    SieveReader *reader = nullptr;
    StatusCode status = kt::svi::OpenReaderFromBytes(options, &reader);
    SieveFuzzCheck(status);
    if (status != KT_OK) {
        kt::fuzz::Check(reader == nullptr);
        return;
    }
    struct {
        const char *text;
        uint32_t restart;
    } const searches[] = {{"", 1}, {"H", 1}, {"hi", 0}};
    for (const auto &row : searches) {
        SviSearchRequest search{};
        search.qwSize = sizeof search;
        search.dwFunction = KT_SVI_SEARCH;
        search.ptReader = reader;
        search.dwRestart = row.restart;
        search.pszText = row.text;
        search.dwMaxResults = 50;
        status = KTSVIAccess(&search);
        SieveFuzzCheck(status);
        if (status != KT_OK) continue;
        kt::fuzz::Check(search.qwCount <= KT_SVI_MAX_RESULTS && search.qwCount <= reader->resultCount);
        for (uint64_t i = 0; i < search.qwCount && i < 3; ++i) {
            const SieveResult &result = search.ptResults[i];
            kt::fuzz::CheckTerminated(result.szKey);
            for (uint32_t kind = 0; kind < 4; ++kind) {
                for (const char *text : {"", "B"}) {
                    SviStepRequest step{};
                    step.qwSize = sizeof step;
                    step.dwFunction = KT_SVI_STEP;
                    step.ptReader = reader;
                    step.dwRestart = 1;
                    step.iIndex = static_cast<int64_t>(i);
                    step.pszText = text;
                    step.dwMaxResults = 50;
                    step.qwSplitLimit = 100;
                    step.qwStepFlags = kind | (i == 0 ? KT_SVI_STEP_WORD_BY_WORD : 0u);
                    step.qwOptions = KT_SVI_OPT_PROBE_STREET | KT_SVI_OPT_PROBE_ORG | KT_SVI_OPT_PROBE_POBOX |
                                     KT_SVI_OPT_ASK_ORGS;
                    status = KTSVIAccess(&step);
                    SieveFuzzCheck(status);
                    if (status != KT_OK) continue;
                    kt::fuzz::Check(step.qwCount <= reader->stepCount);
                    for (uint64_t k = 0; k < step.qwCount; ++k) kt::fuzz::CheckTerminated(step.ptStepResults[k].szKey);
                }
            }
        }
    }
    kt::svi::CloseReaderFromBytes(&reader);
    kt::fuzz::Check(reader == nullptr);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const bool additional = (data[0] & 1) != 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    SieveIndexContext context;
    context.block.image = bytes.data();
    context.block.imageSize = bytes.size();
    StatusCode status = kt::svi::ReadIndexFields(&context, additional);
    SieveFuzzCheck(status);
    if (status != KT_OK) return 0;

    SieveFuzzWalk walk{&context, {}};
    walk.Node(0, context.header.keyRoot);

    StageLinkInfo *records = nullptr;
    uint32_t count = 0, capacity = 0;
    bool allRead = true;
    for (const StageOneKey &key : walk.keys) {
        status = kt::svi::ReadLinkInfo(context, &key, &records, &count, &capacity);
        SieveFuzzCheck(status);
        allRead = status == KT_OK;
        if (status != KT_OK || count > kMaxEntries) break;
    }
    std::vector<kt::svi::BitmapWant> wants;
    for (uint32_t i = 0; i < count; ++i) {
        const StageLinkInfo &link = records[i];
        // Only whole links are sorted; a failed read leaves its last link as read.
        for (uint32_t r = 1; allRead && r < link.dwRefCount; ++r) {
            kt::fuzz::Check((link.ptRefs[r - 1].qwDataPosition & 0x7FFFFFFFu) <=
                            (link.ptRefs[r].qwDataPosition & 0x7FFFFFFFu));
        }
        wants.push_back({&context,
                         {static_cast<uint32_t>(link.qwStreetBitmap), static_cast<uint32_t>(link.qwOrgBitmap),
                          static_cast<uint32_t>(link.qwPoBoxBitmap)}});
    }
    DestroyStageLinkInfo(records, count);
    SieveIndexContext *all[] = {&context};
    for (uint32_t kind = 0; kind < 4; ++kind) {
        SieveFuzzCheck(kt::svi::ReadBitmaps(all, wants, kind));
        for (uint32_t a = 0; a < context.activeCount; ++a) {
            const kt::svi::BitmapSlot &slot = context.slots[context.active[a]];
            for (const kt::svi::SviBitmapEntry &entry : slot.entries) {
                kt::fuzz::Check(entry.entry < context.header.counts[slot.kind]);
            }
        }
    }

    for (uint32_t kind = 0; kind < 3; ++kind) {
        for (uint32_t n = 0; n < context.header.counts[kind] && n < kMaxEntries; ++n) {
            uint32_t keyOffset = 0;
            uint64_t position = 0;
            status = kt::svi::ReadTableEntry(context, kind, n, &keyOffset, &position);
            SieveFuzzCheck(status);
            if (status != KT_OK) break;
            if (keyOffset == KT_SVI_NONE) continue;
            char text[kt::svi::kSviKeyText];
            uint32_t extra = 0;
            bool hasExtra = false;
            status = kt::svi::ReadSingleKey(context, keyOffset & 0x7FFFFFFFu, text, &extra, &hasExtra);
            SieveFuzzCheck(status);
            if (status == KT_OK) kt::fuzz::CheckTerminated(text);
        }
    }

    if (additional) {
        for (uint32_t target : {0u, 1u, 28u, 66u, 1000u}) {
            uint32_t answer = 0;
            status = kt::svi::SearchExtensionIndex(&context, target, &answer);
            kt::fuzz::Check(status == 0 || status == 1 || SieveFuzzKnown(status));
        }
    }

    SieveFuzzReader(bytes, additional);
    return 0;
}

}  // namespace fuzz_sieve_index
