// Text work on the input components before and between the search stages:
// storing a received component, the per-search reset and the dictionary
// search texts, a stage's token selection, the word cutters, the care-of
// prefixes, the clean street and place texts, and the interim builders.
// Everything works on the caller's instance and tokens; nothing keeps
// state of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_map.h"

namespace kt::engine {

// Stores one received component into tokens[index]: texts cut to 95
// characters, patterns and items (counts above 624 are cut), the word-use
// flags and per-search marks reset. Unless the country is USA in certified
// mode, builds the token's base table and returns its status; else 0.
StatusCode TokeniseComponent(EngineInstance *instance, EngineToken *tokens, uint32_t index, uint32_t componentNumber,
                             uint32_t inputLine, uint64_t batchBits, uint32_t batchCount, const OLT *batchItems,
                             uint64_t userBits, uint32_t userCount, const OLT *userItems, const char *text,
                             const char *searchText, const char *thirdText, const char *fourthText);

// Frees what each of the count tokens owns (its base table arrays, its
// sub-items and place-lookup groups) and empties those members; the count.
uint32_t DeleteTokenList(EngineToken *tokens, uint32_t count);

// The per-search reset of the tokens and their first dictionary search
// texts; 0.
int GenericPreProcess(EngineInstance *instance, EngineToken *tokens, uint32_t count);
// Remakes the dictionary search texts (a leading number is dropped for a
// premise-only token); 0.
int ResetMorvaneSearch(EngineInstance *instance, EngineToken *tokens, uint32_t count);
// Evaluates the stage's Terms expression on every address token and sets
// the token's stage bits (none for a stage of 32 or more); 0.
int PreProcessStage(EngineInstance *instance, uint32_t stage);

// The dictionary term of one token; out may be text itself.
void StoreFirstWord(const char *text, char *out, size_t size);
// True when a last word was separated from the text.
bool StoreLastWord(const EngineInstance *instance, const char *text, char *out, size_t size, bool atPunctuation);
void StoreRightOfNumeric(const char *text, char *out, size_t size);

// Care-of prefixes (entry followed by a blank, a digit or the end).
// *position: after the prefix and its blanks on a hit, else text. True on a hit.
bool SkipCareOf(const EngineInstance *instance, const char *text, const char **position);
// Removes a leading care-of prefix word and its blanks in place; true on a hit.
bool StripCareOf(const EngineInstance *instance, char *text);
// Whether the token's component text starts with a care-of prefix (entries
// up to limit characters); *position past the prefix word, *significant
// whether a significant word follows before limit.
bool UnusedCareOf(EngineInstance *instance, uint32_t token, uint32_t limit, uint32_t *position, bool *significant);

// Makes the clean street text of tokens[index] and cleans its dictionary
// search text; adds 1 to *counter when a clean street text was made.
void CleanStreet(EngineInstance *instance, EngineToken *tokens, uint32_t index, uint32_t *counter);
// The country's street cleaning of a text in place (GBR, DEU, USA, FRX).
void CleanCountryStreet(const EngineInstance *instance, char *text);
// Cleans a place text in place (FRX, GBR).
void CleanPlace(uint32_t country, char *text);

// Finds a street descriptor after the first word of text; see the builders.
// offset: the street's start (or the descriptor's with noStreetText).
bool FindStreetDescriptor(const EngineInstance *instance, const char *text, char *street, size_t streetSize,
                          char *descriptor, size_t descriptorSize, uint32_t *offset, bool noStreetText,
                          bool stopAtEnd);
// Whether the input between two mapped spans holds a street with a
// descriptor. In search mode 3 with a map, appends an entry (while
// *mapCount is below settings.maxMapEntries) and sorts the map.
bool StreetInterim(EngineInstance *instance, MapEntry *map, uint32_t *mapCount, char *street, size_t streetSize,
                   char *descriptor, size_t descriptorSize, uint32_t firstToken, uint32_t lastToken,
                   int32_t firstStart, int32_t lastEnd, bool noStreetText, bool stopAtEnd);
// Whether the input between two mapped spans is a component the client
// marked as a PO box element (item `item` among those seen).
bool POBoxInterim(EngineInstance *instance, MapEntry *map, uint32_t *mapCount, uint32_t item, char *text,
                  size_t textSize, uint32_t firstToken, uint32_t lastToken, int32_t firstStart, int32_t lastEnd,
                  bool noText);

// Puts text and a blank in front of the text of the element's tag; 0,
// or the failure of finding the element, or -1001.
StatusCode InsertItemIntoData(LLD *data, uint32_t object, uint32_t level, uint32_t item, uint32_t subItem,
                              const char *text);

}  // namespace kt::engine
