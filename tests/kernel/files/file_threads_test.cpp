// The file layer under several threads: seek-then-read on one shared
// handle never mixes one thread's seek with another's read, and temporary
// files created at once all get numbers of their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kt_file.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/file_fixture.h"

namespace {

// Both tests start four threads that call the file layer at the same time. Each worker writes only
// to its own slot of a vector sized beforehand, so the slots need no lock. The main thread looks
// at them after joining every worker, which keeps the gtest checks out of the workers.
class FileThreads : public kt::test::FileTest {};

TEST_F(FileThreads, SeekReadOnASharedHandle) {
    // Each 8-byte record holds its own index.
    constexpr uint64_t kRecords = 512;
    std::string bytes;
    // Record i starts at offset i * 8 and holds i in the machine's own byte order, so record 3 is
    // at offset 24.
    for (uint64_t i = 0; i < kRecords; ++i) bytes.append(reinterpret_cast<const char *>(&i), sizeof i);
    tmp_.WriteFile("shared.dat", bytes);
    int handle = -1;
    ASSERT_EQ(KTFileOpenEx(nullptr, tmp_.path().c_str(), "shared.dat", nullptr, 0, &handle, nullptr), KT_OK);

    constexpr int kThreads = 4;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                // Thread 1 reads records 1, 5, 9 and so on up to 509. Neighbouring records belong
                // to different threads, so a read that used another thread's seek would return a
                // foreign index.
                for (uint64_t i = static_cast<uint64_t>(t); i < kRecords; i += kThreads) {
                    // All bits set is no record's index (the largest is 511), so a buffer left
                    // unwritten counts as a mismatch.
                    uint64_t value = ~uint64_t{0};
                    if (KTFileSeekRead(handle, i * 8, &value, 8) != KT_OK || value != i) ++mismatches[t];
                    if (KTFileSeekReadAvail(handle, i * 8, &value, 8) != 8 || value != i) ++mismatches[t];
                }
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    KTFileClose(handle);
    EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

TEST_F(FileThreads, TemporaryFilesGetNumbersOfTheirOwn) {
    SetField(gsTempDir, tmp_.path());
    constexpr int kThreads = 4;
    constexpr int kEach = 8;
    std::vector<std::vector<uint32_t>> numbers(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                int handle = -1;
                uint32_t number = 0;
                if (KTFileCreateTemp(nullptr, 0, &handle, &number) != KT_OK) ++failures[t];
                numbers[t].push_back(number);
                // Closing this way leaves the file on disk, so its name stays taken while the
                // other threads look for free numbers.
                KTFileClose(handle);
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    std::set<uint32_t> distinct;
    for (const auto &list : numbers) distinct.insert(list.begin(), list.end());
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    // A number handed out twice would collapse in the set and leave fewer than 4 * 8 = 32.
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(distinct.count(0u), 0u);
    // The handles are closed already, so -1 is passed and only the deletion by number remains.
    for (uint32_t number : distinct) EXPECT_EQ(KTFileCloseTemp(-1, number), KT_OK);
}

}  // namespace
