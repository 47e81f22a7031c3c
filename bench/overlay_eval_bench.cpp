// Overlay evaluations per second: a writer-built set of 100,000 data
// positions of the grid plugin (five bytes a position) and one of the
// generic plugin (a field program of a padded number, a number, a code
// text, a date and a time), each evaluated through KTWD2Api at positions
// chosen at random; and the record lookup alone in the grid set. As a
// yardstick, the same grid records as blobs in an indexed SQLite table, read
// by one point lookup per position. The records are those of
// overlay_bench_sets.h.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#if KT_BENCH_SQLITE
#include <sqlite3.h>
#endif

#include "bench_library.h"
#include "overlay_bench_sets.h"
#include "kt_dataset.h"
#include "kt_general.h"
#include "kt_overlay_reader.h"
#include "overlay/ovd_reader.h"
#include "support/writers/ovd_gen_block_writer.h"
#include "support/hosts/ovd_reader_calls.h"
#include "support/writers/ovd_writer.h"
#include "support/temp_dir.h"

namespace {

using kt::test::OvdCall;
using kt::test::OvdSlot;

constexpr size_t kProbeCount = 4096;
constexpr const char *kDate = "01/02/2024";

using kt::bench::BitString;
using kt::bench::BuildRecords;
using kt::bench::GridBits;
using kt::bench::kLength;
using kt::bench::kPositions;
using kt::bench::kStep;
using kt::bench::RecordBits;

std::string GenBits(uint64_t p) {
    kt::test::GenRecordWriter record;
    record.Number(p).Number(p % 977).Bits(p % 4, 2).Date(2000 + static_cast<uint32_t>(p % 25),
                                                         1 + static_cast<uint32_t>(p % 12),
                                                         1 + static_cast<uint32_t>(p % 28));
    record.Time(static_cast<uint32_t>(p % 24), static_cast<uint32_t>(p % 60), static_cast<uint32_t>(p % 60));
    return BitString(record.Bytes(), record.BitCount());
}

// A reader over a temporary directory holding one set, opened through the
// entry with the plugin its code chooses.
class OverlaySet {
public:
    OverlaySet(const std::string &code, RecordBits bits, std::vector<uint8_t> block = {}) {
        if (!kt::bench::BenchLibrary::Started() || !dir_.ok()) {
            failure_ = "the library did not start or no temporary directory";
            return;
        }
        kt::test::OvdWriter writer;
        writer.SetCode(code, "Benchmark set");
        writer.SetTables(kStep, kLength);
        if (!block.empty()) writer.SetPluginBlock(std::move(block));
        BuildRecords(writer, bits);
        if (writer.Write(dir_.Join("benchset.ovd"), kDate) != KT_OK) {
            failure_ = "the set file was not written";
            return;
        }
        dataSet_ = _DataSetCreate(0);
        if (OvdCall(KT_WD2_OPEN, &reader_,
                    {OvdSlot(dataSet_), OvdSlot(dir_.path().c_str()), OvdSlot("BENCH"), OvdSlot("044")}) != KT_OK) {
            failure_ = "the reader did not open";
            return;
        }
        OverlaySetDefinition *definition = nullptr;
        if (OvdCall(KT_WD2_OPEN_SET, reader_, {OvdSlot("benchset"), OvdSlot(&set_), OvdSlot(&definition)}) != KT_OK) {
            failure_ = "the set did not open";
            return;
        }
        // Every position must evaluate to one item.
        for (uint64_t p : {uint64_t{1}, kPositions / 2, kPositions}) {
            uint64_t count = 0;
            OverlayReaderResult *results = Evaluate(p, &count);
            if (count != 1 || results[0].iStatus != KT_OK || results[0].qwItemCount != 1) {
                failure_ = "a position did not evaluate to one item";
                return;
            }
        }
        ok_ = true;
    }
    ~OverlaySet() {
        if (reader_ != nullptr) OvdCall(KT_WD2_CLOSE, reader_, {});
        KTDataSetDelete(dataSet_);
    }
    OverlaySet(const OverlaySet &) = delete;
    OverlaySet &operator=(const OverlaySet &) = delete;

    bool ok() const { return ok_; }
    const char *failure() const { return failure_; }
    OverlayDataSet *set() const { return set_; }
    OverlayReaderResult *Evaluate(uint64_t position, uint64_t *count) {
        positions_[0] = position;
        OverlayReaderResult *results = nullptr;
        OvdCall(KT_WD2_EVALUATE, reader_,
                {OvdSlot(positions_), 0, 0, OvdSlot(count), OvdSlot(&results), 0xFFFFFFFF, 0, 0, 0});
        return results;
    }

private:
    kt::test::TempDir dir_;
    DataSetRecord *dataSet_ = nullptr;
    OverlayReader *reader_ = nullptr;
    OverlayDataSet *set_ = nullptr;
    uint64_t positions_[2] = {0, 0};
    bool ok_ = false;
    const char *failure_ = "";
};

std::vector<uint64_t> Probes() {
    std::mt19937_64 random(20240102);
    std::uniform_int_distribution<uint64_t> pick(1, kPositions);
    std::vector<uint64_t> probes(kProbeCount);
    for (uint64_t &p : probes) p = pick(random);
    return probes;
}

// Table 0 column 3 is the code text's column; the other columns fill the
// table up to it.
std::vector<uint8_t> GenBenchBlock() {
    const std::vector<std::string> letters = {"A", "B", "C", "D"};
    const kt::test::GenLangSpec lang{
        "ENG",
        "Benchmark set",
        {{"Table0",
          {{"C0", 10, letters}, {"C1", 10, letters}, {"C2", 10, letters}, {"C3", 10, {"North", "East", "South", "West"}}}},
         {"Table1", {{"C0", 10, {"X"}}}}}};
    const std::vector<uint8_t> program =
        kt::test::GenProgramWriter().Padded(0, 6).Number(0).CodeText(0, 3).Date(0, "dd/mm/yyyy").Time(1).End().Bytes();
    return kt::test::GenBlock(program, {lang});
}

void RunEvaluations(benchmark::State &state, OverlaySet &set) {
    if (!set.ok()) {
        state.SkipWithError(set.failure());
        return;
    }
    const std::vector<uint64_t> probes = Probes();
    size_t next = 0;
    uint64_t count = 0;
    for (auto _ : state) {
        OverlayReaderResult *results = set.Evaluate(probes[next], &count);
        benchmark::DoNotOptimize(results);
        next = (next + 1) % probes.size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_EvaluateGrid(benchmark::State &state) {
    static OverlaySet set("GRIDBENCH", &GridBits);
    RunEvaluations(state, set);
}
BENCHMARK(BM_EvaluateGrid);

void BM_EvaluateGen(benchmark::State &state) {
    static OverlaySet set("GEN-BENCH", &GenBits, GenBenchBlock());
    RunEvaluations(state, set);
}
BENCHMARK(BM_EvaluateGen);

// The reader's share: the record lookup of a position without a plugin.
void BM_LookupGrid(benchmark::State &state) {
    static OverlaySet set("GRIDBENCH", &GridBits);
    if (!set.ok()) {
        state.SkipWithError(set.failure());
        return;
    }
    const std::vector<uint64_t> probes = Probes();
    kt::overlay::OutputBits out;
    size_t next = 0;
    for (auto _ : state) {
        out.Clear();
        benchmark::DoNotOptimize(kt::overlay::LookupPosition(set.set(), probes[next], 0, out));
        next = (next + 1) % probes.size();
    }
    out.Free();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LookupGrid);

#if KT_BENCH_SQLITE
// Yardstick: the grid set's record bits, one row per position, fetched by
// primary key (the bit text stands for the bytes a file would hold).
void BM_YardstickSqliteGrid(benchmark::State &state) {
    kt::test::TempDir dir;
    sqlite3 *db = nullptr;
    if (!dir.ok() || sqlite3_open(dir.Join("grid.db").c_str(), &db) != SQLITE_OK) {
        state.SkipWithError("SQLite did not open");
        sqlite3_close(db);
        return;
    }
    sqlite3_exec(db, "CREATE TABLE grid(position INTEGER PRIMARY KEY, bits BLOB); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO grid VALUES(?, ?)", -1, &insert, nullptr);
    for (uint64_t p = 1; p <= kPositions; ++p) {
        const std::string bits = GridBits(p);
        sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(p));
        sqlite3_bind_blob(insert, 2, bits.data(), static_cast<int>(bits.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(db, "SELECT bits FROM grid WHERE position = ?", -1, &select, nullptr);
    const std::vector<uint64_t> probes = Probes();
    size_t next = 0;
    for (auto _ : state) {
        sqlite3_bind_int64(select, 1, static_cast<sqlite3_int64>(probes[next]));
        if (sqlite3_step(select) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_blob(select, 0));
        sqlite3_reset(select);
        next = (next + 1) % probes.size();
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_YardstickSqliteGrid);
#endif

}  // namespace
