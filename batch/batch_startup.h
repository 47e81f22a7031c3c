// The batch component's start-up pieces shared between its files: the
// error providers' installation and the USPS questions of start-up and of
// the data-information accessors.
#ifndef KT_BATCH_STARTUP_H
#define KT_BATCH_STARTUP_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "kt_base.h"
#include "kt_comms.h"

namespace kt::batch {

constexpr const char *kBatchLibraryName = "KTBGXCD";
constexpr const char *kBatchLibraryVersion = "4.70";

// Hooks the batch status texts and levels onto the kernel's chains.
void InstallBatchErrors();

// The USPS messages and their replies.
constexpr uint32_t kUspsPresenceMessage = 2905;
constexpr uint32_t kUspsDataInfoMessage = 2906;
constexpr uint32_t kUspsPresenceReply = 2953;
constexpr uint32_t kUspsDataInfoReply = 2954;
constexpr size_t kUspsVersionSize = 32;
constexpr size_t kUspsDateSize = 9;

// What the replies of one USPS transaction give.
struct UspsReply {
    uint32_t present = 0;               // 2953: 1 when the component has USPS data
    char version[kUspsVersionSize] = {};  // 2954
    char date[kUspsDateSize] = {};        // 2954
    StatusCode status = 0;              // the callback's own status
};

// Reads one reply body into the record: 2953 a u16 presence word, 2954 two
// NUL-terminated texts (the version cut to 31 characters, the date to 8;
// the date is found after the whole version text). Other ids are ignored.
// A body too short or without its terminators gives -2475 and reads
// nothing beyond the body.
StatusCode ReadUspsReply(uint32_t messageId, std::span<const uint8_t> body, UspsReply &reply);

// The reply callback of the USPS transactions: receives the reply and
// reads it into the UspsReply given as datum (its status field says how
// it went).
void CallbackVRU(CommsConnection *connection, void *datum);

// Sends one USPS question (no body) on the connection and reads the reply.
StatusCode UspsTransact(CommsConnection *connection, uint32_t messageId, UspsReply &reply);

}  // namespace kt::batch
#endif
