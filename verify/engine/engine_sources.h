// The data sources of an instance: finding the connection's current data
// set, opening and closing the sources in their order, and the scoring
// settings every new instance starts with.
#pragma once

#include "kt_base.h"
#include "kt_comms.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

// Whether the connection can be served: it has a housekeeping instance
// with a current data set. 0, else -8503 (signalled).
StatusCode CheckDataSetSelected(CommsConnection *connection);
// The connection's current data set: copies its data id, directory, index
// base name and additional-data-set lists into the instance (cut to their
// fields) and gives the data set's header record (not owned).
StatusCode GetDataSetLocation(CommsConnection *connection, EngineInstance *instance, void **dataSetRecord);
// Closes what is open, finds the data set and opens the data store, the
// drill-down index, the dictionaries (when a stage names them), the USPS
// component (a certified USA instance) and the suppression sets (when any),
// stopping at the first failure, whose status is returned.
StatusCode OpenDataSources(EngineInstance *instance);
// The name element codes and the default score thresholds.
StatusCode InitialiseScoringSettings(EngineInstance *instance);

}  // namespace kt::engine
