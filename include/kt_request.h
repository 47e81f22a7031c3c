/* The header that begins every component request block.
 *
 * Layout (little-endian, 8-byte slots):
 *   u64 size of the whole block in bytes (set by the caller)
 *   u32 version of the block layout
 *   u32 function code
 *   then two 64-bit slots, status and instance; their order depends on the
 *   component (see the two forms below), then per-function 8-byte slots.
 * A dispatcher reads an optional later field only when the version is high
 * enough, answers an unassigned function code with a status of its own, and
 * returns the status and also leaves it in the block. */
#ifndef KT_REQUEST_H
#define KT_REQUEST_H

#include "kt_base.h"

/* Status before instance: capture framework and its engines, messaging,
 * housekeeping, data store, drill-down index, dictionary engine, overlay
 * entries, shared-object registry. */
typedef struct RequestBlock {
    uint64_t qwSize;
    uint32_t dwVersion;
    uint32_t dwFunction;
    int64_t  iStatus;
    void    *pvInstance;
} RequestBlock;

/* Instance before status: tokeniser, country spotting, engine log. */
typedef struct RequestBlockIS {
    uint64_t qwSize;
    uint32_t dwVersion;
    uint32_t dwFunction;
    void    *pvInstance;
    int64_t  iStatus;
} RequestBlockIS;

#define KT_REQUEST_HEADER_SIZE 32

#endif
