/* The capture session entry VODIZED: its request convention and the request
 * blocks of the engine operations Engines (5), Engine (6) and SetEngine
 * (10). Every block begins with UFRequest (a RequestBlock: size, version,
 * function code, status written by the framework, then the session in the
 * instance slot), followed by 8-byte slots; "in" fields are the caller's,
 * "out" fields the framework's. Offsets are fixed by static_assert in the
 * library (capture/records/uf_engine_layout.cpp). */
#ifndef KT_CAPTURE_H
#define KT_CAPTURE_H

#include "kt_base.h"
#include "kt_request.h"
#include "kt_status_capture.h"

KT_BEGIN_DECLS

/* The header of every session request; the instance slot holds the session
 * (UFInstance) that Open made. */
typedef RequestBlock UFRequest;

/* Function codes of the engine operations. */
#define KT_UF_FN_ENGINES    5u
#define KT_UF_FN_ENGINE     6u
#define KT_UF_FN_SET_ENGINE 10u

/* 5 Engines: lists the engines that serve the session's data set; the list
 * stays in the session and Engine and SetEngine index it. */
typedef struct UFGetEnginesRequest {
    UFRequest tHeader;
    uint32_t  dwCount;        /* 32 out: number of engines listed */
} UFGetEnginesRequest;

/* 6 Engine: describes entry dwIndex of the last list of Engines. */
typedef struct UFGetEngineRequest {
    UFRequest tHeader;
    uint32_t  dwIndex;        /* 32 in: index in the engine list */
    char     *psNameBuffer;   /* 40 in: receives the engine's name; may be NULL */
    uint32_t  dwNameSize;     /* 48 in: size of that buffer */
    uint32_t  dwProperty;     /* 52 out: the engine's property word (KT_UF_PROPERTY_*) */
    uint32_t  dwEngineId;     /* 56 out: the engine id */
} UFGetEngineRequest;

/* 10 SetEngine: closes the current engine and opens entry qwIndex of the
 * last list of Engines. */
typedef struct UFSetEngineRequest {
    UFRequest tHeader;
    uint64_t  qwUnused;       /* 32: not read */
    uint64_t  qwIndex;        /* 40 in: index in the engine list */
    uint64_t  qwValue;        /* 48 in: handed to the engine when it opens */
} UFSetEngineRequest;

#define KT_UF_ENGINES_SIZE    40u
#define KT_UF_ENGINE_SIZE     64u
#define KT_UF_SET_ENGINE_SIZE 56u

KT_END_DECLS

#endif
