// The USPS data layer beneath the USPS component (KTVRUAccess). This
// build's layer holds no USPS data: it reports none, keeps the options it
// is opened with, answers a search with every output empty and gives empty
// version and date texts. The component calls it under its USPS lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_vru.h"

namespace kt::engine::usps {

// Makes the layer's data reachable (nothing here). Status 0.
StatusCode MapUSPS();
// Gives up what MapUSPS made reachable.
void UnmapUSPS();
// 1 when the layer holds USPS data, 0 when not (always 0 here).
uint16_t GetPresenceUSPS();
// Opens the layer with the engine instance's options (kept as they came;
// none: cleared options). Status 0.
StatusCode OpenUSPS(const VRUCertifiedSettings *options);
// One search: every output of the fields is filled with its empty value
// (texts "" where they have room, no LLD, numbers and character codes 0);
// value A is an input as well and stays as it came. Status 0.
StatusCode SearchUSPS(const VRUSearchFields &fields);
// Closes the layer; its options are forgotten.
StatusCode CloseUSPS();
// The data's version and date texts, each cut to its buffer and
// terminated (a buffer of size 0 is left alone). Status 0.
StatusCode GetDataInfoUSPS(char *version, size_t versionSize, char *date, size_t dateSize);
// Keeps the data information for later questions. Status 0.
StatusCode CacheDataInfoUSPS();

// What the layer has been asked so far in this process, for checks.
struct UspsLayerCalls {
    uint32_t maps;
    uint32_t unmaps;
    uint32_t opens;
    uint32_t closes;
    bool open;
};
UspsLayerCalls UspsLayerCallCounts();

}  // namespace kt::engine::usps
