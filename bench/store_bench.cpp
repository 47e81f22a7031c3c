// The address data store over a synthetic national data set built with the
// fixture writers (3,000 places, 50,000 streets, 40 premises per street):
// positions decoded per second walking the whole tree, random LLD builds per
// second, the memory of a first and a further instance of one data set, and
// the same point lookups in an indexed SQLite table as a yardstick. The
// yardstick reads the table as an embedded store at its best: exclusive
// locking (no file-lock calls per statement), a page cache that holds the
// whole database (read once before timing) and one prepared statement. The
// walk and the LLD builds report the heap allocations of their timed loops
// (every block of the kernel's allocator included) per position or build.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#ifdef KT_BENCH_SQLITE
#include <sqlite3.h>
#endif

#include "bench_alloc_count.h"
#include "datastore/store_instance.h"
#include "kt_general.h"
#include "kt_store.h"
#include "support/writers/dictionary_writer.h"
#include "support/writers/tree_writer.h"

namespace {

constexpr int kPlaces = 3000;
constexpr int kStreets = 50000;
constexpr int kPremisesPerStreet = 40;

const char *const kStreetWords[] = {"HIGH", "CHURCH", "MILL", "STATION", "PARK", "VICTORIA", "GREEN", "MANOR",
                                    "KINGS", "QUEENS", "NEW", "SCHOOL", "GEORGE", "YORK", "ALBERT", "WEST",
                                    "EAST", "NORTH", "SOUTH", "BRIDGE", "CASTLE", "MARKET", "ELM", "OAK"};
const char *const kStreetKinds[] = {"STREET", "ROAD", "LANE", "AVENUE", "CLOSE", "DRIVE", "WAY", "GARDENS"};

struct Record {
    uint64_t position;
    std::string place;
    std::string street;
    std::string premise;
};

// The data set on disk for the whole program, with the records that the
// point lookups draw from.
struct DataSet {
    DataSet() {
        const StatusCode status = KTBeginLibrary("ktbench", "1.00", ":1 :1.0",
                                                 KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_LOG_FILE, nullptr, nullptr);
        ok = status == KT_OK;
        if (!ok) std::fprintf(stderr, "library start: %d\n", status);
        char pattern[] = "/tmp/ktstorebenchXXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            ok = false;
            return;
        }
        dir = std::string(pattern) + "/";
        Build();
    }
    ~DataSet() {
        std::remove((dir + "gbr.dts").c_str());
        std::remove((dir + "gbr.tpx").c_str());
        rmdir(dir.c_str());
        while (gwLibCount > 0) KTEndLibrary(0);
    }

    void Build() {
        kt::test::DictionaryWriter dict;
        kt::test::TreeWriter tree(dict);
        std::vector<kt::test::TreeWriter::Node> premises;
        std::vector<std::pair<std::string, std::string>> names;
        premises.reserve(static_cast<size_t>(kStreets) * kPremisesPerStreet);
        std::vector<kt::test::TreeWriter::Node> places;
        for (int p = 0; p < kPlaces; ++p) {
            places.push_back(tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"TOWN" + std::to_string(p)}));
        }
        std::vector<std::string> numbers;
        for (int n = 1; n <= kPremisesPerStreet; ++n) numbers.push_back(std::to_string(n));
        for (int s = 0; s < kStreets; ++s) {
            const std::string first = kStreetWords[s % 24];
            const std::string kind = kStreetKinds[(s / 24) % 8];
            const int place = s % kPlaces;
            auto street = places[place].Child(KT_OBJ_STREET).Tag(0, {first, kind});
            for (int n = 0; n < kPremisesPerStreet; ++n) {
                premises.push_back(street.Child(KT_OBJ_PREMISE).Tag(0, {numbers[n]}));
                names.emplace_back("TOWN" + std::to_string(place), first + " " + kind);
            }
        }
        const std::vector<uint8_t> treeBytes = tree.Build();
        const std::vector<uint8_t> dictBytes = dict.Build();
        ok = ok && Write(dir + "gbr.dts", treeBytes) && Write(dir + "gbr.tpx", dictBytes);
        if (!ok) std::fprintf(stderr, "data set files not written in %s\n", dir.c_str());
        records.reserve(premises.size());
        for (size_t i = 0; i < premises.size(); ++i) {
            records.push_back(Record{premises[i].Position(), names[i].first, names[i].second,
                                     numbers[i % kPremisesPerStreet]});
        }
        treeSize = treeBytes.size();
    }

    static bool Write(const std::string &path, const std::vector<uint8_t> &bytes) {
        FILE *file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return false;
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        return std::fclose(file) == 0 && written;
    }

    bool ok = false;
    std::string dir;
    std::vector<Record> records;
    uint64_t treeSize = 0;
};

DataSet &Data() {
    static DataSet data;
    return data;
}

// The positions that the point lookups visit, drawn at random once for the
// store and the yardstick alike. Reading them from this compact array keeps
// the record list's cache misses out of the timed loops of both.
constexpr size_t kLookupCount = 1u << 20;

const std::vector<uint64_t> &LookupPositions() {
    static const std::vector<uint64_t> positions = [] {
        std::vector<uint64_t> drawn;
        if (Data().records.empty()) return drawn;
        std::mt19937_64 random(7);
        std::uniform_int_distribution<size_t> pick(0, Data().records.size() - 1);
        drawn.reserve(kLookupCount);
        for (size_t i = 0; i < kLookupCount; ++i) drawn.push_back(Data().records[pick(random)].position);
        return drawn;
    }();
    return positions;
}

LL2Request Request(uint32_t code, void *instance) {
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwVersion = 5;
    request.dwFunction = code;
    request.pvInstance = instance;
    return request;
}

kt::store::StoreInstance *Open(bool wholeTree, uint32_t cacheDepth) {
    kt::store::StoreInstance *instance = nullptr;
    LL2Request open = Request(KT_LL2_OPEN, &instance);
    KT_LL2_SLOT(&open, 6) = reinterpret_cast<uint64_t>("gbr");
    KT_LL2_SLOT(&open, 7) = reinterpret_cast<uint64_t>(Data().dir.c_str());
    KT_LL2_SLOT(&open, 11) = 2;  // the dictionary whole in memory
    KT_LL2_SLOT(&open, 12) = (wholeTree ? 1u : 0u) | (static_cast<uint64_t>(cacheDepth) << 32);
    KTLL2Access(&open);
    return open.iStatus == KT_OK ? instance : nullptr;
}

void Close(kt::store::StoreInstance *instance) {
    LL2Request close = Request(KT_LL2_CLOSE, &instance);
    KTLL2Access(&close);
}

int64_t Move(kt::store::StoreInstance *instance, uint32_t code) {
    LL2Request move = Request(code, instance);
    KTLL2Access(&move);
    return move.iStatus;
}

// Depth first over the whole tree with the moves of codes 5, 3 and 4.
void WalkTree(benchmark::State &state) {
    if (!Data().ok) return state.SkipWithError("data set not built");
    kt::store::StoreInstance *instance = Open(state.range(0) != 0, 3);
    if (instance == nullptr) return state.SkipWithError("open failed");
    uint64_t positions = 0;
    const kt::bench::AllocationCounter allocations;
    for (auto _ : state) {
        LL2Request root = Request(KT_LL2_POSITION, instance);
        KTLL2Access(&root);
        for (;;) {
            if (Move(instance, KT_LL2_CHILD) == KT_OK) {
                ++positions;
                continue;
            }
            bool done = false;
            while (Move(instance, KT_LL2_NEXT) != KT_OK) {
                if (Move(instance, KT_LL2_PARENT) != KT_OK) {
                    done = true;
                    break;
                }
            }
            if (done) break;
            ++positions;
        }
    }
    const kt::bench::AllocationsMade made = allocations.Made();
    state.SetItemsProcessed(static_cast<int64_t>(positions));
    state.counters["allocs"] = static_cast<double>(made.Total());
    state.counters["allocs_per_position"] = positions != 0 ? static_cast<double>(made.Total()) / positions : 0;
    state.counters["tree_bytes"] = static_cast<double>(Data().treeSize);
    Close(instance);
}
BENCHMARK(WalkTree)->Arg(1)->Arg(0)->ArgName("whole_tree")->Unit(benchmark::kMillisecond)->Iterations(2);

// Positioning at a random premise and building its LLD (codes 6 and 2).
void RandomLLD(benchmark::State &state) {
    if (!Data().ok) return state.SkipWithError("data set not built");
    kt::store::StoreInstance *instance = Open(state.range(0) != 0, 3);
    if (instance == nullptr) return state.SkipWithError("open failed");
    const std::vector<uint64_t> &positions = LookupPositions();
    size_t next = 0;
    // Warm-up: the instance's kept blocks fill during the first builds.
    for (int i = 0; i < 64; ++i) {
        LL2Request position = Request(KT_LL2_POSITION, instance);
        KT_LL2_SLOT(&position, 5) = positions[next++ & (kLookupCount - 1)];
        KTLL2Access(&position);
        LL2Request lld = Request(KT_LL2_GET_LLD, instance);
        KTLL2Access(&lld);
    }
    const kt::bench::AllocationCounter allocations;
    for (auto _ : state) {
        LL2Request position = Request(KT_LL2_POSITION, instance);
        KT_LL2_SLOT(&position, 5) = positions[next++ & (kLookupCount - 1)];
        KTLL2Access(&position);
        LL2Request lld = Request(KT_LL2_GET_LLD, instance);
        KTLL2Access(&lld);
        benchmark::DoNotOptimize(KT_LL2_SLOT(&lld, 5));
        if (lld.iStatus != KT_OK) return state.SkipWithError("LLD failed");
    }
    const kt::bench::AllocationsMade made = allocations.Made();
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs_per_build"] =
        state.iterations() != 0 ? static_cast<double>(made.Total()) / static_cast<double>(state.iterations()) : 0;
    Close(instance);
}
BENCHMARK(RandomLLD)->Arg(1)->Arg(0)->ArgName("whole_tree");

// Heap bytes that opening one more instance of the data set takes.
void InstanceMemory(benchmark::State &state) {
    if (!Data().ok) return state.SkipWithError("data set not built");
    const bool wholeTree = state.range(0) != 0;
    double first = 0;
    double further = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        kt::store::StoreInstance *one = Open(wholeTree, 3);
        const size_t afterFirst = mallinfo2().uordblks;
        kt::store::StoreInstance *two = Open(wholeTree, 3);
        const size_t afterSecond = mallinfo2().uordblks;
        if (one == nullptr || two == nullptr) return state.SkipWithError("open failed");
        first = static_cast<double>(afterFirst - before);
        further = static_cast<double>(afterSecond - afterFirst);
        Close(two);
        Close(one);
    }
    state.counters["first_instance_bytes"] = first;
    state.counters["further_instance_bytes"] = further;
}
BENCHMARK(InstanceMemory)->Arg(1)->Arg(0)->ArgName("whole_tree")->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef KT_BENCH_SQLITE
// The same records in an indexed SQLite table: one point lookup by data
// position with its place, street and premise per iteration. Argument 1 is
// the yardstick (exclusive locking, the whole database in the page cache);
// argument 0 the default connection, which takes and drops the file lock on
// every statement, for comparison with figures taken that way.
void SqliteLookup(benchmark::State &state) {
    if (!Data().ok) return state.SkipWithError("data set not built");
    sqlite3 *db = nullptr;
    if (sqlite3_open((Data().dir + "addresses.db").c_str(), &db) != SQLITE_OK) {
        return state.SkipWithError("sqlite open failed");
    }
    sqlite3_exec(db,
                 "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                 "CREATE TABLE address(pos INTEGER PRIMARY KEY, place TEXT, street TEXT, premise TEXT);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO address VALUES(?,?,?,?)", -1, &insert, nullptr);
    for (const Record &r : Data().records) {
        sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(r.position));
        sqlite3_bind_text(insert, 2, r.place.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, r.street.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, r.premise.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

    sqlite3_stmt *select = nullptr;
    if (state.range(0) != 0) {
        // Exclusive locking takes the lock with the first read and keeps it;
        // 1 GiB of page cache holds the database, which one full read loads.
        sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; PRAGMA cache_size=-1048576;", nullptr, nullptr, nullptr);
        sqlite3_stmt *load = nullptr;
        sqlite3_prepare_v2(db, "SELECT sum(length(place) + length(street) + length(premise)) FROM address", -1, &load,
                           nullptr);
        if (load == nullptr || sqlite3_step(load) != SQLITE_ROW) {
            sqlite3_finalize(load);
            sqlite3_close(db);
            return state.SkipWithError("sqlite warm-up failed");
        }
        sqlite3_finalize(load);
    }
    sqlite3_prepare_v2(db, "SELECT place, street, premise FROM address WHERE pos = ?", -1, &select, nullptr);
    const std::vector<uint64_t> &positions = LookupPositions();
    size_t next = 0;
    for (auto _ : state) {
        sqlite3_bind_int64(select, 1, static_cast<sqlite3_int64>(positions[next++ & (kLookupCount - 1)]));
        if (sqlite3_step(select) != SQLITE_ROW) return state.SkipWithError("row missing");
        benchmark::DoNotOptimize(sqlite3_column_text(select, 0));
        benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
        benchmark::DoNotOptimize(sqlite3_column_text(select, 2));
        sqlite3_reset(select);
    }
    state.SetItemsProcessed(state.iterations());
    sqlite3_finalize(select);
    sqlite3_close(db);
    std::remove((Data().dir + "addresses.db").c_str());
}
BENCHMARK(SqliteLookup)->Arg(1)->Arg(0)->ArgName("exclusive_cached");
#endif

}  // namespace
