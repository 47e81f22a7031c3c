// The country data as housekeeping delivers it while a handle is created:
// a housekeeping client on the caller's connection reads the data id's CDF
// into the handle's ini-cache record, and both go again before creation
// returns.
#pragma once

#include "countrydata/cdf_record.h"
#include "kt_base.h"

namespace kt::cdf {

// Housekeeping options of the CDF request (KTHouse code 8).
constexpr uint32_t kCdfRequestDataFile = 0x10;        // a data set's ini block
constexpr uint32_t kCdfRequestNoVerifyKeys = 0x10000;  // leave the verification keys out
constexpr uint32_t kCdfRequestNoPromptKeys = 0x20000;  // leave the search prompt keys out

// The options for the creation flags: always the data file; without 0x100
// and 0x200 no verification keys; without 0x10 no search prompt keys. The
// server drops the keys from its own copy of the data set, so they stay
// out for that data set on that connection.
uint32_t CdfRequestOptions(uint64_t createFlags);

// Prepares the handle's ini-cache record (kind 1, grouped by the data id,
// at most 7 characters, written before the request so that the client cache
// can offer its copies) and opens it without a file; makes a housekeeping
// client on the handle's connection (KTHouse code 6) and reads the data
// id's CDF into the record (code 8). 0, or the first failure. Whatever it
// returns, CloseHousekeepingAPI releases what was made.
StatusCode OpenHousekeepingAPI(CountryData *cd, const char *dataId);

// Destroys the housekeeping client, when one was made (code 5), and closes
// the ini-cache record. Runs after OpenHousekeepingAPI, whatever that
// returned. Gives the close's status.
StatusCode CloseHousekeepingAPI(CountryData *cd);

}  // namespace kt::cdf
