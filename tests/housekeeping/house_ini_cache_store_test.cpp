// The client ini cache driven directly, the way the housekeeping client
// drives it around a ReadIniEnv request: infos opened, their groups secured,
// replies stored or taken from the cache, infos closed; and the sweeps that
// every period-th close of an info holding a use runs.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "housekeeping/client/house_ini_cache_internal.h"
#include "kt_ini_cache.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"
#include "support/list_contents.h"
#include "support/temp_dir.h"

namespace kt::test {
namespace {

using kt::house::IniCacheGroupView;
using Sections = std::vector<std::pair<std::string, std::string>>;

// What a server holds for a group: its current key and environment.
struct FakeServer {
    uint64_t key = 0;
    Sections sections;
};

// The outcome of one simulated request.
struct Reply {
    StatusCode status = KT_OK;
    std::vector<uint64_t> carried;  // the keys the request listed
    bool keyOnly = false;           // the server answered with the key alone
    uint32_t found = 0;             // AddGetIniEnvCache's found flag
};

// Every section of an environment with its body (trailing line breaks
// removed, since the last section's body has none).
Sections Contents(IniEnv *env) {
    Sections out;
    char name[KT_INI_SECTION_SIZE];
    std::vector<std::string> names;
    for (int more = KTIniGetSectionEx(env, 1, name, sizeof name); more != 0;
         more = KTIniGetSectionEx(env, 0, name, sizeof name)) {
        names.emplace_back(name);
    }
    for (const std::string &section : names) {
        char *body = KTIniCopySectionEx(env, section.c_str());
        std::string text = body != nullptr ? body : "<missing>";
        KTFreeFixed(body);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        out.emplace_back(section, text);
    }
    return out;
}

// An info owned by a test, closed at the end of its scope.
class CacheInfo {
public:
    CacheInfo(uint32_t kind, const char *name) {
        ClientHouseInitServerCacheInfo(&info_, kind);
        if (kind == KT_INICACHE_DATA_SET) {
            std::strncpy(info_.sDataId, name, sizeof info_.sDataId);
        } else if (name != nullptr) {
            ClientHouseCreateServerCacheKey(&info_, name);
        }
    }
    // A never-opened info keeps its server address through a close.
    ~CacheInfo() {
        KTIniCacheClose(&info_);
        KTFreeFixed(info_.psServerAddress);
    }
    CacheInfo(const CacheInfo &) = delete;
    CacheInfo &operator=(const CacheInfo &) = delete;

    IniCacheInfo *operator->() { return &info_; }
    IniCacheInfo *get() { return &info_; }
    StatusCode Open(const char *file = nullptr) { return KTIniCacheOpen(&info_, file); }
    StatusCode Close() { return KTIniCacheClose(&info_); }
    Sections Contents() { return kt::test::Contents(&info_.tEnv); }
    bool HoldsUse() const { return (info_.qwState & KT_INICACHE_HOLDS_USE) != 0; }

    // What the client does for one request answered by the server: secure
    // the group, let the server compare the listed keys with its own, take
    // the reply (the whole environment, or the key alone) into the info,
    // hand it to the cache and release the group.
    Reply Request(const FakeServer &server) {
        Reply reply;
        reply.status = SecureAuxiliaryCacheList(&info_);
        if (reply.status != KT_OK) return reply;
        if (info_.hAuxKeys != nullptr) reply.carried = Records<uint64_t>(info_.hAuxKeys);
        for (uint64_t key : reply.carried) reply.keyOnly = reply.keyOnly || key == server.key;
        // The client's own test of a fresh environment.
        bool fresh = server.key == 0;
        if (!fresh && info_.hAuxKeys == nullptr) fresh = server.key != info_.qwCacheKey;
        if (!fresh && info_.hAuxKeys != nullptr) fresh = !reply.keyOnly;
        if (fresh && !reply.keyOnly) {
            for (const auto &[name, body] : server.sections) KTIniAddSectionEx(&info_.tEnv, name.c_str(), body.c_str());
        }
        if (server.key != 0) {
            info_.qwCacheKey = server.key;
            if (fresh) info_.qwState |= KT_INICACHE_FRESH;
            const StatusCode stored = AddGetIniEnvCache(&info_, &reply.found);
            if (stored != KT_OK) {
                if (!fresh) reply.status = stored;
                info_.qwState &= ~static_cast<uint64_t>(KT_INICACHE_HOLDS_USE | KT_INICACHE_FRESH);
                info_.qwCacheKey = 0;
            }
        }
        ReleaseAuxiliaryCacheList(&info_);
        return reply;
    }

private:
    IniCacheInfo info_;
};

std::optional<IniCacheGroupView> Group(uint32_t kind, const std::string &name) {
    IniCacheGroupView view;
    if (!kt::house::ReadCacheGroup(kind, kt::String(name), &view)) return std::nullopt;
    return view;
}

std::pair<uint32_t, uint32_t> Counters(uint32_t kind) {
    uint32_t countdown = 0;
    uint32_t period = 0;
    EXPECT_TRUE(kt::house::ReadCacheTableCounters(kind, &countdown, &period));
    return {countdown, period};
}

const FakeServer kGbrV1{0x1111, {{"Country", "Code=GBR\nName=United Kingdom"}, {"Fields", "Count=3"}}};
const FakeServer kGbrV2{0x0005, {{"Country", "Code=GBR\nName=Great Britain"}}};
const FakeServer kFra{0x2222, {{"Country", "Code=FRA"}}};

class IniCacheTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(ClientHouseCacheStartup(), KT_OK);
    }

    // Caches the server's environment for the data id through an info that
    // is closed again, so that the entry is left without uses.
    void CacheUnused(const char *dataId, const FakeServer &server) {
        CacheInfo info(KT_INICACHE_DATA_SET, dataId);
        ASSERT_EQ(info.Open(), KT_OK);
        ASSERT_EQ(info.Request(server).status, KT_OK);
        ASSERT_EQ(info.Close(), KT_OK);
    }
};

// ---- The info record ----------------------------------------------------------

using IniCacheInfoRecord = IniCacheTest;

TEST_F(IniCacheInfoRecord, InitialisedRecordIs256BytesClosedWithItsKind) {
    EXPECT_EQ(sizeof(IniCacheInfo), 256u);
    IniCacheInfo info;
    std::memset(&info, 0xA5, sizeof info);
    ClientHouseInitServerCacheInfo(&info, KT_INICACHE_SERVER);
    EXPECT_EQ(info.qwState, KT_INICACHE_CLOSED);
    EXPECT_EQ(info.dwKind, KT_INICACHE_SERVER);
    EXPECT_EQ(info.qwCacheKey, 0u);
    EXPECT_EQ(info.psServerAddress, nullptr);
    EXPECT_EQ(info.hAuxKeys, nullptr);
    EXPECT_EQ(info.tEnv.psText, nullptr);
}

TEST_F(IniCacheInfoRecord, ServerAddressIsCopiedAndReplaced) {
    CacheInfo info(KT_INICACHE_SERVER, "short");
    char address[] = "a.much.longer.host.name:7001";
    ASSERT_EQ(ClientHouseCreateServerCacheKey(info.get(), address), KT_OK);
    address[0] = 'X';
    EXPECT_STREQ(info->psServerAddress, "a.much.longer.host.name:7001");
    ASSERT_EQ(ClientHouseCreateServerCacheKey(info.get(), "b"), KT_OK);
    EXPECT_STREQ(info->psServerAddress, "b");
}

TEST_F(IniCacheInfoRecord, CloseOfANeverOpenedInfoChangesNothing) {
    CacheInfo info(KT_INICACHE_SERVER, "srv:1");
    IniCacheInfo before;
    std::memcpy(&before, info.get(), sizeof before);
    EXPECT_EQ(info.Close(), KT_OK);
    EXPECT_EQ(std::memcmp(&before, info.get(), sizeof before), 0);
    EXPECT_STREQ(info->psServerAddress, "srv:1");
}

TEST_F(IniCacheInfoRecord, OpenWithAFileReadsItAndLeavesTheCacheAlone) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string file = dir.WriteFile("capture.ini", "[Server]\nPort=7001\n");
    CacheInfo info(KT_INICACHE_SERVER, "srv:1");
    ASSERT_EQ(info.Open(file.c_str()), KT_OK);
    EXPECT_EQ(info->qwState, KT_INICACHE_OPEN);
    EXPECT_EQ(KTIniGetLongEx(&info->tEnv, "Server", "Port", 0), 7001);
    EXPECT_EQ(kt::house::CountCacheGroups(KT_INICACHE_SERVER), 0u);
    EXPECT_EQ(info.Close(), KT_OK);
    EXPECT_EQ(info->qwState, KT_INICACHE_CLOSED);
    EXPECT_EQ(info->tEnv.psText, nullptr);
    EXPECT_EQ(info->psServerAddress, nullptr);
    EXPECT_EQ(kt::house::CountCacheGroups(KT_INICACHE_SERVER), 0u);
}

TEST_F(IniCacheInfoRecord, OpenOfAServerInfoMakesTheGroupOfItsAddress) {
    CacheInfo server(KT_INICACHE_SERVER, "srv:1");
    ASSERT_EQ(server.Open(), KT_OK);
    const auto group = Group(KT_INICACHE_SERVER, "srv:1");
    ASSERT_TRUE(group.has_value());
    EXPECT_TRUE(group->keys.empty());
    EXPECT_EQ(group->users, 0u);
    // A data set's info makes no group before a reply gives it a key.
    CacheInfo dataSet(KT_INICACHE_DATA_SET, "GBR");
    ASSERT_EQ(dataSet.Open(), KT_OK);
    EXPECT_EQ(kt::house::CountCacheGroups(KT_INICACHE_DATA_SET), 0u);
    EXPECT_EQ(kt::house::CountCacheGroups(KT_INICACHE_SERVER), 1u);
}

// ---- Storing and taking environments ---------------------------------------------

using IniCacheStore = IniCacheTest;

TEST_F(IniCacheStore, SecondInfoOfADataIdCarriesTheKeyAndGetsTheSameSections) {
    CacheInfo first(KT_INICACHE_DATA_SET, "GBR");
    ASSERT_EQ(first.Open(), KT_OK);
    const Reply one = first.Request(kGbrV1);
    ASSERT_EQ(one.status, KT_OK);
    EXPECT_TRUE(one.carried.empty());
    EXPECT_EQ(one.found, 0u);
    EXPECT_EQ(first->qwState, KT_INICACHE_OPEN | KT_INICACHE_HOLDS_USE);
    EXPECT_EQ(first->qwCacheKey, kGbrV1.key);

    CacheInfo second(KT_INICACHE_DATA_SET, "GBR");
    ASSERT_EQ(second.Open(), KT_OK);
    const Reply two = second.Request(kGbrV1);
    ASSERT_EQ(two.status, KT_OK);
    EXPECT_EQ(two.carried, std::vector<uint64_t>{kGbrV1.key});
    EXPECT_TRUE(two.keyOnly);
    EXPECT_EQ(two.found, 1u);
    EXPECT_TRUE(second.HoldsUse());
    EXPECT_EQ(second.Contents(), kGbrV1.sections);
    EXPECT_EQ(first.Contents(), kGbrV1.sections);
    EXPECT_EQ(Group(KT_INICACHE_DATA_SET, "GBR")->uses, std::vector<uint64_t>{2});

    ASSERT_EQ(first.Close(), KT_OK);
    ASSERT_EQ(second.Close(), KT_OK);
    const auto group = Group(KT_INICACHE_DATA_SET, "GBR");
    ASSERT_TRUE(group.has_value());
    EXPECT_EQ(group->keys, std::vector<uint64_t>{kGbrV1.key});
    EXPECT_EQ(group->uses, std::vector<uint64_t>{0});
    EXPECT_EQ(group->users, 0u);
}

TEST_F(IniCacheStore, DataIdFillingAllEightCharactersNamesItsGroup) {
    CacheUnused("ABCDEFGH", kFra);
    EXPECT_TRUE(Group(KT_INICACHE_DATA_SET, "ABCDEFGH").has_value());
    CacheInfo again(KT_INICACHE_DATA_SET, "ABCDEFGH");
    ASSERT_EQ(again.Open(), KT_OK);
    EXPECT_EQ(again.Request(kFra).found, 1u);
}

TEST_F(IniCacheStore, ChangedKeyKeepsBothEntriesUntilASweepEvictsTheUnusedOne) {
    CacheUnused("GBR", kGbrV1);
    CacheInfo info(KT_INICACHE_DATA_SET, "GBR");
    ASSERT_EQ(info.Open(), KT_OK);
    const Reply reply = info.Request(kGbrV2);
    ASSERT_EQ(reply.status, KT_OK);
    EXPECT_EQ(reply.carried, std::vector<uint64_t>{kGbrV1.key});
    EXPECT_FALSE(reply.keyOnly);
    EXPECT_EQ(info.Contents(), kGbrV2.sections);
    // Sorted by key: 0x5 before 0x1111.
    EXPECT_EQ(Group(KT_INICACHE_DATA_SET, "GBR")->keys, (std::vector<uint64_t>{kGbrV2.key, kGbrV1.key}));

    ASSERT_TRUE(kt::house::SetCacheTableCounters(KT_INICACHE_DATA_SET, 1, 256));
    ASSERT_EQ(info.Close(), KT_OK);
    const auto group = Group(KT_INICACHE_DATA_SET, "GBR");
    ASSERT_TRUE(group.has_value());
    EXPECT_EQ(group->keys, std::vector<uint64_t>{kGbrV2.key});
    EXPECT_EQ(group->uses, std::vector<uint64_t>{0});
}

TEST_F(IniCacheStore, AuxiliaryKeysComeBackInAscendingUnsignedOrder) {
    const std::vector<uint64_t> keys = {7, 0x8000000000000001ull, 3, 100};
    for (uint64_t key : keys) CacheUnused("DEU", FakeServer{key, {{"S", "k=1"}}});
    CacheInfo info(KT_INICACHE_DATA_SET, "DEU");
    ASSERT_EQ(info.Open(), KT_OK);
    ASSERT_EQ(SecureAuxiliaryCacheList(info.get()), KT_OK);
    EXPECT_EQ(Records<uint64_t>(info->hAuxKeys), (std::vector<uint64_t>{3, 7, 100, 0x8000000000000001ull}));
    EXPECT_EQ(Group(KT_INICACHE_DATA_SET, "DEU")->users, 1u);
    ASSERT_EQ(ReleaseAuxiliaryCacheList(info.get()), KT_OK);
    EXPECT_EQ(info->hAuxKeys, nullptr);
    EXPECT_EQ(Group(KT_INICACHE_DATA_SET, "DEU")->users, 0u);
}

TEST_F(IniCacheStore, InfoWithoutAGroupIsSecuredWithoutAList) {
    CacheInfo info(KT_INICACHE_DATA_SET, "ITA");
    ASSERT_EQ(info.Open(), KT_OK);
    EXPECT_EQ(SecureAuxiliaryCacheList(info.get()), KT_OK);
    EXPECT_EQ(info->hAuxKeys, nullptr);
    EXPECT_EQ(ReleaseAuxiliaryCacheList(info.get()), KT_OK);
}

TEST_F(IniCacheStore, FreshEnvironmentUnderACachedKeyTakesAUseOfTheEntry) {
    // The second request listed no keys: its reply is fresh although the
    // first one cached the same key in the meantime.
    CacheInfo first(KT_INICACHE_DATA_SET, "GBR");
    CacheInfo second(KT_INICACHE_DATA_SET, "GBR");
    ASSERT_EQ(first.Open(), KT_OK);
    ASSERT_EQ(second.Open(), KT_OK);
    ASSERT_EQ(first.Request(kGbrV1).status, KT_OK);
    for (const auto &[name, body] : kGbrV1.sections) KTIniAddSectionEx(&second->tEnv, name.c_str(), body.c_str());
    second->qwCacheKey = kGbrV1.key;
    second->qwState |= KT_INICACHE_FRESH;
    uint32_t found = 0;
    ASSERT_EQ(AddGetIniEnvCache(second.get(), &found), KT_OK);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(second->qwState, KT_INICACHE_OPEN | KT_INICACHE_HOLDS_USE);
    EXPECT_EQ(Group(KT_INICACHE_DATA_SET, "GBR")->uses, std::vector<uint64_t>{2});
    // The fresh copy replaced the cached environment: a later info that
    // receives the key alone gets every section once, not twice.
    CacheInfo third(KT_INICACHE_DATA_SET, "GBR");
    ASSERT_EQ(third.Open(), KT_OK);
    const Reply reply = third.Request(kGbrV1);
    EXPECT_TRUE(reply.keyOnly);
    EXPECT_EQ(third.Contents(), kGbrV1.sections);
    ASSERT_EQ(third.Close(), KT_OK);
    ASSERT_EQ(second.Close(), KT_OK);
    ASSERT_EQ(first.Close(), KT_OK);
    EXPECT_EQ(Group(KT_INICACHE_DATA_SET, "GBR")->uses, std::vector<uint64_t>{0});
}

TEST_F(IniCacheStore, FailedCopyIntoTheInfoGivesTheUseBack) {
    CacheInfo holder(KT_INICACHE_DATA_SET, "GBR");
    ASSERT_EQ(holder.Open(), KT_OK);
    ASSERT_EQ(holder.Request(kGbrV1).status, KT_OK);
    CacheInfo info(KT_INICACHE_DATA_SET, "GBR");
    ASSERT_EQ(info.Open(), KT_OK);
    KTIniCloseEx(&info->tEnv);  // no text: no section can be added to it
    info->qwCacheKey = kGbrV1.key;
    uint32_t found = 0;
    EXPECT_NE(AddGetIniEnvCache(info.get(), &found), KT_OK);
    EXPECT_FALSE(info.HoldsUse());
    EXPECT_EQ(Group(KT_INICACHE_DATA_SET, "GBR")->uses, std::vector<uint64_t>{1});
    ASSERT_EQ(holder.Close(), KT_OK);
    EXPECT_EQ(Group(KT_INICACHE_DATA_SET, "GBR")->uses, std::vector<uint64_t>{0});
}

TEST_F(IniCacheStore, ServerInfosShareTheirAddressGroup) {
    const FakeServer config{0x77, {{"Capture", "Timeout=30"}}};
    CacheInfo first(KT_INICACHE_SERVER, "srv:1");
    ASSERT_EQ(first.Open(), KT_OK);
    ASSERT_EQ(first.Request(config).status, KT_OK);
    CacheInfo second(KT_INICACHE_SERVER, "srv:1");
    ASSERT_EQ(second.Open(), KT_OK);
    const Reply reply = second.Request(config);
    EXPECT_TRUE(reply.keyOnly);
    EXPECT_EQ(second.Contents(), config.sections);
    // Another address is another group.
    CacheInfo other(KT_INICACHE_SERVER, "srv:2");
    ASSERT_EQ(other.Open(), KT_OK);
    EXPECT_TRUE(other.Request(config).carried.empty());
    EXPECT_EQ(kt::house::CountCacheGroups(KT_INICACHE_SERVER), 2u);
}

// ---- Sweeps ---------------------------------------------------------------------

using IniCacheSweep = IniCacheTest;

TEST_F(IniCacheSweep, The256thCloseHoldingAUseSweepsAndANoEvictionSweepDoublesThePeriod) {
    CacheInfo anchor(KT_INICACHE_DATA_SET, "GBR");
    ASSERT_EQ(anchor.Open(), KT_OK);
    ASSERT_EQ(anchor.Request(kGbrV1).status, KT_OK);
    EXPECT_EQ(Counters(KT_INICACHE_DATA_SET), std::make_pair(256u, 256u));
    for (int i = 1; i < 256; ++i) {
        CacheInfo info(KT_INICACHE_DATA_SET, "GBR");
        ASSERT_EQ(info.Open(), KT_OK);
        ASSERT_EQ(info.Request(kGbrV1).found, 1u);
        ASSERT_EQ(info.Close(), KT_OK);
    }
    // Closes without a use do not count, nor do closes in the other table.
    CacheInfo plain(KT_INICACHE_DATA_SET, "GBR");
    ASSERT_EQ(plain.Open(), KT_OK);
    ASSERT_EQ(plain.Close(), KT_OK);
    CacheInfo server(KT_INICACHE_SERVER, "srv:1");
    ASSERT_EQ(server.Open(), KT_OK);
    ASSERT_EQ(server.Request(kFra).status, KT_OK);
    ASSERT_EQ(server.Close(), KT_OK);
    EXPECT_EQ(Counters(KT_INICACHE_DATA_SET), std::make_pair(1u, 256u));
    EXPECT_EQ(Counters(KT_INICACHE_SERVER), std::make_pair(255u, 256u));

    ASSERT_EQ(anchor.Close(), KT_OK);
    EXPECT_EQ(Counters(KT_INICACHE_DATA_SET), std::make_pair(512u, 512u));
    // The closing info's own entry had its use and stayed.
    EXPECT_EQ(Group(KT_INICACHE_DATA_SET, "GBR")->keys, std::vector<uint64_t>{kGbrV1.key});
}

// A sweep run by the close of an info that holds a use, from a given
// period, with or without an unused entry to evict.
struct PeriodCase {
    uint32_t period;
    bool withUnused;
    uint32_t expected;
};

class IniCacheSweepPeriod : public IniCacheTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(IniCacheSweepPeriod, SweepAdaptsThePeriod) {
    const PeriodCase &c = GetParam();
    if (c.withUnused) CacheUnused("FRA", kFra);
    CacheInfo info(KT_INICACHE_DATA_SET, "GBR");
    ASSERT_EQ(info.Open(), KT_OK);
    ASSERT_EQ(info.Request(kGbrV1).status, KT_OK);
    ASSERT_TRUE(kt::house::SetCacheTableCounters(KT_INICACHE_DATA_SET, 1, c.period));
    ASSERT_EQ(info.Close(), KT_OK);
    EXPECT_EQ(Counters(KT_INICACHE_DATA_SET), std::make_pair(c.expected, c.expected));
    // The unused entry went, and its group with it.
    EXPECT_EQ(Group(KT_INICACHE_DATA_SET, "FRA").has_value(), false);
    EXPECT_TRUE(Group(KT_INICACHE_DATA_SET, "GBR").has_value());
}

INSTANTIATE_TEST_SUITE_P(Periods, IniCacheSweepPeriod,
                         ::testing::Values(PeriodCase{256, false, 512}, PeriodCase{7936, false, 8192},
                                           PeriodCase{8000, false, 8000}, PeriodCase{8192, false, 8192},
                                           PeriodCase{512, true, 256}, PeriodCase{8192, true, 4096},
                                           PeriodCase{768, true, 256}, PeriodCase{256, true, 256},
                                           PeriodCase{1280, true, 512}));

TEST_F(IniCacheSweep, GroupWithARequestInFlightIsLeftUntilALaterSweep) {
    CacheInfo first(KT_INICACHE_DATA_SET, "GBR");
    ASSERT_EQ(first.Open(), KT_OK);
    ASSERT_EQ(first.Request(kGbrV1).status, KT_OK);

    // A second request of the group is in flight while the first info closes
    // with a sweep due: the sweep leaves the group, the use is given back.
    CacheInfo second(KT_INICACHE_DATA_SET, "GBR");
    ASSERT_EQ(second.Open(), KT_OK);
    ASSERT_EQ(SecureAuxiliaryCacheList(second.get()), KT_OK);
    ASSERT_TRUE(kt::house::SetCacheTableCounters(KT_INICACHE_DATA_SET, 1, 256));
    ASSERT_EQ(first.Close(), KT_OK);
    auto group = Group(KT_INICACHE_DATA_SET, "GBR");
    ASSERT_TRUE(group.has_value());
    EXPECT_EQ(group->keys, std::vector<uint64_t>{kGbrV1.key});
    EXPECT_EQ(group->uses, std::vector<uint64_t>{0});
    EXPECT_EQ(group->users, 1u);
    ASSERT_EQ(ReleaseAuxiliaryCacheList(second.get()), KT_OK);

    // The server's key changed meanwhile: the second info caches the new
    // environment, and the next sweep, finding no users, evicts the old one.
    ASSERT_EQ(second.Request(kGbrV2).status, KT_OK);
    ASSERT_TRUE(kt::house::SetCacheTableCounters(KT_INICACHE_DATA_SET, 1, 256));
    ASSERT_EQ(second.Close(), KT_OK);
    group = Group(KT_INICACHE_DATA_SET, "GBR");
    ASSERT_TRUE(group.has_value());
    EXPECT_EQ(group->keys, std::vector<uint64_t>{kGbrV2.key});
    EXPECT_EQ(group->users, 0u);
}

TEST_F(IniCacheSweep, CloseOfAnInfoWithARequestPendingReleasesItsGroup) {
    CacheUnused("GBR", kGbrV1);
    CacheInfo info(KT_INICACHE_DATA_SET, "GBR");
    ASSERT_EQ(info.Open(), KT_OK);
    ASSERT_EQ(SecureAuxiliaryCacheList(info.get()), KT_OK);
    EXPECT_EQ(Group(KT_INICACHE_DATA_SET, "GBR")->users, 1u);
    ASSERT_EQ(info.Close(), KT_OK);
    EXPECT_EQ(info->hAuxKeys, nullptr);
    EXPECT_EQ(Group(KT_INICACHE_DATA_SET, "GBR")->users, 0u);
}

// ---- Without the cache ------------------------------------------------------------

using IniCacheNotStarted = KernelTest;

TEST_F(IniCacheNotStarted, InfosOpenAndCloseWithoutTheCache) {
    IniCacheInfo info;
    ClientHouseInitServerCacheInfo(&info, KT_INICACHE_SERVER);
    ASSERT_EQ(ClientHouseCreateServerCacheKey(&info, "srv:1"), KT_OK);
    ASSERT_EQ(KTIniCacheOpen(&info, nullptr), KT_OK);
    EXPECT_EQ(SecureAuxiliaryCacheList(&info), KT_OK);
    EXPECT_EQ(info.hAuxKeys, nullptr);
    info.qwCacheKey = 9;
    uint32_t found = 7;
    EXPECT_EQ(AddGetIniEnvCache(&info, &found), KT_OK);
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(KTIniCacheClose(&info), KT_OK);
    EXPECT_EQ(info.qwState, KT_INICACHE_CLOSED);
    EXPECT_EQ(info.qwCacheKey, 0u);
    EXPECT_EQ(info.tEnv.psText, nullptr);
    uint32_t countdown = 0;
    uint32_t period = 0;
    EXPECT_FALSE(kt::house::ReadCacheTableCounters(KT_INICACHE_SERVER, &countdown, &period));
}

}  // namespace
}  // namespace kt::test
