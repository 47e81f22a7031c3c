/* Verification support library: Priority rules compiled into the engine's byte code.
 * Shared by the verification client and the verification engine.
 *
 * A priority rule travels inside the client's initialise request as a u16
 * length n (0 to KT_VRH_RULE_MAX_CODE, little-endian) followed by n bytes of
 * byte code: a sequence of one-byte operators and five-byte terms. A byte
 * that is one of the operators below is an operator; anything else starts a
 * term (an object code is never one of the operator bytes). */
#ifndef KT_VRH_RULES_H
#define KT_VRH_RULES_H

#include "kt_base.h"

KT_BEGIN_DECLS

/* The most byte code one rule compiles to. */
#define KT_VRH_RULE_MAX_CODE 1024u

/* Operator bytes, with the rule-text character each is written as. */
#define KT_VRH_RULE_OPEN   0x64u /* 'd'  "("  opens a group */
#define KT_VRH_RULE_CLOSE  0x65u /* 'e'  ")"  closes a group */
#define KT_VRH_RULE_OR     0x66u /* 'f'  "+"  or */
#define KT_VRH_RULE_AND    0x67u /* 'g'  "."  and */
#define KT_VRH_RULE_NOT    0x68u /* 'h'  "!"  not */
#define KT_VRH_RULE_THEN   0x78u /* 'x'  ":"  separates a condition from what follows it */
#define KT_VRH_RULE_LIST   0x79u /* 'y'  "," or ";"  list separator */
#define KT_VRH_RULE_MARK   0x7Au /* 'z'  "%"  list marker of the engine's street checks */

/* A term: object code, level (0 to 13), item (0 to 13), sub-item (0 to 8)
 * and bit number, in this order, one byte each. Level, item and sub-item are
 * KT_VRH_RULE_NONE where the rule text gives none. The bit byte is a bit
 * number 0 to 25 (never 24), or KT_VRH_RULE_LIST when the term was followed
 * by "," or ";" in place of a bit letter. */
typedef struct PriorityRuleTerm {
    uint8_t byObject;
    uint8_t byLevel;
    uint8_t byItem;
    uint8_t bySubItem;
    uint8_t byBit;
} PriorityRuleTerm;

#define KT_VRH_RULE_TERM_SIZE 5u
#define KT_VRH_RULE_NONE      0xFFu
/* The largest level or item a term carries. */
#define KT_VRH_RULE_MAX_DIGIT 13u

KT_END_DECLS

#endif
