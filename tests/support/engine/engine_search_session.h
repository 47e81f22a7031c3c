// A GBR engine instance as a host's initialise request leaves it, for the
// search request reader's fuzz target and benchmark: the request made with
// the client's encoder, with a small but realistic equivalence set (street
// descriptors, premise forms, saints, numbers), and a six-part GBR search
// body with a postcode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kt_base.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/client/codecs/search_buffer_codec.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_seams.h"

namespace kt::test {

inline std::vector<uint8_t> EngineSearchSessionInitBody() {
    kt::vrc::InitialiseRecord record;
    record.countryCode = "GBR";
    record.engineCountry = kt::engine::kCountryGbr;
    record.resultRules.assign(kt::vrc::kInitResultRules, {});
    record.equivalences = {"STREET,ST,STR", "ROAD,RD",      "AVENUE,AVE",     "LANE,LN",        "DRIVE,DR",
                           "CLOSE,CL",      "CRESCENT,CRES", "GARDENS,GDNS",  "PLACE,PL",       "SQUARE,SQ",
                           "TERRACE,TER",   "COURT,CT",      "FLAT #,FLT #,APARTMENT #",           "#,UNIT #",
                           "+SAINT,STE",    "NORTH,N",       "SOUTH,S",        "EAST,E",         "WEST,W",
                           "UPPER,UPR",     "LOWER,LWR",     "GREAT,GT",       "LITTLE,LT",      "MOUNT,MT"};
    kt::vrc::SendBuffer buffer;
    if (kt::vrc::EncodeInitialiseBody(record, buffer) != KT_OK) return {};
    return std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Position());
}

// Reads the initialise body into the instance; the reader's status.
inline StatusCode EngineSearchSessionInitialise(kt::engine::EngineInstance *instance) {
    const std::vector<uint8_t> body = EngineSearchSessionInitBody();
    return kt::engine::ReadInitialiseBuffer(instance, body.data(), body.size());
}

// FLAT 2, 10 DOWNING STREET, WESTMINSTER, LONDON, GREATER LONDON, SW1A 2AA
// as the client sends it: the last part first, the postcode marked.
inline std::vector<uint8_t> EngineSearchSessionSixPartBody() {
    const char *parts[] = {"SW1A 2AA", "GREATER LONDON", "LONDON", "WESTMINSTER", "10 DOWNING STREET", "FLAT 2"};
    const uint32_t patterns[] = {0x10, 0x40, 0x40, 0x40, 0x0b, 0x03};
    kt::vrc::SearchRecord record;
    record.header.addressCount = 6;
    record.header.timeLimit = 5000;
    record.header.maxMatches = 10;
    for (uint16_t i = 0; i < 6; ++i) {
        kt::vrc::SearchComponent component;
        component.text = component.wordRule1 = component.wordRule2 = parts[i];
        component.tokenNumber = component.inputLine = static_cast<uint16_t>(5 - i);
        component.postcodeState = i == 0 ? 1 : 0;
        component.batchPattern = patterns[i];
        for (uint32_t code = 0; code < 7; ++code) {
            if ((patterns[i] & (1u << code)) == 0) continue;
            for (uint32_t level = 0; level < 2; ++level) component.batch.push_back({code, level, 0});
        }
        record.components.push_back(component);
    }
    kt::vrc::SendBuffer buffer;
    if (kt::vrc::EncodeSearchRecord(buffer, record, {}) != KT_OK) return {};
    return std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Position());
}

}  // namespace kt::test
