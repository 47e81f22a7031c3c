// The Overlay messages as both ends know them, the client KTDCPApi and the
// server glue: the request and reply ids, the message versions, the widths
// of the texts each end keeps, and the lookup body (1607), which the client
// writes and the glue reads.
//
// Every body is little-endian and unaligned; a text is its characters and
// one NUL. A text read with a width keeps at most width - 1 characters and
// the whole text as sent is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/strings/kt_bytes.h"
#include "kt_base.h"
#include "kt_lld.h"
#include "kt_overlay.h"

namespace kt::overlay::dcp {

// Requests, and their replies (request id + 50).
constexpr uint32_t kMsgInitialise = 1601;
constexpr uint32_t kMsgCreate = 1602;
constexpr uint32_t kMsgDestroy = 1603;
constexpr uint32_t kMsgList = 1604;
constexpr uint32_t kMsgOpenSet = 1605;
constexpr uint32_t kMsgCloseSet = 1606;
constexpr uint32_t kMsgLookup = 1607;
constexpr uint32_t kMsgInitList = 1608;
constexpr uint32_t kReplyCreate = 1652;
constexpr uint32_t kReplyList = 1654;
constexpr uint32_t kReplyLookup = 1657;
constexpr uint32_t kReplyInitList = 1658;

// The ids the glue's handler is registered for.
constexpr uint32_t kGlueLowestId = 1601;
constexpr uint32_t kGlueHighestId = 1700;

// Message versions: the client sends 1607 with kLookupVersion and every
// other request with kRequestVersion; the glue sends its replies with
// kReplyVersion. A set list asked for with version 0 is the short form.
constexpr uint32_t kRequestVersion = 1;
constexpr uint32_t kLookupVersion = 3;
constexpr uint32_t kReplyVersion = 0;

// The KTComms request version both ends use.
constexpr uint32_t kCommsVersion = 4;

// Body limits of the requests that carry a data id and a language.
constexpr size_t kCreateBodyMax = 10;
constexpr size_t kInitListBodyMax = 11;

// Widths of the texts as the glue reads them (characters kept + 1).
constexpr size_t kDataIdWidth = 10;
constexpr size_t kLanguageWidth = 4;
constexpr size_t kSetCodeWidth = 10;
constexpr size_t kLookupTextWidth = 256;
constexpr size_t kReferenceIdWidth = 9;
// Widths of the texts as the client keeps them: set lists, lookup results.
constexpr size_t kListTextWidth = 1024;
constexpr size_t kResultTextWidth = 100;

// The byte that tells the lookup forms apart. Version 3 always carries it;
// versions 1 and 2 carry only kFormReferences (positions start at once).
constexpr uint8_t kFormReferences = 0xFF;
constexpr uint8_t kFormPositions = 0xFE;
// Positions of one reference that the glue takes.
constexpr size_t kReferencePositionsMax = KT_OVERLAY_REF_SLOTS - 1;

// A text of the reader cut to width - 1 characters; empty (and the reader
// failed) when no NUL ends it within the body.
std::string ReadText(kt::ByteReader &in, size_t width);

// The lookup body as the glue reads it.
struct LookupBody {
    uint32_t dwHandle = 0;
    uint32_t dwItemLimit = KT_DCP_NO_ITEM_LIMIT;
    uint32_t dwItemsToSkip = 0;
    std::string sText;
    uint32_t dwRangeOffset = 0;
    std::string sText2;
    bool bReferences = false;
    std::vector<uint64_t> positions;   // the position form, ended by 0
    std::vector<OverlayRef> references;  // the reference form, each ended by 0
};

// The client's lookup body (message version kLookupVersion) from the first
// entry and, in the reference form, the reference of every entry (a NULL
// reference is sent empty). Gives KT_ERR_DCP_POSITION_RANGE for a data
// position of 2^32 or more and KT_ERR_COMMS_BAD_VALUE for more references
// than the u16 count holds; out is then left empty.
StatusCode WriteLookupBody(uint32_t handle, uint32_t itemLimit, uint32_t itemsToSkip,
                           const OverlayLookupEntry *entries, uint32_t entryCount, std::vector<uint8_t> *out);

// The glue's reading of a lookup body of the message version: versions 1
// and 2 as written (version 1: one reference without a count, its
// positions running to the end of the body), 3 and later by the form byte.
// A body that ends inside a field, leaves bytes over, or carries another
// form byte gives KT_ERR_DCP_NO_GLUE.
StatusCode ParseLookupBody(const uint8_t *body, size_t length, uint32_t version, LookupBody *out);

}  // namespace kt::overlay::dcp
