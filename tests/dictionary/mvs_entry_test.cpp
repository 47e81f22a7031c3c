// KTMVSAccess as a host calls it: the started check and unknown codes,
// close, failing opens that leave nothing counted, the sharing of index
// files through the registry, and the classification of a search's terms
// with its threshold, strict first pass and ordered place lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "dictionary/index/mvs_internal.h"
#include "dictionary/search/mvs_terms.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/log_capture.h"
#include "support/memory_fixture.h"
#include "support/temp_dir.h"
#include "support/writers/mvs_index_writer.h"
#include "tests/dictionary/mvs_entry_fixture.h"

namespace {

using kt::test::MvsEntryTest;
using kt::test::MvsIndexSpec;

// Adds nothing to the shared fixture: the name only groups the tests of the entry point. Files,
// opens, closes and the counts read below come from helpers of MvsEntryTest.
class MvsAccessTest : public MvsEntryTest {};

// Runs the same entry point twice, first with the kernel started and then after it has been shut
// down. The second half repeats the unknown code 3, which fixes the order of the checks: the
// started check comes before the function code is looked at.
TEST_F(MvsAccessTest, UnknownCodeAndUnstartedKernel) {
    {
        // The capture lives in its own block so that it ends before the kernel is shut down below.
        // An unknown code is reported through the status alone, so the log has to stay empty.
        kt::test::LogCapture log;
        RequestBlock request{sizeof(RequestBlock), 0, 3, 1, nullptr};
        EXPECT_EQ(KTMVSAccess(&request), KT_ERR_MVS_BAD_FUNCTION);
        EXPECT_EQ(request.iStatus, KT_ERR_MVS_BAD_FUNCTION);
        EXPECT_EQ(log.Joined(), "");
    }
    // The fixture's context is let go while the kernel is still started. The loop then ends as
    // many library starts as are counted, so gwLibCount reaches 0 however many the fixture had
    // made.
    context_.reset();
    while (gwLibCount > 0) KTEndLibrary(0);
    // Open, close and search are refused with the same status as the unknown code 3, because
    // nothing of the request is acted on before the started check.
    for (uint32_t code : {KT_MVS_OPEN, KT_MVS_CLOSE, KT_MVS_SEARCH, 3u}) {
        SCOPED_TRACE(code);
        MVSOpenRequest request{};
        request.qwSize = sizeof request;
        request.dwFunction = code;
        // A non-null value that stands for no real instance. It must come back unchanged, which
        // shows that a refused call neither uses nor clears the field, whichever code was given.
        request.ptInstance = reinterpret_cast<MVSInstance *>(&request);
        EXPECT_EQ(KTMVSAccess(&request), KT_ERR_MVS_NOT_STARTED);
        EXPECT_EQ(request.iStatus, KT_ERR_MVS_NOT_STARTED);
        EXPECT_EQ(request.ptInstance, reinterpret_cast<MVSInstance *>(&request));
        // The refused open must not start the library by itself, so the count stays at 0.
        EXPECT_EQ(gwLibCount, 0u);
    }
}

// Follows one instance through open and close and compares three counts around it: library starts,
// registry starts and users of the index file in the pool.
TEST_F(MvsAccessTest, OpenCountsInAndCloseCountsOut) {
    WriteIndex("golden.mvx", kt::test::MvsGoldenWriter());
    // Baselines instead of fixed numbers, since the fixture may hold starts of its own. The open
    // has to add exactly one library start, and the close has to bring both counts back to these
    // values.
    const uint32_t libraries = gwLibCount;
    const int64_t starts = RegistryStarts();
    MVSInstance *instance = OpenOne({"golden.mvx"});
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(gwLibCount, libraries + 1);
    // While the instance is open the registry only has to be started; how many starts an open
    // takes is not pinned. The exact return to the baseline is checked after the close.
    EXPECT_GT(RegistryStarts(), 0);
    EXPECT_EQ(PoolUsers("golden.mvx"), 1u);
    // The host's context pointer, here the fixture itself, has to arrive unchanged in the
    // instance, where later reports pick it up.
    EXPECT_EQ(instance->report.pvContext, this);

    MVSCloseRequest close{};
    close.qwSize = sizeof close;
    close.dwFunction = KT_MVS_CLOSE;
    // An arbitrary value that no step of a close would produce. A successful close leaves iStatus
    // as it finds it and returns that same value, so a host must not expect KT_OK here.
    close.iStatus = 12345;
    close.ptInstance = instance;
    EXPECT_EQ(KTMVSAccess(&close), 12345);
    EXPECT_EQ(close.iStatus, 12345);
    // The close clears the pointer in the request, so the host is not left holding the address of
    // a released instance.
    EXPECT_EQ(close.ptInstance, nullptr);
    EXPECT_EQ(gwLibCount, libraries);
    EXPECT_EQ(RegistryStarts(), starts);
    EXPECT_EQ(PoolUsers("golden.mvx"), 0u);
}

// Failing opens: a missing file, a file of another Date, a header cut
// short; and a failure in the second index after the first was read.
TEST_F(MvsAccessTest, FailedOpensLeaveNothing) {
    // One set of golden bytes serves three files: whole, whole under another Date, and cut to its
    // first 40 bytes. The header goes on well past byte 40, so the last one ends inside it.
    const std::vector<uint8_t> golden = kt::test::MvsGoldenWriter().Bytes();
    WriteIndexBytes("golden.mvx", golden);
    WriteIndexBytes("other.mvx", golden, "02/03/2025");
    WriteIndexBytes("cut.mvx", std::vector<uint8_t>(golden.begin(), golden.begin() + 40));
    // Every open checks its file into the data set's Date.
    MVSInstance *first = OpenOne({"golden.mvx"});
    ASSERT_NE(first, nullptr);
    // The successful open has tied the data set to the Date of golden.mvx, which is what makes
    // other.mvx fail with KT_ERR_DATA_DATE below. Closing at once keeps this instance out of the
    // baselines taken in the loop.
    Close(first);

    // The status belongs to the last entry of specs; an entry before it is expected to open and
    // then has to be given back.
    struct Case {
        std::vector<MvsIndexSpec> specs;
        StatusCode status;
    };
    // The cut file fails with the same status whether it is read through a handle or into memory.
    // The last two rows open golden.mvx first, once as an image and once through a handle, so both
    // kinds must be released when the second index fails.
    const Case cases[] = {
        {{{"missing.mvx"}}, KT_ERR_FILE_NOT_FOUND},
        {{{"other.mvx"}}, KT_ERR_DATA_DATE},
        {{{"cut.mvx"}}, KT_ERR_READ_SEEK},
        {{{"cut.mvx", KT_MVS_INDEX_IN_MEMORY}}, KT_ERR_READ_SEEK},
        {{{"golden.mvx", KT_MVS_INDEX_IN_MEMORY}, {"missing.mvx"}}, KT_ERR_FILE_NOT_FOUND},
        {{{"golden.mvx"}, {"cut.mvx"}}, KT_ERR_READ_SEEK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.specs.back().baseName + " after " + c.specs.front().baseName);
        // Taken anew for each case, so that something left behind by one case is reported there
        // and does not spoil the ones after it.
        const uint32_t libraries = gwLibCount;
        const int64_t starts = RegistryStarts();
        const uint64_t blocks = kt::test::Usage().qwDataCount;
        MVSInstance *instance = nullptr;
        EXPECT_EQ(Open(c.specs, &instance), c.status);
        EXPECT_EQ(instance, nullptr);
        EXPECT_EQ(gwLibCount, libraries);
        EXPECT_EQ(RegistryStarts(), starts);
        // Checks the first index as well as the failing one: golden.mvx had a user for a moment
        // and must be back at 0.
        for (const MvsIndexSpec &spec : c.specs) EXPECT_EQ(PoolUsers(spec.baseName), 0u) << spec.baseName;
        EXPECT_EQ(kt::test::Usage().qwDataCount, blocks);
    }
}

// With 0x20 the first open reads the file and later ones share its image,
// even once the file is gone; without it every instance reads through a
// handle of its own.
TEST_F(MvsAccessTest, InMemoryIndexesShareOneImage) {
    WriteIndex("golden.mvx", kt::test::MvsGoldenWriter());
    MVSInstance *first = OpenOne({"golden.mvx", KT_MVS_INDEX_IN_MEMORY});
    ASSERT_NE(first, nullptr);
    // The file is removed while the first instance is still open. The second open can then succeed
    // only from the image already held in the registry.
    ASSERT_EQ(std::remove(dir_.Join("golden.mvx").c_str()), 0);
    MVSInstance *second = OpenOne({"golden.mvx", KT_MVS_INDEX_IN_MEMORY});
    ASSERT_NE(second, nullptr);
    // Sharing is checked by address: both instances must point at the very same file object, not
    // at equal copies.
    const kt::mvs::SharedIndexFile *file = first->indexes[0].file;
    EXPECT_EQ(second->indexes[0].file, file);
    EXPECT_NE(file->image, nullptr);
    // Once the image is in memory no handle is kept; -1 marks its absence.
    EXPECT_EQ(file->handle, -1);
    // The registry key is the directory text followed by the base name, so files of the same name
    // in different directories stay apart.
    EXPECT_EQ(std::string(file->key), dirText_ + "golden.mvx");
    EXPECT_EQ(PoolUsers("golden.mvx"), 2u);
    // The image serves the header in place: no index buffer.
    EXPECT_EQ(second->indexes[0].recordIndexBuffer, nullptr);
    Close(first);
    // The count runs 2, 1, 0 over the two closes. The object was created by the first instance but
    // belongs to its users together, so the first close must not release it.
    EXPECT_EQ(PoolUsers("golden.mvx"), 1u);
    EXPECT_EQ(second->dictionaries->wordTrie.file, file);
    Close(second);
    EXPECT_EQ(PoolUsers("golden.mvx"), 0u);
}

// The counterpart of the shared image: two opens without KT_MVS_INDEX_IN_MEMORY give two file
// objects, each with its own handle and no image.
TEST_F(MvsAccessTest, IndexesWithoutImageHoldAHandleEach) {
    WriteIndex("golden.mvx", kt::test::MvsGoldenWriter());
    MVSInstance *first = OpenOne({"golden.mvx"});
    MVSInstance *second = OpenOne({"golden.mvx"});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const kt::mvs::SharedIndexFile *a = first->indexes[0].file;
    const kt::mvs::SharedIndexFile *b = second->indexes[0].file;
    EXPECT_NE(a, b);
    EXPECT_EQ(a->image, nullptr);
    EXPECT_EQ(b->image, nullptr);
    EXPECT_GE(a->handle, 0);
    EXPECT_GE(b->handle, 0);
    EXPECT_NE(a->handle, b->handle);
    // The two objects carry the same key although they are distinct. That is why the pool counts 2
    // users under one name, and why a lookup by key alone cannot tell them apart.
    EXPECT_EQ(std::string(b->key), dirText_ + "golden.mvx");
    EXPECT_EQ(PoolUsers("golden.mvx"), 2u);
    Close(second);
    Close(first);
    EXPECT_EQ(PoolUsers("golden.mvx"), 0u);
}

// An index opened through a handle first and then with 0x20 by another
// instance: every instance gives its object back, and once all have closed
// the next open reads the file again.
TEST_F(MvsAccessTest, HandleAndImageOpensOfOneFileAllRelease) {
    WriteIndex("golden.mvx", kt::test::MvsGoldenWriter());
    MVSInstance *handle = OpenOne({"golden.mvx"});
    MVSInstance *image = OpenOne({"golden.mvx", KT_MVS_INDEX_IN_MEMORY});
    MVSInstance *another = OpenOne({"golden.mvx"});
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(another, nullptr);
    // The open with the in-memory flag must get an image even though an object with a handle is
    // already registered under the same key.
    EXPECT_NE(image->indexes[0].file->image, nullptr);
    EXPECT_EQ(std::string(image->indexes[0].file->key), dirText_ + "golden.mvx");
    // Users of both kinds add up under one name. Whether the third open shares the image or takes
    // a handle is not pinned here, only that it is counted.
    EXPECT_EQ(PoolUsers("golden.mvx"), 3u);
    // The image goes first, with the two others still open: 3 becomes 2, and the remaining closes
    // bring it to 0. A release that confused the objects behind the key would upset this count.
    Close(image);
    EXPECT_EQ(PoolUsers("golden.mvx"), 2u);
    Close(handle);
    Close(another);
    EXPECT_EQ(PoolUsers("golden.mvx"), 0u);
    // Nothing of the old image survives: a changed file is read anew.
    ASSERT_EQ(std::remove(dir_.Join("golden.mvx").c_str()), 0);
    MVSInstance *gone = nullptr;
    // With the file removed, a surviving image would let this open succeed, as it does in
    // InMemoryIndexesShareOneImage. The failure shows that the image went with its last user.
    EXPECT_EQ(Open({{"golden.mvx", KT_MVS_INDEX_IN_MEMORY}}, &gone), KT_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(gone, nullptr);
    EXPECT_EQ(PoolUsers("golden.mvx"), 0u);
}

// Opens with less and less memory left: every failure leaves the counts
// and the kernel's blocks as they were, until an open succeeds.
class MvsOpenSqueezeTest : public kt::test::LimitedMemoryTest<4000000> {};

// Raises the free memory in small steps and opens at each step, so that the allocation that fails
// moves further into the open. The fixture here is the one with the memory limit, so the test
// makes its own directory and data set.
TEST_F(MvsOpenSqueezeTest, FailedOpensUnderAMemoryLimitLeaveNothing) {
    kt::test::TempDir dir;
    ASSERT_EQ(kt::test::MvsGoldenWriter().Write(dir.Join("golden.mvx"), kt::test::kMvsDate), KT_OK);
    const std::string dirText = dir.path() + "/";
    // Created before the loops, so its blocks are part of each baseline and are not mistaken for
    // something an open left behind.
    DataSetRecord *context = _DataSetCreate(0);
    ASSERT_NE(context, nullptr);
    // The two modes allocate differently: one caches the trie levels and the requested data area,
    // the other holds the file's image.
    for (uint64_t flags : {uint64_t{KT_MVS_INDEX_CACHE_ALL}, uint64_t{KT_MVS_INDEX_IN_MEMORY}}) {
        SCOPED_TRACE(flags);
        MVSIndexDescriptor descriptor{};
        descriptor.pszBaseName = "golden.mvx";
        descriptor.qwFlags = flags;
        descriptor.adwAreaCache[3] = 1;
        // Both outcomes have to be seen. Without a failure the squeeze tested nothing, and without
        // a success the room was too small throughout.
        bool failed = false;
        bool opened = false;
        // Steps of 256 bytes, from 0 up to 199936 at most, ending at the first open that succeeds.
        for (uint64_t room = 0; room < 200000 && !opened; room += 256) {
            // Counted before the filler exists and compared after it is freed, so the filler
            // itself cancels out.
            const uint64_t blocks = kt::test::Usage().qwDataCount;
            void *filler = FillAllBut(room);
            // Without a filler the memory is not short, and an open that succeeded would end the
            // loop too early, so the step is skipped.
            if (filler == nullptr) continue;
            const uint32_t libraries = gwLibCount;
            MVSOpenRequest request = kt::test::MvsOpenRequestOf(&descriptor, 1, dirText.c_str(), context);
            const StatusCode status = KTMVSAccess(&request);
            if (status == KT_OK) {
                opened = true;
                // Closed at once, so that the checks after the branch hold for a successful step
                // just as for a failed one.
                MVSCloseRequest close{};
                close.qwSize = sizeof close;
                close.dwFunction = KT_MVS_CLOSE;
                close.ptInstance = request.ptInstance;
                KTMVSAccess(&close);
            } else {
                failed = true;
                EXPECT_EQ(request.ptInstance, nullptr);
            }
            EXPECT_EQ(gwLibCount, libraries);
            // The filler has to go before the blocks are compared, or it would be counted as one
            // left over.
            KTFreeFixed(filler);
            EXPECT_EQ(kt::test::Usage().qwDataCount, blocks) << room;
        }
        EXPECT_TRUE(failed);
        EXPECT_TRUE(opened);
    }
    KTDataSetDelete(context);
}

// ---- Search: the terms ---------------------------------------------------

class MvsTermsTest : public MvsEntryTest {
protected:
    // The base class sets up first, since WriteIndex relies on it. Search and Classify each open
    // golden.mvx anew, so it has to be there for each test.
    void SetUp() override {
        MvsEntryTest::SetUp();
        WriteIndex("golden.mvx", kt::test::MvsGoldenWriter());
    }

    // Searches terms on an instance opened with the primary recogniser.
    StatusCode Search(MVSRecogniser primary, std::vector<MVSTerm> &terms, uint32_t misses,
                      const std::vector<const char *> &templates = {}, uint32_t *threshold = nullptr,
                      bool *strict = nullptr) {
        // Each search gets a fresh instance, so neither the recogniser nor a threshold from an
        // earlier search carries over.
        MVSInstance *instance = nullptr;
        EXPECT_EQ(Open({{"golden.mvx"}}, &instance, primary), KT_OK);
        // The failed expectation above has already been recorded; this value merely differs from
        // KT_OK, so that the caller's own check stops too.
        if (instance == nullptr) return KT_ERR_NO_MEMORY;
        MVSSearchRequest request{};
        request.qwSize = sizeof request;
        request.dwFunction = KT_MVS_SEARCH;
        request.iStatus = 1;
        request.ptInstance = instance;
        request.dwTermCount = static_cast<uint32_t>(terms.size());
        // The request points at the caller's terms, so flags written during the search are visible
        // to the caller afterwards.
        request.ptTerms = terms.data();
        request.dwAllowedMisses = misses;
        request.ppszTemplates = templates.empty() ? nullptr : templates.data();
        request.dwTemplateCount = static_cast<uint32_t>(templates.size());
        const StatusCode status = KTMVSAccess(&request);
        EXPECT_EQ(request.iStatus, status);
        EXPECT_EQ(instance->report.ptInfo, nullptr);  // the working state is gone
        // Read before Close, because both values live in the instance.
        if (threshold != nullptr) *threshold = instance->threshold;
        if (strict != nullptr) *strict = instance->strictFirstPass;
        Close(instance);
        return status;
    }

    // Classifies the terms as a search does before its first pass (the
    // search then changes the flags and allowances pass by pass).
    void Classify(MVSRecogniser primary, std::vector<MVSTerm> &terms, uint32_t misses,
                  const std::vector<const char *> &templates = {}, uint32_t *threshold = nullptr,
                  bool *strict = nullptr) {
        // ASSERT can be used here because the function returns void; Search returns a status and
        // has to test the pointer itself.
        MVSInstance *instance = nullptr;
        ASSERT_EQ(Open({{"golden.mvx"}}, &instance, primary), KT_OK);
        MVSSearchRequest request{};
        request.qwSize = sizeof request;
        request.dwFunction = KT_MVS_SEARCH;
        request.ptInstance = instance;
        request.dwTermCount = static_cast<uint32_t>(terms.size());
        request.ptTerms = terms.data();
        request.dwAllowedMisses = misses;
        request.ppszTemplates = templates.empty() ? nullptr : templates.data();
        request.dwTemplateCount = static_cast<uint32_t>(templates.size());
        // Called directly instead of through KTMVSAccess, so the terms keep the flags as the
        // classification leaves them.
        kt::mvs::ClassifyTerms(instance, &request);
        if (threshold != nullptr) *threshold = instance->threshold;
        if (strict != nullptr) *strict = instance->strictFirstPass;
        Close(instance);
    }

    // Clears the whole term first, so a term without place lists has a count of 0 and no list
    // pointer. The text is borrowed, not copied, and the callers pass literals.
    static MVSTerm Term(const char *text, uint64_t flags = 0, uint32_t edits = 0) {
        MVSTerm term{};
        term.pszText = text;
        term.qwFlags = flags;
        term.dwEditDistance = edits;
        return term;
    }
};

// Shows that the primary recogniser decides whether a term counts: 12AB does not count with
// IsDEUNumber but does with IsFormat1. The recogniser's name in a row serves the trace only.
TEST_F(MvsTermsTest, ClassificationByRecogniser) {
    struct Case {
        const char *recogniser;
        MVSRecogniser primary;
        const char *text;
        uint64_t flags;
        bool counts;
    };
    const Case cases[] = {
        {"USA", &IsUSANumber, "NW", 0, true},       // two letters only
        {"USA", &IsUSANumber, "NW\t5", 0, true},    // a tab ends the word too
        {"USA", &IsUSANumber, "NNW", 0, true},      // not number-like
        {"USA", &IsUSANumber, "12", 0, false},
        {"USA", &IsUSANumber, "N123", 0, false},
        {"USA", &IsUSANumber, "N123W45", 0, true},  // grid reference
        {"Format1", &IsFormat1, "N123W45", 0, true},
        {"DEU", &IsDEUNumber, "N123W45", 0, true},
        {"NLD", &IsNLDNumber, "N123W45", 0, true},
        {"DEU", &IsDEUNumber, "12AB", 0, false},
        {"Format1", &IsFormat1, "12AB", 0, true},
        {"Format1", &IsFormat1, "12", 0, false},
        {"Format1", &IsFormat1, "12", KT_MVS_TERM_ALWAYS_COUNTS, true},
        {"Format1", &IsFormat1, "MAIN", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.recogniser) + " " + c.text);
        std::vector<MVSTerm> terms = {Term(c.text, c.flags)};
        Classify(c.primary, terms, 0);
        EXPECT_EQ((terms[0].qwFlags & KT_MVS_TERM_COUNTS) != 0, c.counts);
        // Counting and searching are independent: a number such as 12 does not count towards the
        // threshold but is still looked up.
        EXPECT_NE(terms[0].qwFlags & KT_MVS_TERM_SEARCH, 0u);
    }
}

TEST_F(MvsTermsTest, PostcodesAndPreExpandedTermsCount) {
    std::vector<MVSTerm> terms = {Term("1234 AB"), Term("1234"), Term("12", KT_MVS_TERM_PRE_EXPANDED)};
    // Starts at a value that is not expected, so a threshold that was not written shows up.
    uint32_t threshold = 99;
    Classify(&IsFormat1, terms, 0, {"NNNN?AA"}, &threshold);
    // Whole flag words are compared here, so an extra bit fails as well. The template makes 1234
    // AB count, while 1234 alone does not match it and remains a plain number.
    EXPECT_EQ(terms[0].qwFlags, KT_MVS_TERM_SEARCH | KT_MVS_TERM_COUNTS);
    EXPECT_EQ(terms[1].qwFlags, KT_MVS_TERM_SEARCH);
    // Counted, never searched.
    EXPECT_EQ(terms[2].qwFlags, KT_MVS_TERM_PRE_EXPANDED | KT_MVS_TERM_COUNTS);
    // Two of the three terms count, the postcode and the pre-expanded one, and no misses are
    // allowed: 2 - 0 = 2.
    EXPECT_EQ(threshold, 2u);
}

// The threshold is the number of counting terms less the allowed misses: 3 - 1 = 2. With one
// counting term and two misses that would fall below 0, and the expected value is then taken from
// all terms: 4 - 2 = 2. One number term with two misses ends at 0 and does not wrap round.
TEST_F(MvsTermsTest, ThresholdAndStrictFirstPass) {
    struct Case {
        const char *name;
        std::vector<MVSTerm> terms;
        uint32_t misses;
        uint32_t threshold;
        bool strict;
    };
    // The strict first pass is dropped in two situations: the first term carries
    // KT_MVS_TERM_NO_STRICT and misses are allowed, or a searched term that counts has an edit
    // distance. The flag on a later term, edits on a number term and edits on a pre-expanded term
    // leave it on.
    const std::vector<Case> cases = {
        {"three counting, one miss", {Term("A"), Term("B"), Term("C")}, 1, 2, true},
        {"one counting, two misses, four terms", {Term("A"), Term("1"), Term("2"), Term("3")}, 2, 2, true},
        {"more misses than terms", {Term("1")}, 2, 0, true},
        {"no terms", {}, 0, 0, true},
        {"first term asks, misses allowed", {Term("A", KT_MVS_TERM_NO_STRICT), Term("B")}, 1, 1, false},
        {"first term asks, no misses", {Term("A", KT_MVS_TERM_NO_STRICT), Term("B")}, 0, 2, true},
        {"later term asks", {Term("A"), Term("B", KT_MVS_TERM_NO_STRICT)}, 1, 1, true},
        {"counting term with edits", {Term("A"), Term("B", 0, 1)}, 0, 2, false},
        {"number term with edits", {Term("A"), Term("12", 0, 1)}, 0, 1, true},
        {"pre-expanded term with edits", {Term("A"), Term("B", KT_MVS_TERM_PRE_EXPANDED, 1)}, 0, 2, true},
    };
    // Copied on purpose: Classify writes flags into the terms, and the table is const.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t threshold = 99;
        // Starts as the opposite of what is expected, so a value that was not written fails in
        // either direction.
        bool strict = !c.strict;
        Classify(&IsFormat1, c.terms, c.misses, {}, &threshold, &strict);
        EXPECT_EQ(threshold, c.threshold);
        EXPECT_EQ(strict, c.strict);
    }
}

// Entries of 2, 3 and 4 words move whole and equal positions keep their
// order; a long list agrees with a stable sort.
TEST_F(MvsTermsTest, PlaceListsAreOrderedStably) {
    struct Case {
        uint32_t number;
        uint32_t extra;
        std::vector<uint64_t> entries;
        std::vector<uint64_t> sorted;
    };
    // The first word of an entry is its position and the sort key. In the first row the pairs 30
    // 31, 10 11, 20 21 and 10 12 become 10 11, 10 12, 20 21 and 30 31: the two entries at 10 keep
    // their order. Rows two and three hold the same words with the third word declared in
    // different ways, and must come out alike.
    const Case cases[] = {
        {0, 0, {30, 31, 10, 11, 20, 21, 10, 12}, {10, 11, 10, 12, 20, 21, 30, 31}},
        {1, 0, {9, 1, 2, 5, 1, 3, 9, 2, 4, 5, 2, 5}, {5, 1, 3, 5, 2, 5, 9, 1, 2, 9, 2, 4}},
        {0, 1, {9, 1, 2, 5, 1, 3, 9, 2, 4, 5, 2, 5}, {5, 1, 3, 5, 2, 5, 9, 1, 2, 9, 2, 4}},
        {1, 1, {7, 1, 2, 3, 7, 4, 5, 6, 1, 7, 8, 9}, {1, 7, 8, 9, 7, 1, 2, 3, 7, 4, 5, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entries.size());
        std::vector<uint64_t> entries = c.entries;
        // An entry has two fixed words plus the declared ones. This gives 8 / 2 = 4, 12 / 3 = 4
        // and 12 / 4 = 3 entries for the widths tested.
        const uint32_t words = 2 + c.number + c.extra;
        // The list points into entries, so the search orders the caller's own buffer in place, and
        // that buffer is compared afterwards.
        MVSPlaceList list{entries.data(), entries.size() / words, c.number, c.extra, 3, 0};
        MVSPlaceList *lists[] = {&list};
        // The lists hang on the pre-expanded term; its text is empty because it is not looked up.
        std::vector<MVSTerm> terms = {Term("A"), Term("", KT_MVS_TERM_PRE_EXPANDED)};
        terms[1].dwListCount = 1;
        terms[1].pptLists = lists;
        ASSERT_EQ(Search(&IsFormat1, terms, 0), KT_OK);
        EXPECT_EQ(entries, c.sorted);
    }

    // A fixed seed, so each run sorts the same data. 1000 entries share at most 200 positions, so
    // equal keys are certain, and the second word numbers the entries so that a swap among equals
    // is noticed.
    std::mt19937 random(7);
    std::vector<uint64_t> entries;
    for (uint64_t i = 0; i < 1000; ++i) {
        entries.push_back(random() % 200);
        entries.push_back(i);
        entries.push_back(i * 3);
    }
    // Sorts entry numbers and leaves the entries alone, since the search has yet to receive them
    // in their original order.
    std::vector<uint32_t> order(1000);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return entries[a * 3] < entries[b * 3]; });
    std::vector<uint64_t> expected;
    // Has to be built before the search, which reorders entries in place.
    for (uint32_t i : order) expected.insert(expected.end(), entries.begin() + i * 3, entries.begin() + i * 3 + 3);
    MVSPlaceList list{entries.data(), 1000, 1, 0, 3, 0};
    // A null list in front of the real one: it must be skipped without ending the walk over the
    // lists.
    MVSPlaceList *lists[] = {nullptr, &list};
    // The only term is pre-expanded, so there is nothing to look up; the search still has to order
    // its lists and return KT_OK.
    std::vector<MVSTerm> terms = {Term("", KT_MVS_TERM_PRE_EXPANDED)};
    terms[0].dwListCount = 2;
    terms[0].pptLists = lists;
    ASSERT_EQ(Search(&IsFormat1, terms, 0), KT_OK);
    EXPECT_EQ(entries, expected);
}

}  // namespace
