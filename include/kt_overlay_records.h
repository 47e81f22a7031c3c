/* The item and value records that every Overlay plugin fills, data plugins
 * at the server and client plugins in the caller, and the field record of
 * a data plugin's set definition. Everything a plugin stores in them is
 * allocated with _AllocFixed (or KTStoreFixed), as their owners free it
 * with KTFreeFixed. */
#ifndef KT_OVERLAY_RECORDS_H
#define KT_OVERLAY_RECORDS_H

#include "kt_base.h"

KT_BEGIN_DECLS

struct OverlayFieldInfo;  /* the client's description of a field */

/* Field flags. */
#define KT_OVERLAY_FIELD_IMPUTABLE 0x1ull       /* values may be marked imputed */
#define KT_OVERLAY_FIELD_IMPUTE_ONE 0x2ull      /* the marking applies to one value only */
#define KT_OVERLAY_FIELD_DATE      0x1000000ull /* eight digits, year, month, day */
#define KT_OVERLAY_FIELD_BARCODE   0x2000000ull /* printed through the layout's barcode pattern */

/* Value flag bit 0: the value is imputed, not taken from the data directly. */
#define KT_OVERLAY_VALUE_IMPUTED 0x1ull

/* One field of a data plugin's set definition, in the order that the
 * server sends it to the client. Its code is its first member, as it is of
 * the client's OverlayFieldInfo. */
typedef struct OverlayDataField {
    char    *psCode;    /* the field's name */
    uint64_t qwLength;
    uint64_t qwFlags;   /* KT_OVERLAY_FIELD_* */
    char    *psFormat;  /* "" when none; the date format of a date field */
} OverlayDataField;

/* One value of an item. The field is the client's OverlayFieldInfo in the
 * client's results (NULL when the code names no field of the set), and the
 * set definition's OverlayDataField in the items of a data plugin. */
typedef struct OverlayValue {
    union {
        const struct OverlayFieldInfo *ptInfo;
        const OverlayDataField        *ptData;
    } uField;
    char    *psValue;   /* owned text */
    uint64_t qwFlags;   /* KT_OVERLAY_VALUE_* */
} OverlayValue;

/* One item: a row of values. */
typedef struct OverlayItem {
    uint64_t      qwValueCount;
    OverlayValue *ptValues;
} OverlayItem;

KT_END_DECLS

#endif
