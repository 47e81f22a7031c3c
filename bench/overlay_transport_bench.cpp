// Overlay lookups per second through the client and the server glue (one
// message 1607 and its reply each): a grid set of 100,000 positions
// installed with its data set, served by a server in this process that
// answers in the caller's thread, and by one whose workers answer. As a
// yardstick, the same lookups through the reader alone (KTWD2Api code 5),
// the work the glue does for each message.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_library.h"
#include "kt_comms.h"
#include "kt_dataset.h"
#include "kt_general.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_house_glue.h"
#include "kt_overlay.h"
#include "kt_overlay_glue.h"
#include "kt_overlay_reader.h"
#include "overlay_bench_sets.h"
#include "support/writers/datafile_writer.h"
#include "support/hosts/house_requests.h"
#include "support/hosts/ovd_reader_calls.h"
#include "support/writers/ovd_writer.h"
#include "support/temp_dir.h"

namespace {

// Probes are drawn before timing starts, so random number generation stays out of the measured
// loops.
constexpr size_t kProbeCount = 4096;
constexpr const char *kDate = "01/02/2024";
constexpr const char *kSetCode = "GRIDBENCH";

// Only the address goes into the slot, so the object pointed to must outlive the call that reads
// it.
uint64_t Slot(const void *pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// The fixed seed gives the inline, worker and reader-only runs the same sequence of positions,
// which keeps their rates comparable. The range starts at 1 because BuildRecords leaves position 0
// empty; a position may be drawn more than once.
std::vector<uint64_t> Probes() {
    std::mt19937_64 random(20240103);
    std::uniform_int_distribution<uint64_t> pick(1, kt::bench::kPositions);
    std::vector<uint64_t> probes(kProbeCount);
    for (uint64_t &p : probes) p = pick(random);
    return probes;
}

// The field must hold at least 256 bytes. A path longer than 255 characters is cut there and still
// terminated.
void SetDir(char *field, const std::string &value) { std::snprintf(field, 256, "%s", value.c_str()); }

// The data set GBR with the grid set in a directory of its own, which is
// the program and data directory while the rig lives.
class InstalledGridSet {
public:
    // An early return leaves ok_ false and both saved paths empty, so the destructor then leaves
    // the global directories alone.
    InstalledGridSet() {
        if (!kt::bench::BenchLibrary::Started() || !dir_.ok()) return;
        // The current directories must be copied before SetDir overwrites them, since these copies
        // are what the destructor puts back.
        savedProg_ = gsProgDir;
        savedData_ = gsDataDir;
        SetDir(gsProgDir, dir_.path());
        SetDir(gsDataDir, dir_.path());
        dir_.WriteFile("ktxserve.ini", "[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n");
        // Only gbr.dts gets the OVFiles line; its value is the base name of the gridbench.ovd
        // written below. The .tpx and .mvx files carry just the section and the same date.
        const std::string block = std::string("[GBR]\nDate=") + kDate + "\nOVFiles=gridbench\n";
        bool ok = true;
        for (const char *name : {"gbr.dts", "gbr.tpx", "gbr.mvx"}) {
            const std::string text = std::string(name) == "gbr.dts" ? block : std::string("[GBR]\nDate=") + kDate + "\n";
            // Once one write fails, ok short-circuits the remaining ones, and the grid set below
            // is not written either.
            ok = ok && kt::test::WriteTailBlockFile(dir_.Join(name), "payload bytes", text) == KT_OK;
        }
        kt::test::OvdWriter writer;
        writer.SetCode(kSetCode, "Benchmark grid");
        writer.SetTables(kt::bench::kStep, kt::bench::kLength);
        kt::bench::BuildRecords(writer, &kt::bench::GridBits);
        ok_ = ok && writer.Write(dir_.Join("gridbench.ovd"), kDate) == KT_OK;
    }
    ~InstalledGridSet() {
        if (savedProg_.empty()) return;
        SetDir(gsProgDir, savedProg_);
        SetDir(gsDataDir, savedData_);
    }
    InstalledGridSet(const InstalledGridSet &) = delete;
    InstalledGridSet &operator=(const InstalledGridSet &) = delete;

    bool ok() const { return ok_; }
    const std::string &path() const { return dir_.path(); }

private:
    kt::test::TempDir dir_;
    std::string savedProg_;
    std::string savedData_;
    bool ok_ = false;
};

// A server with the housekeeping and Overlay glues, one connection with
// the data set selected, and an Overlay client with the grid set open.
class TransportRig {
public:
    // Start stores each handle in its member as it goes, so a start that fails halfway still
    // leaves the destructor what it needs to take down the pieces that did start.
    explicit TransportRig(bool serveInline) {
        failure_ = Start(serveInline);
        ok_ = failure_ == nullptr;
    }
    // Takes the pieces down in the reverse of the order Start brings them up: Overlay client,
    // housekeeping client, connection, server. A null member marks a piece that never started and
    // is skipped.
    ~TransportRig() {
        if (client_ != nullptr) {
            OverlayRequest shutdown = Overlay(KT_DCP_SHUTDOWN, client_);
            KTDCPApi(&shutdown);
        }
        if (house_ != nullptr) {
            HouseRequest destroy = kt::test::HouseRequestBlock(KT_HOUSE_DESTROY, 1, {}, house_);
            KTHouse(&destroy);
        }
        for (CommsConnection *handle : {connection_, server_}) {
            if (handle == nullptr) continue;
            CommsRequest close = Comms(KT_COMMS_CLOSE);
            close.aSlot[0] = Slot(handle);
            KTComms(&close);
        }
    }
    TransportRig(const TransportRig &) = delete;
    TransportRig &operator=(const TransportRig &) = delete;

    bool ok() const { return ok_; }
    const char *failure() const { return failure_; }

    // One lookup of the position: the grid set's item count.
    uint64_t Lookup(uint64_t position) {
        // Just the first element changes; the second stays 0, so the array holds one position
        // followed by a zero.
        positions_[0] = position;
        OverlayLookupEntry entry{};
        entry.pqwPositions = positions_;
        OverlayRequest lookup = Overlay(KT_DCP_LOOKUP, handle_);
        lookup.aSlot[0] = Slot(&entry);
        lookup.aSlot[3] = KT_DCP_NO_ITEM_LIMIT;
        lookup.aSlot[5] = 1;
        // A failed call and a result count other than 1 both give 0, so a caller cannot tell them
        // from a position without items.
        if (KTDCPApi(&lookup) != KT_OK || lookup.aSlot[1] != 1) return 0;
        return reinterpret_cast<const OverlayResult *>(lookup.aSlot[2])[0].qwItemCount;
    }

private:
    // Value-initialisation zeroes the slots, so callers fill in just those their function needs.
    static CommsRequest Comms(uint32_t function) {
        CommsRequest request{};
        request.qwSize = sizeof request;
        request.dwVersion = 4;
        request.dwFunction = function;
        return request;
    }
    static OverlayRequest Overlay(uint32_t function, void *handle) {
        OverlayRequest request{};
        request.qwSize = sizeof request;
        request.dwVersion = 1;
        request.dwFunction = function;
        request.pvHandle = handle;
        return request;
    }
    // Starts every piece; nullptr, or what failed.
    const char *Start(bool serveInline) {
        if (!installed_.ok()) return "the data set was not written";
        // The benchmark library may call a benchmark function several times while it settles the
        // iteration count, and each call builds a rig. The counter gives each its own address:
        // KTLOCAL:ovbench1, then KTLOCAL:ovbench2.
        static int serial = 0;
        const std::string address = "KTLOCAL:ovbench" + std::to_string(++serial);
        CommsRequest start = Comms(KT_COMMS_START_SERVER);
        start.aSlot[0] = Slot(&server_);
        start.aSlot[1] = Slot(address.c_str());
        // Two 32-bit values share each slot. Here the low half is 4 and the high half 16, giving
        // 0x0000001000000004; in the next slot the low half is 16 and the high half is 1 for
        // inline serving or 0 for workers.
        start.aSlot[2] = 4 | uint64_t{16} << 32;
        start.aSlot[3] = 16 | uint64_t{serveInline ? 1u : 0u} << 32;
        if (KTComms(&start) != KT_OK) return "the server did not start";
        // Both glues are attached before the connection is made, so they are in place when the
        // first client request is sent.
        if (KTHousekeepingServerGlue(server_) != KT_OK || KTOverlayServerGlue(server_) != KT_OK) {
            return "a glue did not start";
        }
        CommsRequest connect = Comms(KT_COMMS_CONNECT);
        connect.aSlot[0] = Slot(&connection_);
        connect.aSlot[1] = Slot(address.c_str());
        if (KTComms(&connect) != KT_OK) return "no connection";

        HouseRequest prepare = kt::test::HouseRequestBlock(KT_HOUSE_PREPARE_HOUSE, 1, {Slot(connection_)}, &house_);
        ClientDataSetInfo info{};
        // house_ is still null here because KTHouse has not yet run the prepare request, so the
        // instance is passed as nullptr and filled in once that call succeeds.
        HouseRequest select = kt::test::HouseRequestBlock(11, 1, {Slot("GBR"), 0, Slot(&info)}, nullptr);
        if (KTHouse(&prepare) != KT_OK) return "no housekeeping client";
        select.pvInstance = house_;
        if (KTHouse(&select) != KT_OK) return "the data set was not selected";

        // Startup takes the address of client_ so that it can be set; the later requests pass the
        // client or the handle itself.
        OverlayRequest startup = Overlay(KT_DCP_STARTUP, &client_);
        startup.aSlot[0] = Slot(connection_);
        if (KTDCPApi(&startup) != KT_OK) return "the Overlay client did not start";
        OverlayRequest create = Overlay(KT_DCP_CREATE, client_);
        create.aSlot[0] = Slot("GBR");
        create.aSlot[1] = Slot("044");
        if (KTDCPApi(&create) != KT_OK) return "no Overlay handle";
        handle_ = reinterpret_cast<OverlayHandle *>(create.aSlot[2]);
        OverlayRequest list = Overlay(KT_DCP_LIST, handle_);
        OverlayRequest open = Overlay(KT_DCP_OPEN_SET, handle_);
        open.aSlot[0] = Slot(kSetCode);
        // The list request runs before the open, and if it fails the open is not tried.
        if (KTDCPApi(&list) != KT_OK || KTDCPApi(&open) != KT_OK) return "the grid set did not open";
        // One untimed lookup exercises the whole path, so a broken rig is reported as a failure
        // instead of being timed.
        if (Lookup(1) != 1) return "a lookup did not give one item";
        return nullptr;
    }

    // Declared first, so it is built before Start runs and destroyed after the destructor body;
    // the files and global directories stay in place until the server is closed.
    InstalledGridSet installed_;
    CommsConnection *server_ = nullptr;
    CommsConnection *connection_ = nullptr;
    HouseInstance *house_ = nullptr;
    OverlayClient *client_ = nullptr;
    OverlayHandle *handle_ = nullptr;
    uint64_t positions_[2] = {0, 0};
    bool ok_ = false;
    const char *failure_ = nullptr;
};

// The rig is built and taken down outside the state loop, so neither is timed.
void RunLookups(benchmark::State &state, bool serveInline) {
    TransportRig rig(serveInline);
    if (!rig.ok()) {
        state.SkipWithError(rig.failure());
        return;
    }
    const std::vector<uint64_t> probes = Probes();
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.Lookup(probes[next]));
        // Wraps from 4095 back to 0, so any number of iterations can reuse the probes.
        next = (next + 1) % probes.size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_LookupInline(benchmark::State &state) { RunLookups(state, true); }
BENCHMARK(BM_LookupInline);

void BM_LookupByWorker(benchmark::State &state) { RunLookups(state, false); }
BENCHMARK(BM_LookupByWorker);

// Yardstick: the reader on the same file, without messages.
void BM_YardstickReaderOnly(benchmark::State &state) {
    InstalledGridSet installed;
    DataSetRecord *dataSet = _DataSetCreate(0);
    OverlayReader *reader = nullptr;
    OverlayDataSet *set = nullptr;
    OverlaySetDefinition *definition = nullptr;
    using kt::test::OvdCall;
    using kt::test::OvdSlot;
    // The order matters: a failed installation opens nothing, and the set is opened only with a
    // reader that opened.
    if (!installed.ok() ||
        OvdCall(KT_WD2_OPEN, &reader, {OvdSlot(dataSet), OvdSlot(installed.path().c_str()), OvdSlot("GBR"), 0}) !=
            KT_OK ||
        OvdCall(KT_WD2_OPEN_SET, reader, {OvdSlot("gridbench"), OvdSlot(&set), OvdSlot(&definition)}) != KT_OK) {
        // There is no return here, so a failure also reaches the clean-up below.
        state.SkipWithError("the reader did not open the grid set");
    } else {
        const std::vector<uint64_t> probes = Probes();
        uint64_t positions[2] = {0, 0};
        size_t next = 0;
        for (auto _ : state) {
            positions[0] = probes[next];
            uint64_t count = 0;
            OverlayReaderResult *results = nullptr;
            OvdCall(KT_WD2_EVALUATE, reader,
                    {OvdSlot(positions), 0, 0, OvdSlot(&count), OvdSlot(&results), 0xFFFFFFFF, 0, 0, 0});
            benchmark::DoNotOptimize(results);
            next = (next + 1) % probes.size();
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    }
    // The reader was opened with dataSet, so it is closed before dataSet is deleted; it stays null
    // if the open was never reached.
    if (reader != nullptr) OvdCall(KT_WD2_CLOSE, reader, {});
    KTDataSetDelete(dataSet);
}
BENCHMARK(BM_YardstickReaderOnly);

}  // namespace
