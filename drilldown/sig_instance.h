// The drill-down glue's per-connection instance as the handler uses it:
// its destroy function (the key of the connection's attached value) and the
// open or switch of the connection's database (message 1200).
#ifndef KT_SIG_INSTANCE_H
#define KT_SIG_INSTANCE_H

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_comms.h"

namespace kt::sig {

// Closes the instance's reader and store and frees it; called by the
// messaging layer when the connection closes.
void DestroyInstance(void *value);

// Message 1200 with its whole body: finds or makes the connection's
// instance, takes the settings of the body and switches to the
// connection's current data set. The reader's capability word (0 or more)
// on success; a failed switch keeps the database in force and gives the
// failure. -2475 for a body that does not hold an open message.
StatusCode OpenMessage(CommsConnection *connection, uint32_t version, const uint8_t *body, size_t size);

}  // namespace kt::sig

#endif
