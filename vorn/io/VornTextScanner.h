// VornTextScanner: the tokenizer of the native text format.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "vorn/core/VornMessage.h"
#include "vorn/io/vorn_native_values.h"

// Token kinds.
enum VornTextToken : int32_t {
    kVtError = 0,
    kVtEnd = 1,
    kVtComment = 3,
    kVtOpen = 4,
    kVtClose = 5,
    kVtReal = 6,
    kVtInteger = 7,
    kVtString = 8,
    kVtOid = 9,
    kVtLocal = 10,
    kVtExternal = 12,
    kVtHex = 13,
    kVtIdentifier = 14,
    kVtOids = 15,
    kVtDesign = 16,
    kVtObjects = 17,
    kVtColon = 18,
    kVtDollar = 19,
    kVtEquals = 20,
};

class VornTextScanner {
public:
    // Lines count from 2: the first line is skipped before the scanner starts.
    VornTextScanner(VornIOState* state, const char* name);

    // Reads the next token (comments skipped) and answers its kind. An OID whose block the file did
    // not define reports "Bad Object Identifier." and aborts the read.
    int32_t next();
    // Skips tokens until the parenthesis depth is below `depth` (or the end of the file).
    void skipBelow(int32_t depth);
    // Skips one value: a parenthesised group up to its closing parenthesis, else the current token.
    void skipValue();

    VornIOState* state;
    VornErrorFileTrace trace;
    int32_t depth = 0;
    // The kept characters, whole: a long string is not cut.
    std::string text;
    int32_t kind = kVtError;
    int32_t intValue = 0;
    double realValue = 0.0;
    uint32_t oid = 0;
    // Of an external token: the design named ("" for the design being read) and the OID (0: the design).
    std::string externalName;
    uint32_t externalOid = 0;

private:
    int get();
    void unget(int c);
    int skipBlanks();
    int32_t scan();
    int32_t scanNumber(int c);
    int32_t scanWord(int c);
    int32_t scanString();
    int32_t scanAngle();
    bool readUnsigned(uint32_t* value);
    uint32_t mapOid(uint32_t block, uint32_t local);
};
