/* Verification support library: Reading and editing an LLD by element.
 * Shared by the verification client and the verification engine.
 *
 * An element is addressed by object code, level number and tag number. A
 * tag text holds alternatives of the element's text: byte 5 starts a public
 * alias, byte 11 another alternative; inside an alternative byte 17 separates
 * sub-items. A tag's match number n (1 or more; 0 and 0xffff mean none)
 * names the alternative after the n-th alternative separator. */
#ifndef KT_VRH_LLD_H
#define KT_VRH_LLD_H

#include "kt_base.h"
#include "kt_lld.h"

KT_BEGIN_DECLS

/* Separator bytes inside a tag text. */
#define KT_VRH_SEP_PUBLIC_ALIAS 5
#define KT_VRH_SEP_ALTERNATIVE  11
#define KT_VRH_SEP_SUBITEM      17

/* FindInData flags. */
#define KT_VRH_FIND_IGNORE_MATCH 0x1u /* start at the first alternative */
#define KT_VRH_FIND_MATCHED_ONLY 0x2u /* a tag without a match number is not found */
#define KT_VRH_FIND_FROM_ALIAS   0x4u /* start at the public alias holding the matched alternative */
#define KT_VRH_FIND_EMPTY_FOUND  0x8u /* an empty result counts as found */

/* Sub-item value that selects a whole alternative (any value above 5 does). */
#define KT_VRH_SUBITEM_WHOLE 255u

/* Copies the text of the element (object, level, tag) of data into psText
 * (nSize bytes, at most nSize-1 characters, always terminated when nSize is
 * not 0; emptied first): sub-item 0 to 4 of the chosen alternative, or the
 * whole alternative with each byte 17 written as a blank for a sub-item
 * above 5. Without such a tag, the first node of a range object that stands
 * for the element gives its tag text joined with its match text. 1 when
 * found, 0 when not (also for null data). */
KT_API int FindInData(const LLD *ptData, uint32_t wObject, uint32_t wLevel, uint32_t wTag, uint32_t wSubItem,
                      char *psText, size_t nSize, uint32_t dwFlags);

/* Copies sub-item n (0-based) of the first alternative of psSource (it ends
 * at byte 5, 11 or the end) into psText (nSize bytes, emptied first). 1 when
 * the alternative has that sub-item (also when it is empty), else 0. */
KT_API int GrabSubItem(const char *psSource, uint32_t wSubItem, char *psText, size_t nSize);

/* Writes the non-zero data positions of every level of data, ascending
 * (duplicates kept), followed by a 0, into padwPos (nSize entries). Gives 0
 * when it wrote them; when they and the 0 need more than nSize entries it
 * gives the number needed and leaves only a 0 in the first entry (nothing
 * at all when nSize is 0). Null data writes just the 0. */
KT_API uint64_t CreateDataposArray(uint64_t *padwPos, uint64_t nSize, const LLD *ptData);

/* The tag number of a range node: its own number plus the number of its
 * tag when it has one. */
KT_API uint32_t CalcRangeTagNum(const RangeItem *ptNode);

/* Finds the element (object, level, tag) in data, creating what is missing,
 * and gives its object, level and tag indexes (each out pointer may be
 * null). With bRange set, a node of a range object (object code 1) that
 * stands for the element is the element: the indexes are then the range
 * object's, level 0 and tag 0, and the node is given a tag when it has none.
 * Otherwise the object, level and tag are found or appended; a new level
 * gets the data position qwPos, a new tag match number 0 and no text.
 * ptData must not be null. 0 or -1001 (what was created before the failure
 * stays in data). */
KT_API StatusCode SeekOLTEx(LLD *ptData, int bRange, uint32_t wObject, uint32_t wLevel, uint32_t wTag,
                            uint32_t *pwObjIndex, uint32_t *pwLevelIndex, uint32_t *pwTagIndex, uint64_t qwPos);
/* SeekOLTEx with data position 0. */
KT_API StatusCode SeekOLT(LLD *ptData, int bRange, uint32_t wObject, uint32_t wLevel, uint32_t wTag,
                          uint32_t *pwObjIndex, uint32_t *pwLevelIndex, uint32_t *pwTagIndex);

/* Stores a copy of psText as the text of the element's tag (the tag of the
 * range node SeekOLTEx found, under bRange), creating the path with
 * SeekOLTEx (qwPos for a new level); with bSetMatch the tag's match number
 * becomes wMatchNum. A null text does nothing. 0 or -1001; on failure the
 * tag keeps its text and match number. */
KT_API StatusCode AddItemToDataPosEx(LLD *ptData, int bRange, uint32_t wObject, uint32_t wLevel, uint32_t wTag,
                                     const char *psText, int bSetMatch, uint32_t wMatchNum, uint64_t qwPos);
/* AddItemToDataPosEx with data position 0. */
KT_API StatusCode AddItemToDataEx(LLD *ptData, int bRange, uint32_t wObject, uint32_t wLevel, uint32_t wTag,
                                  const char *psText, int bSetMatch, uint32_t wMatchNum);
/* AddItemToDataPosEx with data position 0, the match number left as it is. */
KT_API StatusCode AddItemToData(LLD *ptData, int bRange, uint32_t wObject, uint32_t wLevel, uint32_t wTag,
                                const char *psText);

/* Frees the level's ancillary bytes and sets their length to 0 (null is
 * ignored). */
KT_API void LoseAncillary(LLDLevel *ptLevel);
/* LoseAncillary on every level of data that has ancillary bytes. */
KT_API void DropAncillaries(LLD *ptData);

KT_END_DECLS

#endif
