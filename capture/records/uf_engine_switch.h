// The engine switch's routing table (engine id -> entry) and the hook that
// lets tests put a scripted engine in place of a real one.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_engine_protocol.h"

namespace kt::capture {

// An engine's entry: takes one request block, writes its status into it and
// returns that status.
using EngineEntryFn = StatusCode (*)(UFEngineRequest *request);

// The highest engine id that has an entry; ids above it reach no engine.
inline constexpr uint64_t kLastEngineId = KT_UF_ENGINE_VERIFY;

// For tests only: puts entry in place of the entry of engine engineId (0 to
// kLastEngineId; nullptr makes the id reach no engine) and gives back the
// entry it replaced, which the caller puts back when done. Any other id
// changes nothing and gives nullptr. The table is a plain global: not safe
// while another thread routes requests, which tests never do.
EngineEntryFn ReplaceEngineEntry(uint64_t engineId, EngineEntryFn entry);

}  // namespace kt::capture
