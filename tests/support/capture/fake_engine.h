// A scripted engine put in place of the entry of one engine id for the
// life of the object: it keeps a copy of every block it receives and
// answers each function code as the test scripts it. Unscripted codes
// answer 0; OpenEngine then stores the fake's instance, EngineInfo gives the
// availability, property word and name set by the test.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "capture/records/uf_engine_switch.h"
#include "kt_engine_protocol.h"

namespace kt::test {

// One block as the fake engine received it.
struct ReceivedBlock {
    uint32_t code;
    void *instance;              // the instance slot
    std::vector<uint8_t> bytes;  // the block's first qwSize bytes (at most kMaxCopied)
};

class FakeEngine {
public:
    using Script = std::function<void(UFEngineRequest *request)>;
    static constexpr uint64_t kMaxCopied = 512;

    explicit FakeEngine(uint64_t id) : id_(id) {
        Active()[id_] = this;
        previous_ = kt::capture::ReplaceEngineEntry(id_, Trampolines()[id_]);
    }
    ~FakeEngine() {
        kt::capture::ReplaceEngineEntry(id_, previous_);
        Active()[id_] = nullptr;
    }
    FakeEngine(const FakeEngine &) = delete;
    FakeEngine &operator=(const FakeEngine &) = delete;

    // The status given to every request of this code (the default work of
    // OpenEngine and EngineInfo still happens).
    void Answer(uint32_t code, int64_t status) { statuses_[code] = status; }
    // Replaces the whole handling of one code; the script writes the status.
    void OnCode(uint32_t code, Script script) { scripts_[code] = std::move(script); }
    void Describe(uint32_t available, uint32_t property, std::string name = {}) {
        available_ = available;
        property_ = property;
        name_ = std::move(name);
    }

    // What OpenEngine stores as the engine's instance.
    void *Instance() { return &instanceToken_; }
    const std::vector<ReceivedBlock> &Received() const { return received_; }
    std::vector<uint32_t> Codes() const {
        std::vector<uint32_t> codes;
        for (const ReceivedBlock &block : received_) codes.push_back(block.code);
        return codes;
    }
    void Forget() { received_.clear(); }

private:
    static constexpr size_t kIds = kt::capture::kLastEngineId + 1;

    static std::array<FakeEngine *, kIds> &Active() {
        static std::array<FakeEngine *, kIds> active{};
        return active;
    }
    template <size_t Id>
    static StatusCode Entry(UFEngineRequest *request) {
        return Active()[Id]->Handle(request);
    }
    template <size_t... Ids>
    static constexpr std::array<kt::capture::EngineEntryFn, kIds> MakeTrampolines(std::index_sequence<Ids...>) {
        return {&Entry<Ids>...};
    }
    static const std::array<kt::capture::EngineEntryFn, kIds> &Trampolines() {
        static constexpr auto table = MakeTrampolines(std::make_index_sequence<kIds>{});
        return table;
    }

    StatusCode Handle(UFEngineRequest *request) {
        const uint64_t copied = std::min<uint64_t>(request->qwSize, kMaxCopied);
        const auto *bytes = reinterpret_cast<const uint8_t *>(request);
        received_.push_back({request->dwFunction, request->pvInstance, std::vector<uint8_t>(bytes, bytes + copied)});

        auto script = scripts_.find(request->dwFunction);
        if (script != scripts_.end()) {
            script->second(request);
            return static_cast<StatusCode>(request->iStatus);
        }
        auto status = statuses_.find(request->dwFunction);
        request->iStatus = status != statuses_.end() ? status->second : 0;
        if (request->dwFunction == KT_UFE_OPEN_ENGINE && request->iStatus >= 0) {
            *reinterpret_cast<UFEngineOpenRequest *>(request)->ppvInstance = Instance();
        } else if (request->dwFunction == KT_UFE_ENGINE_INFO) {
            auto *info = reinterpret_cast<UFEngineInfoRequest *>(request);
            info->dwAvailable = available_;
            info->dwProperty = property_;
            if (info->psNameBuffer != nullptr && info->dwNameSize > 0) {
                const size_t n = std::min<size_t>(name_.size(), info->dwNameSize - 1);
                std::memcpy(info->psNameBuffer, name_.data(), n);
                info->psNameBuffer[n] = '\0';
            }
        }
        return static_cast<StatusCode>(request->iStatus);
    }

    uint64_t id_;
    kt::capture::EngineEntryFn previous_ = nullptr;
    std::map<uint32_t, int64_t> statuses_;
    std::map<uint32_t, std::function<void(UFEngineRequest *)>> scripts_;
    std::vector<ReceivedBlock> received_;
    uint32_t available_ = 1;
    uint32_t property_ = 0;
    std::string name_;
    char instanceToken_ = 0;
};

// Reads a little-endian value of the type T at offset in a received block.
template <typename T>
T BlockField(const ReceivedBlock &block, size_t offset) {
    T value{};
    if (offset + sizeof(T) <= block.bytes.size()) std::memcpy(&value, block.bytes.data() + offset, sizeof(T));
    return value;
}

}  // namespace kt::test
