// The first half of the verification client's reply side: reading the
// engine's joined search reply into the match list and the suppression
// matches, reading the ZIP-to-DTS answer, the validity check of a match,
// and the small helpers the reply side shares.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_list.h"
#include "verify/client/results/vrc_match.h"

struct VRCInstance;

namespace kt::vrc {

// Reads the joined reply (pbyReply, qwLength bytes) into the reply header,
// the match list (sized with VRCAddMatch) and, when sets are searched, the
// suppression matches; the records both lists held are released first. Every count is
// checked against the bytes left before anything is allocated and every
// text must end inside the body. 0; -2475 with a "VRC: " detail for a body
// it cannot read; -1001 when memory runs out; or the status of the country
// data. On failure the records read so far stay (DestroyMatches frees them).
StatusCode RebuildReturnableAddress(VRCInstance *ptInstance, const uint8_t *pbyReply, uint64_t qwLength);

// Reads the body of a ZIP-to-DTS answer (u16 n, then n u32 data positions):
// the first 19 go, ended by 0, into the first match's data positions (when
// there is a match) and into the instance's, which is emptied first.
// Positions the body claims but does not hold are not read. 0.
StatusCode RebuildDTSDataPositions(VRCInstance *ptInstance, const uint8_t *pbyReply, uint64_t qwLength);

// 1 when the match is no usable match (no data, data without objects, type
// letter 'K' or confidence 0); else 0.
int CheckMatchValidity(const VRCMatch *ptMatch);

// Interactive engine: destroys the matches CheckMatchValidity rejects, or
// every match when bDropAll is set. After a search and after each rebuild
// for a new layout, so that a layout change never brings a rejected match
// back.
void DropRejectedMatches(VRCInstance *ptInstance, bool bDropAll);

// ORs qwBit into *pqwInfo; when the bit is not in the search's generic
// ignore mask (aiCloseSupp[0]) and *pdwConfidence is above dwCap, lowers it
// to dwCap.
void SetClientInfo(const int64_t *paiCloseSupp, uint64_t *pqwInfo, uint64_t qwBit, uint32_t dwCap,
                   uint32_t *pdwConfidence);
// The same for the country information word and the search's country
// ignore mask (aiCloseSupp[1]).
void SetClientExtInfo(const int64_t *paiCloseSupp, uint64_t *pqwInfo, uint64_t qwBit, uint32_t dwCap,
                      uint32_t *pdwConfidence);

// Looks psText up in a client word list: *pbFound tells whether it is
// there and, when pqwEntry is given, *pqwEntry is the index of its entry. 0,
// or the list's failure passed on after "Couldn't seek client resource list
// entry" (level 0).
StatusCode IsInResourceList(HLIST hList, const char *psText, int *pbFound, uint64_t *pqwEntry);

}  // namespace kt::vrc
