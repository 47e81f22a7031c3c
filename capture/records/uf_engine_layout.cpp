// Compile-time checks of the byte layout of the session entry's engine
// operation blocks (kt_capture.h).
#include <cstddef>

#include "kt_capture.h"

// The build stops when a field of these request blocks moves or a block's size departs from its
// constant, so layout changes surface here, not at run time.
static_assert(sizeof(UFRequest) == KT_REQUEST_HEADER_SIZE && offsetof(UFRequest, iStatus) == 16 &&
              offsetof(UFRequest, pvInstance) == 24);
// The operation's own fields start at 32, right behind the header.
static_assert(offsetof(UFGetEnginesRequest, dwCount) == 32 && sizeof(UFGetEnginesRequest) == KT_UF_ENGINES_SIZE);
// The name pointer takes bytes 40 to 47, which presumes 8-byte pointers.
static_assert(offsetof(UFGetEngineRequest, dwIndex) == 32 && offsetof(UFGetEngineRequest, psNameBuffer) == 40 &&
              offsetof(UFGetEngineRequest, dwNameSize) == 48 && offsetof(UFGetEngineRequest, dwProperty) == 52 &&
              offsetof(UFGetEngineRequest, dwEngineId) == 56 && sizeof(UFGetEngineRequest) == KT_UF_ENGINE_SIZE);
// Here the index sits at 40, not 32 as in Engine.
static_assert(offsetof(UFSetEngineRequest, qwIndex) == 40 && offsetof(UFSetEngineRequest, qwValue) == 48 &&
              sizeof(UFSetEngineRequest) == KT_UF_SET_ENGINE_SIZE);
