// VornTextScanner: tokens of the native text format, with OIDs mapped through the file's block table.
#include "vorn/io/VornTextScanner.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "vorn/core/VornOID.h"

// Turns the characters of the state's file into tokens, one for each next() call. The token's kind
// is both returned and kept, while its content goes into text and the value field for that kind;
// value fields a token does not set keep what an earlier one left. Characters pass through get()
// and unget(), which keep the line count right, and parentheses move depth, on which the two skip
// methods rely. A block's entry in the state's prefix map must be there before an OID of that
// block is scanned.
VornTextScanner::VornTextScanner(VornIOState* s, const char* name) : state(s)
{
    trace.fileName.assign(name ? name : "");
    trace.line = 2;
}

int VornTextScanner::get()
{
    int c = std::getc(state->file);
    if (c == '\n') ++trace.line;
    return c;
}

void VornTextScanner::unget(int c)
{
    // EOF is no character to push back. A returned newline is taken off the line count because
    // get() counts it again. Callers return one character at most between reads, which is all
    // ungetc guarantees.
    if (c == EOF) return;
    if (c == '\n') --trace.line;
    std::ungetc(c, state->file);
}

// The first character that is not blank has already been consumed: the caller must use it or unget
// it.
int VornTextScanner::skipBlanks()
{
    int c = get();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') c = get();
    return c;
}

int32_t VornTextScanner::next()
{
    for (;;) {
        kind = scan();
        if (kind != kVtComment) return kind;
    }
}

int32_t VornTextScanner::scan()
{
    text.clear();
    int c = skipBlanks();
    switch (c) {
        case EOF: return kVtEnd;
        case '(': ++depth; return kVtOpen;
        case ')': --depth; return kVtClose;
        case '=': return kVtEquals;
        case ':': return kVtColon;
        case '$': return kVtDollar;
        case '"': return scanString();
        case '<': return scanAngle();
        case '/': {
            int d = get();
            if (d != '*') {
                unget(d);
                return kVtError;
            }
            for (int prev = 0; (c = get()) != EOF; prev = c)
                if (prev == '*' && c == '/') return kVtComment;
            return kVtEnd;
        }
        default: break;
    }
    if (c == '+' || c == '-' || std::isdigit(c)) return scanNumber(c);
    if (c == '_' || std::isalpha(c)) return scanWord(c);
    // The unknown character is consumed and kept in text, so the next call moves on past it.
    text.push_back(static_cast<char>(c));
    return kVtError;
}

// Expects the first character, a digit or a sign, in c. The character that ends the number is put
// back for the next token.
int32_t VornTextScanner::scanNumber(int c)
{
    text.push_back(static_cast<char>(c));
    int d = get();
    // Only an unsigned 0 starts a hex token. Its digits stay in text; intValue is not set.
    if (c == '0' && (d == 'x' || d == 'X')) {
        text.push_back(static_cast<char>(d));
        while (std::isxdigit(d = get())) text.push_back(static_cast<char>(d));
        unget(d);
        return kVtHex;
    }
    if (!std::isdigit(c) && !std::isdigit(d)) {
        unget(d);
        return kVtError;
    }
    for (; std::isdigit(d); d = get()) text.push_back(static_cast<char>(d));
    bool real = false;
    if (d == '.') {
        real = true;
        text.push_back('.');
        while (std::isdigit(d = get())) text.push_back(static_cast<char>(d));
    }
    // An exponent alone makes a real: 2E3 gives text "2e3" and the value 2000.
    if (d == 'E' || d == 'e') {
        real = true;
        text.push_back('e');
        d = get();
        if (d == '+' || d == '-') {
            text.push_back(static_cast<char>(d));
            d = get();
        }
        for (; std::isdigit(d); d = get()) text.push_back(static_cast<char>(d));
    }
    unget(d);
    if (real) {
        realValue = std::strtod(text.c_str(), nullptr);
        return kVtReal;
    }
    // Decimal: the writer never writes leading zeros, and an octal reading would turn 010 into 8.
    intValue = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
    return kVtInteger;
}

int32_t VornTextScanner::scanWord(int c)
{
    // Keywords are compared after the whole word is read, so VORN_OIDS2 is an identifier.
    for (; c == '_' || std::isalnum(c); c = get()) text.push_back(static_cast<char>(c));
    unget(c);
    if (text == "VORN_OIDS") return kVtOids;
    if (text == "VORN_DESIGN") return kVtDesign;
    if (text == "STEP_OBJECTS") return kVtObjects;
    return kVtIdentifier;
}

int32_t VornTextScanner::scanString()
{
    // The two arrays run in parallel: n is at index 2 in both. A zero byte is kept from strchr,
    // which would match the terminator.
    static const char kEscapes[] = "btnvf";
    static const char kBytes[] = "\b\t\n\v\f";
    for (int c; (c = get()) != EOF;) {
        if (c == '"') return kVtString;
        if (c != '\\') {
            text.push_back(static_cast<char>(c));
            continue;
        }
        c = get();
        if (c == EOF) break;
        // The writer's escapes decode to the bytes it escaped; any other character stands for itself.
        if (const char* e = c ? std::strchr(kEscapes, c) : nullptr) {
            text.push_back(kBytes[e - kEscapes]);
        } else if (c >= '0' && c <= '7') {
            // Up to three octal digits: \101 gives 1*64 + 0*8 + 1 = 65, an 'A'. The mask below
            // brings \777, 511, down to 255.
            int value = c - '0';
            for (int i = 0; i < 2; ++i) {
                int d = get();
                if (d < '0' || d > '7') {
                    unget(d);
                    break;
                }
                value = value * 8 + (d - '0');
            }
            text.push_back(static_cast<char>(value & 0xFF));
        } else {
            text.push_back(static_cast<char>(c));
        }
    }
    return kVtEnd;
}

bool VornTextScanner::readUnsigned(uint32_t* value)
{
    int c = skipBlanks();
    if (!std::isdigit(c)) {
        unget(c);
        return false;
    }
    uint64_t v = 0;
    for (; std::isdigit(c); c = get()) {
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Holds at the 32-bit maximum instead of wrapping: 4294967296 reads as 4294967295. The
        // 64-bit v has room for one more digit before each check.
        if (v > UINT32_MAX) v = UINT32_MAX;
    }
    unget(c);
    *value = static_cast<uint32_t>(v);
    return true;
}

uint32_t VornTextScanner::mapOid(uint32_t block, uint32_t local)
{
    // The size test comes first, so that a block number from the file never indexes past the map.
    if (block >= state->prefixMap.size() || state->prefixMap[block] == kVornIONoBlock) {
        vorn_error(vorn_p21_errors(), "Bad Object Identifier.");
        vorn_io_abort();
    }
    return state->prefixMap[block] | (local & (kVornOIDBlockSize - 1));
}

// Accepts <#n>, <"name">, <"name" n-m> and <n-m>, with blanks allowed between the parts. The name
// is taken up to the next quote, without escapes.
int32_t VornTextScanner::scanAngle()
{
    text = "<";
    int c = skipBlanks();
    uint32_t n = 0, m = 0;
    auto closes = [this] { return skipBlanks() == '>'; };
    if (c == '#') {
        if (!readUnsigned(&n) || !closes()) return kVtError;
        intValue = static_cast<int32_t>(n);
        text = std::to_string(n);
        return kVtLocal;
    }
    bool named = c == '"';
    if (named) {
        externalName.clear();
        while ((c = get()) != EOF && c != '"') externalName.push_back(static_cast<char>(c));
        if (c == EOF) return kVtEnd;
        c = skipBlanks();
        if (c == '>') {
            externalOid = 0;
            text = "\"" + externalName + "\"";
            return kVtExternal;
        }
    }
    // Puts back the first digit, which readUnsigned has to see itself.
    unget(c);
    if (!readUnsigned(&n) || skipBlanks() != '-' || !readUnsigned(&m) || !closes()) return kVtError;
    text = std::to_string(n) + "-" + std::to_string(m);
    // Mapped only once the whole token has proved well formed, since a bad block aborts while bad
    // syntax just gives kVtError.
    const uint32_t value = mapOid(n, m);
    // An empty name with numbers, as in <"" 3-17>, is an ordinary OID and sets oid, not
    // externalOid.
    if (named && !externalName.empty()) {
        externalOid = value;
        text = "\"" + externalName + "\" " + text;
        return kVtExternal;
    }
    oid = value;
    return kVtOid;
}

void VornTextScanner::skipBelow(int32_t level)
{
    while (depth >= level) {
        int32_t k = next();
        if (k == kVtEnd) return;
    }
}

void VornTextScanner::skipValue()
{
    // depth already counts the open parenthesis just read: at depth 3 the skip ends when its
    // partner brings depth to 2. Any other token is the whole value, so nothing is read.
    if (kind == kVtOpen) skipBelow(depth);
}
