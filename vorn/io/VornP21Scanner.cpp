// Part 21 tokens: keywords, entity names, numbers, enumerations, binaries, resources and strings with
// every escape directive decoded to UTF-8; recording and replay; error-recovery skips; the summary.
#include "vorn/io/VornP21Scanner.h"

#include <algorithm>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "vorn/core/vorn_utf8.h"
#include "vorn/io/VornInputStream.h"
#include "vorn/io/VornP21PieceScan.h"
#include "vorn/io/p21_missing_refs.h"
#include "vorn/io/vorn_udef.h"

namespace {

constexpr uint32_t kInitialText = 2048;

// A scanner of a piece scanned ahead says nothing: it notes that it would have spoken, and the
// piece is then read again by the reading scanner, which says it in its place. Nor is anything said
// of a token too long to hold but that: its text is cut, and the file is not read past it.
#define P21_WARN(...) \
    (quiet_ ? void(spoke_ = true) : overflow_ ? void() : vorn_warning(vorn_p21_errors(), __VA_ARGS__))
#define P21_ERROR(...) \
    (quiet_ ? void(spoke_ = true) : overflow_ ? void() : vorn_error(vorn_p21_errors(), __VA_ARGS__))

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isUpper(int c) { return c >= 'A' && c <= 'Z'; }
bool isLower(int c) { return c >= 'a' && c <= 'z'; }
bool isLetter(int c) { return isUpper(c) || isLower(c); }
bool isControl(int c) { return (c >= 0 && c < 32) || c == 127; }
int hexValue(int c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool isBoundary(int32_t kind) {
    switch (kind) {
    case P21_EOF: case P21_DATA: case P21_END_ISO: case P21_ENDSEC:
    case P21_ENTITY_DECL: case P21_HEADER: case P21_ISO:
        return true;
    default:
        return false;
    }
}

// Tokens that cannot stand inside an attribute value.
bool endsValue(int32_t kind) {
    switch (kind) {
    case P21_UNREADABLE: case P21_EOF: case P21_DATA: case P21_END_ISO: case P21_ENDSCOPE:
    case P21_ENDSEC: case P21_ENTITY_DECL: case P21_EQUALS: case P21_HEADER: case P21_ISO:
    case P21_SCOPE: case P21_SEMICOLON: case P21_STRING_DECL: case P21_RESOURCE:
        return true;
    default:
        return false;
    }
}

struct Reserved {
    const char* text;
    uint32_t length;
    int32_t kind;
};
constexpr Reserved kReserved[] = {
    {"ISO-10303-21", 12, P21_ISO},  {"END-ISO-10303-21", 16, P21_END_ISO}, {"HEADER", 6, P21_HEADER},
    {"DATA", 4, P21_DATA},          {"ENDSEC", 6, P21_ENDSEC},             {"&SCOPE", 6, P21_SCOPE},
    {"ENDSCOPE", 8, P21_ENDSCOPE},
};

// A number in its plain form, as read from the buffer.
struct PlainNumber {
    uint64_t delimiter;  // position of the byte after it: ',', ')', ';' or ' '
    bool real;
    uint32_t intValue;
    double realValue;
};

constexpr uint64_t kTenTo[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Appends the digits at bytes[p..end) to `value` (value * 10 + digit for each, modulo 2^64, as a
// byte-by-byte loop would) and answers the position after them. Numbers are mostly digits, so
// eight bytes are tested and converted at once where the buffer holds them.
inline uint64_t addDigits(const unsigned char* bytes, uint64_t p, uint64_t end, uint64_t& value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (end - p >= 8) {
        uint64_t word;
        memcpy(&word, bytes + p, 8);
        // A byte is a digit when its high half is 3 and its low half stays under 10 (adding 6
        // keeps the high half at 3). A carry out of a byte only reaches the bytes after it, past
        // the first byte that is no digit, which is all that is asked.
        const uint64_t other = ((word & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull) |
                               (((word + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull);
        const uint32_t digits = other ? uint32_t(__builtin_ctzll(other)) / 8 : 8;
        if (digits == 0) return p;
        // The digits' values moved to the top bytes, zeros below them as leading zeros, then
        // combined pairwise: 8 one-digit values, 4 two-digit, 2 four-digit, one eight-digit.
        uint64_t v = (word - 0x3030303030303030ull) << (8 * (8 - digits));
        v = v * 10 + (v >> 8);
        v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
             (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
        value = value * kTenTo[digits] + v;
        p += digits;
        if (digits < 8) return p;
    }
#endif
    for (; p < end && isDigit(bytes[p]); ++p) value = value * 10 + uint64_t(bytes[p] - '0');
    return p;
}

// Converts a real's text into value; false when its magnitude is beyond the largest double, which
// no value stored could stand for. A magnitude below the smallest double reads as 0.
bool convertReal(const char* begin, const char* end, double& value) {
    value = 0.0;
    if (std::from_chars(begin, end, value).ec != std::errc::result_out_of_range) return true;
    value = 0.0;
    // Out of range one way or the other: the power of ten of the first significant digit tells.
    const char* p = begin;
    if (p < end && (*p == '-' || *p == '+')) ++p;
    bool seen = false, afterPoint = false;
    int64_t integerDigits = 0, zerosAfterPoint = 0;
    for (; p < end && *p != 'E' && *p != 'e'; ++p) {
        if (*p == '.') { afterPoint = true; continue; }
        if (!seen && *p == '0') { if (afterPoint) ++zerosAfterPoint; continue; }
        seen = true;
        if (!afterPoint) ++integerDigits;
    }
    if (!seen) return true;
    // Power of ten of the first nonzero digit, before the exponent.
    const int64_t lead = integerDigits > 0 ? integerDigits - 1 : -zerosAfterPoint - 1;
    int64_t exponent = 0;
    bool negative = false;
    if (p < end) ++p;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    for (; p < end && *p >= '0' && *p <= '9'; ++p) exponent = std::min<int64_t>(exponent * 10 + (*p - '0'), 1000000);
    return lead + (negative ? -exponent : exponent) < 0;
}

// The plain forms of a number (digits, a point, digits, an exponent with digits) whose first byte
// `first` was taken and whose other bytes start at bytes[p], followed by a delimiter within the
// buffer; false for any other form.
bool parsePlainNumber(const unsigned char* buffer, uint64_t p, uint64_t end, int first, PlainNumber& out) {
    const uint64_t from = p;
    bool negative = first == '-';
    uint64_t mantissa = 0;
    uint32_t digits = 0;  // digit characters in the mantissa (leading zeros too: a safe bound)
    if (isDigit(first)) {
        mantissa = uint64_t(first - '0');
        digits = 1;
    } else if (p >= end || !isDigit(buffer[p])) {
        return false;
    }
    uint64_t run = p;
    p = addDigits(buffer, p, end, mantissa);
    digits += uint32_t(p - run);
    bool real = false;
    int32_t scale = 0;  // the value is mantissa * 10^(exponent - scale)
    int32_t exponent = 0;
    if (p < end && buffer[p] == '.') {
        real = true;
        run = ++p;
        p = addDigits(buffer, p, end, mantissa);
        scale = int32_t(p - run);
        digits += uint32_t(scale);
        if (p < end && buffer[p] == 'E') {
            ++p;
            bool negativeExponent = p < end && buffer[p] == '-';
            if (p < end && (buffer[p] == '-' || buffer[p] == '+')) ++p;
            uint64_t start = p;
            for (; p < end && isDigit(buffer[p]) && p - start < 4; ++p) exponent = exponent * 10 + (buffer[p] - '0');
            if (p == start || (p < end && isDigit(buffer[p]))) return false;
            if (negativeExponent) exponent = -exponent;
        }
    }
    if (p >= end || digits > 18) return false;
    unsigned char next = buffer[p];
    if (next != ',' && next != ')' && next != ';' && next != ' ') return false;
    if (!real && (digits > 10 || mantissa > uint64_t(INT32_MAX) + (negative ? 1 : 0))) return false;
    out.delimiter = p;
    out.real = real;
    if (!real) {
        int64_t value = negative ? -int64_t(mantissa) : int64_t(mantissa);
        out.intValue = static_cast<uint32_t>(static_cast<int32_t>(value));
        return true;
    }
    // Up to 15 digits and a power of ten up to 22 are exact doubles, so one multiplication or
    // division rounds correctly; other numbers take the library's conversion of their text.
    static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    int32_t power = exponent - scale;
    double value = 0.0;
    if (mantissa < (uint64_t(1) << 53) && power >= -22 && power <= 22) {
        value = double(mantissa);
        value = power < 0 ? value / kPowers[-power] : value * kPowers[power];
        if (negative) value = -value;
    } else {
        // At most 18 digits, a point, an exponent of 4 digits and signs: the text fits. A value
        // beyond the range of doubles is left to the general path, which reports it.
        char text[40];
        size_t length = 0;
        if (first != '+') text[length++] = static_cast<char>(first);
        memcpy(text + length, buffer + from, p - from);
        length += p - from;
        if (!convertReal(text, text + length, value)) return false;
    }
    out.realValue = value;
    return true;
}

}  // namespace

std::string vorn_p21_shown(const char* text, size_t length) {
    constexpr size_t kWhole = 80, kPrefix = 40;
    if (!text) return "";
    if (length <= kWhole) return std::string(text, length);
    size_t cut = kPrefix;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text, cut) + "... (" + std::to_string(length) + " bytes)";
}

const char* vorn_p21_token_name(int32_t kind) {
    static const char* const kWords[] = {
        "other token", "unreadable token", "end of file", "binary", "'$'", "','", "'DATA'",
        "'END-ISO-10303-21'", "'ENDSCOPE'", "'ENDSEC'", "entity declaration", "entity reference",
        "enumeration", "'='", "'HEADER'", "integer", "'ISO-10303-21'", "keyword", "'('", "'*'", "real",
        "')'", "'&SCOPE'", "';'", "'/'", "string", "string declaration", "other token",
        "user-defined keyword"};
    return kind >= 1 && kind <= 28 ? kWords[kind] : kWords[0];
}

VornP21Scanner::VornP21Scanner()
    : text_(static_cast<char*>(malloc(kInitialText))), capacity_(text_ ? kInitialText : 0) {
    if (text_) text_[0] = '\0';
    shown_ = text_;
}

VornP21Scanner::~VornP21Scanner() { free(text_); }

void VornP21Scanner::setInput(VornInputStream* stream) {
    input_ = stream;
    trace_.fileName.assign(stream ? stream->name() : nullptr);
    trace_.line = 1;
    trace_.entityId = 0;
    kind_ = P21_UNREADABLE;
    pushedBack_ = false;
    atStart_ = true;
    lookaheadCount_ = 0;
    replayIndex_ = 0;
    depth_ = 0;
    recovering_ = false;
    watchEnd_ = false;
    afterEnd_.reset();
    counters_ = VornP21Counters();
    iorefs_.clear();
    source_ = nullptr;
    nextRecord_ = endRecord_ = plainEnd_ = nullptr;
    mark_ = ReplayMark();
    ioref_ = nullptr;
    shown_ = text_;
    tooLong_ = 0;
    updateBytesAtHand();
    intValue_ = 0;
    realValue_ = 0.0;
}

const char* VornP21Scanner::tokenShown() const {
    if (kind_ != P21_KEYWORD && kind_ != P21_USER_KEYWORD) return vorn_p21_token_name(kind_);
    if (!text() || length_ <= 80) return text();
    shownCut_ = vorn_p21_shown(text(), length_);
    return shownCut_.c_str();
}

// ---- bytes ----

int VornP21Scanner::get() { return input_ ? input_->getChar() : -1; }

namespace {
// Bytes that matter when counting the values of a list ahead; 0 for every other byte.
enum : uint8_t { kAheadOpen = 1, kAheadClose, kAheadComma, kAheadQuote, kAheadStop };
struct AheadBytes {
    uint8_t kind[256] = {};
    constexpr AheadBytes() {
        kind[int('(')] = kAheadOpen;
        kind[int(')')] = kAheadClose;
        kind[int(',')] = kAheadComma;
        kind[int('\'')] = kAheadQuote;
        kind[int('/')] = kAheadStop;
        kind[int(';')] = kAheadStop;
    }
};
constexpr AheadBytes kAhead;
// Lists longer than this grow as they are read: the count would cost more than it saves.
constexpr uint64_t kAheadBytes = 256;
}  // namespace

uint32_t VornP21Scanner::countValuesAhead() const {
    if (pushedBack_ || replayed_ || replayIndex_ != 0 || kind_ != P21_LPAREN) return 0;
    if (source_) return countRecordsAhead();
    if (!input_) return 0;
    const unsigned char* buffer = input_->buffer();
    const uint64_t from = input_->pos();
    const uint64_t end = std::min(input_->end(), from + kAheadBytes);
    uint32_t depth = 0;
    uint32_t commas = 0;
    bool quoted = false;
    uint64_t p = from;
    while (p < end && buffer[p] <= ' ') ++p;
    if (p < end && buffer[p] == ')') return 0;
    for (; p < end; ++p) {
        const uint8_t kind = kAhead.kind[buffer[p]];
        if (!kind) continue;
        if (quoted) {
            quoted = kind != kAheadQuote;  // a doubled quote closes and reopens at once
            continue;
        }
        switch (kind) {
        case kAheadQuote: quoted = true; break;
        case kAheadStop: return 0;
        case kAheadOpen: ++depth; break;
        case kAheadClose:
            if (depth == 0) return commas + 1;
            --depth;
            break;
        default:
            if (depth == 0) ++commas;
            break;
        }
    }
    return 0;
}

bool VornP21Scanner::readPlainReals(std::vector<double>& values) {
    if (pushedBack_ || replayed_ || replayIndex_ != 0 || kind_ != P21_LPAREN) return false;
    if (source_) return readPlainRealRecords(values);
    values.clear();
    if (!input_) return false;
    const unsigned char* buffer = input_->buffer();
    const uint64_t end = input_->end();
    uint64_t p = input_->pos();
    uint32_t lines = 0;
    // Blanks and line ends before a value or a delimiter, as readCommonStart skips them.
    auto skipBlanks = [&] {
        for (; p < end; ++p) {
            const unsigned char b = buffer[p];
            if (b == '\n') ++lines;
            else if (b != ' ' && b != '\r') break;
        }
    };
    for (;;) {
        skipBlanks();
        if (p >= end) return false;
        const int first = buffer[p];
        if (!isDigit(first) && first != '-' && first != '+') return false;
        PlainNumber number;
        // Integers would be converted with a warning: the token path says it.
        if (!parsePlainNumber(buffer, p + 1, end, first, number) || !number.real) return false;
        values.push_back(number.realValue);
        p = number.delimiter;
        skipBlanks();
        if (p >= end) return false;
        if (buffer[p] == ')') break;
        if (buffer[p] != ',') return false;
        ++p;
    }
    input_->setPos(p + 1);
    trace_.line += lines;
    return closedPlainList();
}

bool VornP21Scanner::readPlainRealRecords(std::vector<double>& values) {
    const VornP21TokenRecord* p = nextRecord_;
    // The scanning thread marked the '(' just taken when its list is plain: its reals are every
    // other record from here, with no lines or texts to add up.
    if (p != firstRecord_ && (p[-1].listFlags & kVornP21ListPlainReals)) {
        const uint32_t n = p[-1].intValue;
        const VornP21TokenRecord* past = p + 2 * size_t(n);
        if (past > endRecord_ || (nextCount_ != endCount_ && nextCount_->token < uint32_t(past - firstRecord_)))
            return false;
        // Most lists have the length of the one before: then the vector is not touched.
        values.resize(n);
        double* out = values.data();
        for (uint32_t i = 0; i < n; ++i) out[i] = p[2 * i].realValue;
        nextRecord_ = past;
        return closedPlainList();
    }
    values.clear();
    uint32_t lines = 0;
    uint64_t textBytes = 0;
    for (;;) {
        if (p == endRecord_ || p->kind != P21_REAL) return false;
        values.push_back(p->realValue);
        lines += p->lines;
        textBytes += p->length ? p->length + 1 : 0;
        if (++p == endRecord_) return false;
        lines += p->lines;
        textBytes += p->length ? p->length + 1 : 0;
        if (p++->kind == P21_RPAREN) break;
        if (p[-1].kind != P21_COMMA) return false;
    }
    // Style faults counted at one of these tokens are taken with their token, one by one.
    if (nextCount_ != endCount_ && nextCount_->token < uint32_t(p - firstRecord_)) return false;
    nextRecord_ = p;
    nextText_ += textBytes;
    trace_.line += lines;
    return closedPlainList();
}

// The state a token-by-token read leaves after the ')' of a list: that ')' is the current token.
bool VornP21Scanner::closedPlainList() {
    if (depth_) --depth_;
    length_ = 0;
    shown_ = text_;
    overflow_ = false;
    ioref_ = nullptr;
    if (text_) text_[0] = '\0';
    kind_ = P21_RPAREN;
    return true;
}

void VornP21Scanner::putBack(int c) {
    if (c >= 0 && input_) input_->putBack(c);
}

bool VornP21Scanner::grow() {
    if (overflow_) return false;
    uint64_t bigger = uint64_t(capacity_) * 2;
    char* text = bigger <= textLimit_ ? static_cast<char*>(realloc(text_, bigger)) : nullptr;
    if (!text) {
        // Reading on would take the rest of the token byte by byte for nothing, and what follows
        // it would be read as if the token had ended: the input ends here.
        overflow_ = true;
        tooLong_ = length_;
        if (!ended_) ended_ = std::make_unique<VornInputStream>();
        input_ = ended_.get();
        source_ = nullptr;
        nextRecord_ = endRecord_ = plainEnd_ = nullptr;
        updateBytesAtHand();
        return false;
    }
    text_ = text;
    shown_ = text_;
    capacity_ = static_cast<uint32_t>(bigger);
    return true;
}

void VornP21Scanner::storeText(const char* s) {
    while (*s) store(*s++);
}

void VornP21Scanner::storeBytesSlow(const unsigned char* bytes, uint32_t n) {
    while (length_ + 8 + uint64_t(n) >= capacity_) {
        if (!grow()) return;
    }
    memcpy(text_ + length_, bytes, n);
    length_ += n;
}

void VornP21Scanner::countOther(int c) {
    if (c == '\t') ++counters_.tabs;
    else if (c == '\n') ++trace_.line;
    else if (c == '\r') {
    } else if (isControl(c)) ++counters_.controls;
    else if (c >= 128) ++counters_.nonAscii;
}

int32_t VornP21Scanner::finish(int32_t kind) {
    if (overflow_) {
        overflow_ = false;
        P21_ERROR("Excessively long token, could not allocate memory: the file is not read past its first %u MB.",
                  static_cast<unsigned>((tooLong_ + (1u << 20) - 1) >> 20));
        length_ = 0;
        kind = P21_EOF;
    }
    if (text_) text_[length_] = '\0';
    return kind_ = kind;
}

// ---- tokens ----

// The current token again after pushBack, else the next recorded one.
int32_t VornP21Scanner::nextHeld() {
    if (pushedBack_) {
        pushedBack_ = false;
        return kind_;
    }
    if (replayIndex_ > 0) {
        uint32_t k = replayIndex_;
        restore(lookahead_[k - 1]);
        if (k >= lookaheadCount_) {
            lookaheadCount_ = 0;
            replayIndex_ = 0;
        } else {
            replayIndex_ = k + 1;
        }
        return kind_;
    }
    return read();
}

namespace {
// Kinds of the tokens that are one character, by byte; 0 for every other byte.
struct PunctuationKinds {
    int32_t kind[256] = {};
    constexpr PunctuationKinds() {
        kind[int('$')] = P21_DOLLAR;
        kind[int(',')] = P21_COMMA;
        kind[int('=')] = P21_EQUALS;
        kind[int('*')] = P21_STAR;
        kind[int('(')] = P21_LPAREN;
        kind[int(')')] = P21_RPAREN;
        kind[int(';')] = P21_SEMICOLON;
    }
};
constexpr PunctuationKinds kPunctuation;

// Bytes that continue a keyword, with what they say about it.
enum : uint32_t { kPlainByte = 1, kLowerByte = 2, kHyphenByte = 4 };
struct KeywordBytes {
    uint32_t flags[256] = {};
    constexpr KeywordBytes() {
        for (int c = 'A'; c <= 'Z'; ++c) flags[c] = kPlainByte;
        for (int c = 'a'; c <= 'z'; ++c) flags[c] = kLowerByte;
        for (int c = '0'; c <= '9'; ++c) flags[c] = kPlainByte;
        flags[int('_')] = kPlainByte;
        flags[int('-')] = kHyphenByte;
    }
};
constexpr KeywordBytes kKeywordBytes;
}  // namespace

int32_t VornP21Scanner::recordNext() {
    replayIndex_ = 0;
    read();
    // Tokens already replayed keep their place, and the texts' memory serves the next records.
    if (lookaheadCount_ == 0) lookaheadText_.clear();
    if (lookaheadCount_ == lookahead_.size()) lookahead_.emplace_back();
    SavedToken& saved = lookahead_[lookaheadCount_++];
    saved.kind = kind_;
    saved.intValue = intValue_;
    saved.realValue = realValue_;
    saved.ioref = ioref_;
    saved.textAt = lookaheadText_.size();
    saved.textLength = text() ? length_ : 0;
    lookaheadText_.insert(lookaheadText_.end(), text(), text() + saved.textLength);
    saved.line = trace_.line;
    saved.entityId = trace_.entityId;
    saved.depth = depth_;
    saved.clamped = clamped_;
    replayIndex_ = 1;
    return kind_;
}

bool VornP21Scanner::markForReplay() {
    if (!source_ || pushedBack_ || replayIndex_ != 0 || lookaheadCount_ != 0 || mark_.pending) return false;
    const VornP21TokenRecord* p = nextRecord_;
    while (p != endRecord_ && p->kind != P21_SEMICOLON) ++p;
    if (p == endRecord_) return false;
    mark_.record = nextRecord_;
    mark_.end = endRecord_;
    mark_.text = nextText_;
    mark_.line = trace_.line;
    mark_.depth = depth_;
    mark_.entityId = trace_.entityId;
    return true;
}

bool VornP21Scanner::complexPartNamesAhead(std::vector<std::string_view>& names, uint32_t& lines) const {
    if (!source_ || pushedBack_ || replayed_ || replayIndex_ != 0 || lookaheadCount_ != 0 || mark_.pending ||
        kind_ != P21_LPAREN)
        return false;
    names.clear();
    const VornP21TokenRecord* p = nextRecord_;
    const char* text = nextText_;
    uint32_t depth = 0;  // below the instance's '('
    for (;;) {
        // The part's name, then its '(': anything else is left to the token-by-token read.
        if (p == endRecord_) return false;
        if (p->kind == P21_RPAREN) {
            ++p;
            break;
        }
        if (p->kind != P21_KEYWORD || !p->length) return false;
        names.emplace_back(text, p->length);
        text += p->length + 1;
        if (++p == endRecord_ || p->kind != P21_LPAREN) return false;
        // Its values, up to the ')' that closes the list; the end of an instance inside is a fault.
        for (depth = 1; depth;) {
            ++p;
            if (p == endRecord_) return false;
            switch (p->kind) {
            case P21_LPAREN: ++depth; break;
            case P21_RPAREN: --depth; break;
            case P21_EOF: case P21_END_ISO: case P21_ENTITY_DECL: case P21_ISO: case P21_SEMICOLON: return false;
            default: break;
            }
            if (p->length) text += p->length + 1;
        }
        ++p;
    }
    // Style faults are counted as their tokens are read: none may lie among these.
    if (nextCount_ != endCount_ && nextCount_->token < uint32_t(p - firstRecord_)) return false;
    // The line ends up to the closing ')', where a read token by token stands when the object is made.
    lines = 0;
    for (const VornP21TokenRecord* r = nextRecord_; r != p; ++r) lines += r->lines;
    return !names.empty();
}

void VornP21Scanner::replayFromMark() {
    // The next read finds the piece used up and takes the mark (see takePiece).
    mark_.pending = true;
    endRecord_ = plainEnd_ = nextRecord_;
}

void VornP21Scanner::restore(const SavedToken& token) {
    replayed_ = true;
    shown_ = text_;
    kind_ = token.kind;
    intValue_ = token.intValue;
    realValue_ = token.realValue;
    ioref_ = token.ioref;
    length_ = 0;
    if (token.textLength)
        storeBytes(reinterpret_cast<const unsigned char*>(lookaheadText_.data() + token.textAt), token.textLength);
    if (text_) text_[length_] = '\0';
    trace_.line = token.line;
    trace_.entityId = token.entityId;
    depth_ = token.depth;
    clamped_ = token.clamped;
}

// Skips the blanks and line ends in the buffer; a token whose first byte is in the buffer and is
// one of the common starts is read and its kind answered, anything else is left for the
// byte-by-byte path (0).
inline int32_t VornP21Scanner::readCommonStart() {
    const unsigned char* buffer = input_->buffer();
    uint64_t p = input_->pos();
    const uint64_t end = input_->end();
    while (p < end) {
        unsigned char b = buffer[p];
        if (b == '\n') ++trace_.line;
        else if (b != ' ' && b != '\r') break;
        ++p;
    }
    input_->setPos(p);
    if (p == end) return 0;
    unsigned char b = buffer[p];
    int32_t kind = kPunctuation.kind[b];
    if (!kind) {
        // The starts of the frequent longer tokens go straight to their readers.
        if (b == '#') {
            input_->setPos(p + 1);
            return readEntityName();
        }
        if (isDigit(b) || b == '-') {
            input_->setPos(p + 1);
            return readNumber(b);
        }
        if (isUpper(b)) {
            input_->setPos(p + 1);
            store(static_cast<char>(b));
            return readKeyword(false, false);
        }
        if (b == '\'') {
            input_->setPos(p + 1);
            return readString();
        }
        if (b == '.') {
            input_->setPos(p + 1);
            return readEnumeration();
        }
        return 0;
    }
    input_->setPos(p + 1);
    if (kind == P21_LPAREN) ++depth_;
    else if (kind == P21_RPAREN && depth_) --depth_;
    else if (kind == P21_SEMICOLON) trace_.entityId = 0;
    if (text_) text_[0] = '\0';
    return kind_ = kind;
}

// Blanks and one-character tokens stay in this small function; everything else goes on to readAny.
int32_t VornP21Scanner::read() {
    replayed_ = false;
    length_ = 0;
    overflow_ = false;
    clamped_ = false;
    ioref_ = nullptr;
    // Only a token taken from a piece shows its text elsewhere (readFromSource puts it back).
    if (bytesAtHand_) {
        if (int32_t kind = readCommonStart()) return kind;
        return readAny();
    }
    if (source_) return readFromSource();
    return readAny();
}

void VornP21Scanner::updateBytesAtHand() { bytesAtHand_ = !source_ && input_ && !atStart_; }

void VornP21Scanner::setPieceMode() {
    quiet_ = true;
    spoke_ = false;
    collectRefs_ = false;
    atStart_ = false;
    updateBytesAtHand();
}

void VornP21Scanner::setTokenSource(VornP21PieceScan* source) {
    source_ = source;
    shown_ = text_;
    nextRecord_ = endRecord_ = plainEnd_ = nullptr;
    mark_ = ReplayMark();
    if (source_) atStart_ = false;
    updateBytesAtHand();
}

// A token scanned ahead on another thread, at the start of a piece or where style faults were
// counted; every other one is taken by takeRecord straight from next().
int32_t VornP21Scanner::readFromSource() {
    shown_ = text_;
    if (nextRecord_ == endRecord_ && !takePiece()) return readAny();
    if (nextCount_ != endCount_ && nextCount_->token == uint32_t(nextRecord_ - firstRecord_)) {
        counters_.add(nextCount_->counted);
        ++nextCount_;
        limitPlainRecords();
    }
    return takeRecord();
}

void VornP21Scanner::limitPlainRecords() {
    plainEnd_ = endRecord_;
    if (nextCount_ != endCount_ && firstRecord_ + nextCount_->token < plainEnd_) plainEnd_ = firstRecord_ + nextCount_->token;
}

namespace {
constexpr uintptr_t kRecordPrefetchBytes = 1024;
}  // namespace

// What the token's bytes would have done to the reading state (depth, entity frame, reference
// records) is done here. Most tokens carry no text: their path stays short.
int32_t VornP21Scanner::takeRecord() {
    const VornP21TokenRecord& token = *nextRecord_++;
    // The records were written on another core: asking for them well ahead hides most of the wait
    // for their transfer. A prefetch past the piece's end is harmless.
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(&token) + kRecordPrefetchBytes));
    const int32_t kind = token.kind;
    replayed_ = false;
    length_ = 0;
    // A token without text shows an empty one of its own: text_ keeps what it held, which only the
    // reading of bytes uses, and that starts from readFromSource, which shows text_ again.
    shown_ = "";
    overflow_ = false;
    clamped_ = false;
    ioref_ = nullptr;
    trace_.line += token.lines;
    switch (kind) {
    case P21_LPAREN: ++depth_; break;
    case P21_RPAREN: if (depth_) --depth_; break;
    case P21_SEMICOLON: trace_.entityId = 0; break;
    case P21_INTEGER: intValue_ = token.intValue; break;
    case P21_REAL: realValue_ = token.realValue; break;
    case P21_ENTITY_REF: case P21_ENTITY_DECL: return takeReference(token, kind);
    default: break;
    }
    if (token.length) return takeRecordText(token, kind);
    return kind_ = kind;
}

// Apart from takeRecord, which then needs no stack frame of its own.
__attribute__((noinline)) int32_t VornP21Scanner::takeReference(const VornP21TokenRecord& token, int32_t kind) {
    intValue_ = token.intValue;
    ioref_ = iorefs_.findOrCreate(intValue_);
    if (token.length) return takeRecordText(token, kind);
    return kind_ = kind;
}

// The piece keeps each text with a '\0' after it: the token's text is shown where it is.
__attribute__((noinline)) int32_t VornP21Scanner::takeRecordText(const VornP21TokenRecord& token, int32_t kind) {
    shown_ = nextText_;
    length_ = token.length;
    nextText_ += uint64_t(token.length) + 1;
    return kind_ = kind;
}

// Once a piece is used up, the next one with tokens; false when the bytes are read here from now on.
// Apart from the token path above, whose every call should stay small.
__attribute__((noinline)) bool VornP21Scanner::takePiece() {
    if (mark_.pending) {
        mark_.pending = false;
        nextRecord_ = mark_.record;
        endRecord_ = mark_.end;
        nextText_ = mark_.text;
        trace_.line = mark_.line;
        depth_ = mark_.depth;
        trace_.entityId = mark_.entityId;
        // The style faults of these tokens were counted on their first reading: nextCount_ stays
        // past them.
    }
    while (nextRecord_ == endRecord_) {
        VornP21PieceTokens piece;
        if (!source_->nextPiece(piece)) {
            // From an unusable piece on (or after the last one), the bytes are read here.
            input_ = source_->rest();
            trace_.line = source_->restLine();
            source_ = nullptr;
            nextRecord_ = endRecord_ = plainEnd_ = nullptr;
            updateBytesAtHand();
            return false;
        }
        nextRecord_ = firstRecord_ = piece.begin;
        endRecord_ = piece.end;
        nextCount_ = piece.counts;
        endCount_ = piece.countsEnd;
        nextText_ = piece.texts;
        trace_.line = piece.line;
    }
    limitPlainRecords();
    return true;
}

// The count of countValuesAhead over the tokens scanned ahead.
uint32_t VornP21Scanner::countRecordsAhead() const {
    uint32_t depth = 0;
    uint32_t commas = 0;
    const VornP21TokenRecord* p = nextRecord_;
    // Counted while scanning when the list ends in its piece.
    if (p != firstRecord_ && (p[-1].listFlags & kVornP21ListCounted)) return p[-1].intValue;
    if (p < endRecord_ && p->kind == P21_RPAREN) return 0;
    // Lists longer than this grow as they are read, as they do when the bytes are read directly.
    for (const VornP21TokenRecord* end = std::min(endRecord_, p + 256); p < end; ++p) {
        switch (p->kind) {
        case P21_LPAREN: ++depth; break;
        case P21_RPAREN:
            if (depth == 0) return commas + 1;
            --depth;
            break;
        case P21_COMMA:
            if (depth == 0) ++commas;
            break;
        case P21_SEMICOLON: case P21_SLASH: case P21_EOF: return 0;
        default: break;
        }
    }
    return 0;
}

int32_t VornP21Scanner::readAny() {
    if (atStart_) {
        atStart_ = false;
        updateBytesAtHand();
        // A UTF-8 byte-order mark is no text of the file: skip it without counting.
        int c = get();
        if (c == 0xEF) {
            int c2 = get();
            int c3 = c2 == 0xBB ? get() : -1;
            if (c3 != 0xBF) {
                putBack(c3);
                putBack(c2);
                ++counters_.nonAscii;
            }
        } else {
            putBack(c);
        }
    }
    for (;;) {
        // Blanks and line ends between tokens, and one-character tokens, straight from the buffer.
        if (input_) {
            if (int32_t kind = readCommonStart()) return kind;
        }
        int c = get();
        switch (c) {
        case -1:
            return finish(P21_EOF);
        case ' ': case '\r': case '\v': case '\f':
            continue;
        case '\n':
            ++trace_.line;
            continue;
        case '\t':
            ++counters_.tabs;
            continue;
        case '!':
            return readKeyword(true, false);
        case '"':
            return readBinary();
        case '#':
            return readEntityName();
        case '\'':
            return readString();
        case '<':
            return readResource();
        case '.':
            return readEnumeration();
        case '$':
            return finish(P21_DOLLAR);
        case ',':
            return finish(P21_COMMA);
        case '=':
            return finish(P21_EQUALS);
        case '*':
            return finish(P21_STAR);
        case '(':
            ++depth_;
            return finish(P21_LPAREN);
        case ')':
            if (depth_) --depth_;
            return finish(P21_RPAREN);
        case ';':
            trace_.entityId = 0;
            return finish(P21_SEMICOLON);
        case '&': {
            store('&');
            int32_t kind = readKeyword(false, false);
            if (kind == P21_SCOPE) return kind;
            P21_WARN("Expecting &SCOPE, found %s.", textShown().c_str());
            return finish(P21_UNREADABLE);
        }
        case '/': {
            int d = get();
            while (d >= 0 && (d < ' ' || d > '~')) {
                countOther(d);
                d = get();
            }
            if (d == '*') {
                skipComment();
                continue;
            }
            putBack(d);
            return finish(P21_SLASH);
        }
        case '\\':
            betweenTokenDirective();
            continue;
        case '%': case ':': case '>': case '?': case '@': case '[': case ']':
        case '^': case '`': case '{': case '|': case '}': case '~':
            P21_WARN("Unexpected character '%c'.", c);
            continue;
        default:
            if (isDigit(c) || c == '+' || c == '-') return readNumber(c);
            if (isUpper(c) || c == '_') {
                store(static_cast<char>(c));
                return readKeyword(false, false);
            }
            if (isLower(c)) {
                store(static_cast<char>(c - 32));
                return readKeyword(false, true);
            }
            countOther(c);
            continue;
        }
    }
}

void VornP21Scanner::skipComment() {
    int previous = 0;
    for (;;) {
        int c = get();
        if (c < 0) {
            P21_WARN("End of file in comment.");
            return;
        }
        if (c == '\n') ++trace_.line;
        if (previous == '*' && c == '/') return;
        previous = c;
    }
}

void VornP21Scanner::betweenTokenDirective() {
    int c = get();
    if (c == 'N' || c == 'F') {
        int d = get();
        if (d == '\\') return;
        if (d >= 0) {
            if (c == 'N') P21_ERROR("Unknown directive '\\N%c', expecting \\N\\.", d);
            else P21_ERROR("Unknown directive '\\F%c', expecting \\F\\.", d);
        }
        putBack(d);
        return;
    }
    if (c >= 0) P21_ERROR("Unknown directive '\\%c', expecting \\N\\ or \\F\\.", c);
    putBack(c);
}

int VornP21Scanner::skipFiller(int c) {
    for (;; c = get()) {
        if (c == ' ' || c == '\r' || c == '\v' || c == '\f' || c == '\t' || c == '\n' || isControl(c) ||
            c >= 128) {
            countOther(c);
            continue;
        }
        if (c == '/') {
            int d = get();
            if (d == '*') {
                skipComment();
                continue;
            }
            putBack(d);
            return c;
        }
        if (c == '\\') {
            int d = get();
            if (d != 'N' && d != 'F') {
                putBack(d);
                return c;
            }
            int e = get();
            if (e != '\\') {
                if (e >= 0) {
                    if (d == 'N') P21_ERROR("Unknown directive '\\N%c', expecting \\N\\.", e);
                    else P21_ERROR("Unknown directive '\\F%c', expecting \\F\\.", e);
                }
                putBack(e);
            }
            continue;
        }
        return c;
    }
}

int32_t VornP21Scanner::classifyKeyword(bool userDefined, bool hyphen) {
    if (length_ >= 4 && length_ <= 16 && (text_[0] == 'I' || text_[0] == 'E' || text_[0] == 'H' ||
                                          text_[0] == 'D' || text_[0] == '&')) {
        for (const Reserved& word : kReserved) {
            if (length_ == word.length && memcmp(text_, word.text, word.length) == 0) return finish(word.kind);
        }
    }
    if (hyphen) {
        P21_WARN("Illegal hyphens in keyword %s.", textShown().c_str());
        return finish(P21_UNREADABLE);
    }
    return finish(userDefined ? P21_USER_KEYWORD : P21_KEYWORD);
}

int32_t VornP21Scanner::readKeyword(bool userDefined, bool lower) {
    bool hyphen = false;
    for (;;) {
        if (input_) {
            // The plain letters of the keyword, upper-cased, straight from the buffer.
            unsigned char* buffer = input_->buffer();
            const uint64_t from = input_->pos();
            const uint64_t end = input_->end();
            uint64_t p = from;
            uint32_t seen = 0;
            for (uint32_t c; p < end && (c = kKeywordBytes.flags[buffer[p]]) != 0; ++p) seen |= c;
            if (seen & kLowerByte) lower = true;
            if (seen & kHyphenByte) hyphen = true;
            if (p > from) {
                uint32_t at = length_;
                storeBytes(buffer + from, static_cast<uint32_t>(p - from));
                if (seen & kLowerByte) {
                    for (uint32_t i = at; i < length_; ++i) {
                        if (isLower(text_[i])) text_[i] = static_cast<char>(text_[i] - 32);
                    }
                }
                input_->setPos(p);
            }
            // A delimiter ends the keyword and stays for the next token.
            if (p < end && length_ > 0 && kPunctuation.kind[buffer[p]] && !overflow_) {
                if (lower) ++counters_.lowercaseKeywords;
                text_[length_] = '\0';
                return classifyKeyword(userDefined, hyphen);
            }
        }
        int c = get();
        if (isUpper(c) || isDigit(c) || c == '_' || c == '-') {
            store(static_cast<char>(c));
            if (c == '-') hyphen = true;
        } else if (isLower(c)) {
            store(static_cast<char>(c - 32));
            lower = true;
        } else if (c == '\n') {
            ++trace_.line;
        } else if (c == '\r' || c == '\v' || c == '\f') {
        } else if (c == '\t' || isControl(c) || c >= 128) {
            countOther(c);
            P21_WARN("Illegal character %#.2x in keyword, ignored.", c);
        } else if (c == '.' && length_ > 0) {
            if (lower) ++counters_.lowercaseKeywords;
            if (text_) text_[length_] = '\0';
            ++counters_.extraDots;
            P21_WARN("Opening dot ('.') missing from enum '%s'.", textShown().c_str());
            return finish(P21_ENUM);
        } else {
            if (c != ' ') putBack(c);
            break;
        }
    }
    if (lower) ++counters_.lowercaseKeywords;
    if (text_) text_[length_] = '\0';
    if (length_ == 0) {
        P21_WARN("Empty user-defined keyword.");
        return finish(P21_UNREADABLE);
    }
    return classifyKeyword(userDefined, hyphen);
}

int32_t VornP21Scanner::readEntityName() {
    if (input_) {
        // The usual "#12=", "#12 =", "#12," and "#12)" straight from the buffer.
        const unsigned char* buffer = input_->buffer();
        const uint64_t from = input_->pos();
        const uint64_t end = input_->end();
        uint64_t digits = 0;
        const uint64_t p = addDigits(buffer, from, std::min(end, from + 9), digits);
        const uint32_t value = static_cast<uint32_t>(digits);  // at most 9 digits
        if (p > from && value != 0 && p + 1 < end && !isDigit(buffer[p])) {
            unsigned char next = buffer[p];
            int32_t kind = 0;
            uint64_t after = p;
            if (next == ',' || next == ')') {
                kind = P21_ENTITY_REF;
            } else if (next == '=') {
                kind = P21_ENTITY_DECL;
                after = p + 1;
            } else if (next == ' ' && buffer[p + 1] == '=') {
                kind = P21_ENTITY_DECL;
                after = p + 2;
            }
            if (kind) {
                // An entity name is read by its value: its digits are not kept as text.
                input_->setPos(after);
                intValue_ = value;
                if (collectRefs_) ioref_ = iorefs_.findOrCreate(value);
                return finish(kind);
            }
        }
    }
    uint64_t value = 0;
    bool anyDigit = false;
    bool tooLarge = false;
    for (;;) {
        if (input_ && !tooLarge) {
            const unsigned char* buffer = input_->buffer();
            const uint64_t from = input_->pos();
            const uint64_t end = input_->end();
            uint64_t p = from;
            while (p < end && isDigit(buffer[p]) && value <= UINT32_MAX) value = value * 10 + (buffer[p++] - '0');
            if (p > from) {
                anyDigit = true;
                if (value > UINT32_MAX) tooLarge = true;
                storeBytes(buffer + from, static_cast<uint32_t>(p - from));
                input_->setPos(p);
            }
        }
        int c = get();
        if (isDigit(c)) {
            store(static_cast<char>(c));
            anyDigit = true;
            if (!tooLarge) {
                value = value * 10 + uint64_t(c - '0');
                if (value > UINT32_MAX) tooLarge = true;
            }
        } else if (c == '\t' || c == '\n' || c == '\r' || isControl(c) || c >= 128) {
            countOther(c);
        } else {
            putBack(c);
            break;
        }
    }
    if (text_) text_[length_] = '\0';
    if (!anyDigit) {
        P21_WARN("Entity ID needs at least one digit.");
        return finish(P21_UNREADABLE);
    }
    // An id beyond 32 bits names no instance we can hold: the token is unreadable, so the
    // instance or value is skipped, and it is never confused with another id.
    if (tooLarge) P21_ERROR("Entity ID '#%s' too large, ignored", textShown().c_str());
    if (value == 0) P21_WARN("Entity ID '#0' not allowed.");
    intValue_ = tooLarge ? 0 : static_cast<uint32_t>(value);
    ioref_ = tooLarge || !collectRefs_ ? nullptr : iorefs_.findOrCreate(intValue_);
    int c = get();
    if (c != ',' && c != ')' && c != '=') c = skipFiller(c);
    int32_t kind = P21_ENTITY_REF;
    if (c == '=') kind = P21_ENTITY_DECL;
    else putBack(c);
    return finish(tooLarge ? P21_UNREADABLE : kind);
}

// The plain forms of a number followed by a delimiter, read in one pass over the buffer; false
// leaves everything as it was.
bool VornP21Scanner::readPlainNumber(int first) {
    if (!input_) return false;
    const unsigned char* buffer = input_->buffer();
    const uint64_t from = input_->pos();
    PlainNumber number;
    if (!parsePlainNumber(buffer, from, input_->end(), first, number)) return false;
    const uint64_t p = number.delimiter;
    input_->setPos(buffer[p] == ' ' ? p + 1 : p);
    // A number is read by its value: its digits are not kept as text.
    if (text_) text_[0] = '\0';
    if (number.real) {
        realValue_ = number.realValue;
        kind_ = P21_REAL;
    } else {
        intValue_ = number.intValue;
        kind_ = P21_INTEGER;
    }
    return true;
}

int32_t VornP21Scanner::readNumber(int first) {
    if (readPlainNumber(first)) return kind_;
    enum { kInteger, kFraction, kExponent, kExponentSign } state = kInteger;
    store(static_cast<char>(first));
    uint32_t integerDigits = isDigit(first) ? 1 : 0;
    uint32_t exponentDigits = 0;
    bool dot = false;
    bool exponent = false;
    bool justDot = false;
    bool justE = false;
    bool invalid = false;
    for (;;) {
        if (input_) {
            const unsigned char* buffer = input_->buffer();
            const uint64_t from = input_->pos();
            const uint64_t end = input_->end();
            uint64_t p = from;
            while (p < end && isDigit(buffer[p])) ++p;
            if (p > from) {
                uint32_t n = static_cast<uint32_t>(p - from);
                storeBytes(buffer + from, n);
                if (state == kInteger) integerDigits += n;
                if (state >= kExponent) exponentDigits += n;
                justDot = justE = false;
                input_->setPos(p);
            }
        }
        int c = get();
        if (isDigit(c)) {
            store(static_cast<char>(c));
            if (state == kInteger) ++integerDigits;
            if (state >= kExponent) ++exponentDigits;
            justDot = justE = false;
        } else if (c == '.') {
            if (state == kInteger && integerDigits > 0) {
                store('.');
                state = kFraction;
                dot = justDot = true;
            } else if (justDot) {
                ++counters_.extraDots;
                P21_WARN("Extra dot ('.') in number, ignored.");
            } else {
                store('.');
                invalid = true;
                break;
            }
        } else if (c == 'E' || c == 'e') {
            if (c == 'e') ++counters_.lowercaseExponents;
            store(static_cast<char>(c));
            if (state == kFraction || (state == kInteger && integerDigits > 0)) {
                if (state == kInteger) ++counters_.missingExponentDots;
                state = kExponent;
                exponent = justE = true;
                justDot = false;
            } else {
                invalid = true;
                break;
            }
        } else if (c == '+' || c == '-') {
            store(static_cast<char>(c));
            if (!justE) {
                invalid = true;
                break;
            }
            state = kExponentSign;
            justE = false;
        } else if (c == '\t' || c == '\n' || c == '\r' || isControl(c) || c >= 128) {
            countOther(c);
        } else {
            if (c != ' ') putBack(c);
            break;
        }
    }
    if (text_) text_[length_] = '\0';
    if (invalid || (exponent && exponentDigits == 0) || integerDigits == 0) {
        P21_ERROR("Invalid number '%s'", textShown().c_str());
        return finish(P21_UNREADABLE);
    }
    if (dot || exponent) {
        const char* begin = text_[0] == '+' ? text_ + 1 : text_;
        double value = 0.0;
        if (!convertReal(begin, text_ + length_, value)) {
            P21_ERROR("Number '%s' is beyond the range of reals", textShown().c_str());
            return finish(P21_UNREADABLE);
        }
        realValue_ = value;
        return finish(P21_REAL);
    }
    int64_t value = 0;
    bool negative = text_[0] == '-';
    bool outOfRange = false;
    for (uint32_t i = isDigit(text_[0]) ? 0 : 1; i < length_; ++i) {
        value = value * 10 + (text_[i] - '0');
        if (value > int64_t(INT32_MAX) + 1) {
            outOfRange = true;
            break;
        }
    }
    if (!negative && value > INT32_MAX) outOfRange = true;
    if (outOfRange) {
        // A 32-bit integer slot cannot hold it: say so rather than store a wrapped value.
        P21_ERROR("Integer '%s' out of range, using %d.", textShown().c_str(), negative ? INT32_MIN : INT32_MAX);
        value = negative ? INT32_MIN : INT32_MAX;
        clamped_ = true;
    } else if (negative) {
        value = -value;
    }
    intValue_ = static_cast<uint32_t>(static_cast<int32_t>(value));
    return finish(P21_INTEGER);
}

int32_t VornP21Scanner::readEnumeration() {
    enum { kLeading, kName, kTrailing } state = kLeading;
    uint32_t leading = 1;
    uint32_t trailing = 0;
    bool whitespace = false;
    bool lower = false;
    for (;;) {
        int c = get();
        if (c < 0) {
            if (state == kTrailing) break;
            if (text_) text_[length_] = '\0';
            P21_WARN("End of file in enumeration.");
            return finish(P21_EOF);
        }
        if (c == '.') {
            if (state == kLeading) ++leading;
            else {
                state = kTrailing;
                ++trailing;
            }
        } else if (isLetter(c) || isDigit(c) || c == '_') {
            if (state == kTrailing) {
                // ".T..F." is two enumerations: hand back the dot that opens the second.
                putBack(c);
                if (trailing >= 2) {
                    putBack('.');
                    --trailing;
                }
                break;
            }
            state = kName;
            store(static_cast<char>(c));
            if (isLower(c)) lower = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            countOther(c);
            if (state == kTrailing) break;
            if (state == kName) whitespace = true;
        } else if (isControl(c) || c >= 128) {
            countOther(c);
            P21_WARN("Illegal character %#.2x in enum.", c);
        } else {
            putBack(c);
            break;
        }
    }
    if (text_) text_[length_] = '\0';
    if (length_ == 0) {
        uint32_t dots = leading + trailing;
        if (dots == 1) P21_WARN("Single dot ('.') is not valid syntax.");
        else if (dots == 2) P21_WARN("Empty enum ('..') is not valid syntax.");
        else P21_WARN("Multiple dots ('...') is not valid syntax.");
        return finish(P21_UNREADABLE);
    }
    if (leading > 1) {
        ++counters_.extraDots;
        P21_WARN("Extra dots at start of enum '%s', ignored.", textShown().c_str());
    }
    if (trailing == 0) {
        ++counters_.extraDots;
        P21_WARN("Closing dot ('.') missing from enum '%s'.", textShown().c_str());
    } else if (trailing > 1) {
        ++counters_.extraDots;
        P21_WARN("Extra dots at end of enum '%s', ignored.", textShown().c_str());
    }
    if (whitespace) P21_WARN("Whitespace in enum '%s', ignored", textShown().c_str());
    if (lower) P21_WARN("Lowercase characters in enum '%s'", textShown().c_str());
    return finish(P21_ENUM);
}

int32_t VornP21Scanner::readBinary() {
    for (;;) {
        int c = get();
        if (hexValue(c) >= 0) {
            store(static_cast<char>(c));
        } else if (c == '"') {
            return finish(P21_BINARY);
        } else if (c < 0) {
            P21_WARN("End of file in binary.");
            return finish(P21_EOF);
        } else if (c == '\n' || c == '\r') {
            countOther(c);
        } else if (c == '\\') {
            int d = get();
            int e = (d == 'N' || d == 'F') ? get() : -1;
            if (e != '\\') {
                putBack(e >= 0 ? e : d);
                P21_WARN("Illegal character in binary, ignored.");
                return finish(P21_UNREADABLE);
            }
        } else if (isControl(c) || c >= 128) {
            countOther(c);
        } else {
            putBack(c);
            P21_WARN("Illegal character in binary, ignored.");
            return finish(P21_UNREADABLE);
        }
    }
}

int32_t VornP21Scanner::readResource() {
    uint32_t startLine = trace_.line;
    for (;;) {
        int c = get();
        if (c == '>') break;
        if (c < 0) {
            if (text_) text_[length_] = '\0';
            P21_WARN("End of file in url on line %u", startLine);
            return finish(P21_EOF);
        }
        if (c == '\n') ++trace_.line;
        else if (c != '\r') store(static_cast<char>(c));
    }
    int c = skipFiller(get());
    if (c == '=') return finish(P21_STRING_DECL);
    putBack(c);
    return finish(P21_RESOURCE);
}

// ---- strings ----

int VornP21Scanner::directiveByte() {
    for (;;) {
        int c = get();
        if (c == '\n') {
            ++trace_.line;
        } else if (c == '\r') {
        } else if (isControl(c) || c >= 128) {
            countOther(c);
            P21_WARN("Unexpected character %#.2x in string escape, ignored.", c);
        } else {
            return c;
        }
    }
}

void VornP21Scanner::storeCodePoint(uint32_t code) {
    if (code == 0) {
        P21_WARN("Null character '\\X\\00' not allowed in string.");
        return;
    }
    if (code > 0x10FFFF) {
        P21_WARN("Invalid UCS character U-%08x, ignored.", code);
        return;
    }
    char bytes[4];
    char* end = vorn_utf8_encode(bytes, code);
    for (char* p = bytes; p < end; ++p) store(*p);
}

int32_t VornP21Scanner::readString() {
    uint32_t startLine = trace_.line;
    int part = 1;
    bool lowerHexSeen = false;
    for (;;) {
        if (input_) {
            // Plain text up to the next quote, directive, line end or (while recovering) ';'.
            const unsigned char* buffer = input_->buffer();
            const uint64_t from = input_->pos();
            const uint64_t end = input_->end();
            uint64_t p = from;
            while (p < end) {
                unsigned char b = buffer[p];
                if (b == '\'' || b == '\\' || b < ' ' || (b == ';' && recovering_)) break;
                ++p;
            }
            if (p > from) {
                storeBytes(buffer + from, static_cast<uint32_t>(p - from));
                input_->setPos(p);
            }
        }
        int c = get();
        switch (c) {
        case -1:
            if (text_) text_[length_] = '\0';
            P21_WARN("End of file in string on line %u", startLine);
            return finish(P21_STRING);
        case '\'': {
            int d = get();
            if (d == '\'') {
                store('\'');
                break;
            }
            int after = skipFiller(d);
            if (after == ',' || after == ')' || after == ';' || after < 0) {
                putBack(after);
                return finish(P21_STRING);
            }
            if (after == '=') return finish(P21_STRING_DECL);
            P21_WARN("Possible unescaped single quote in string.");
            store('\'');
            putBack(after);
            break;
        }
        case ';':
            if (recovering_) return finish(P21_SEMICOLON);
            store(';');
            break;
        case '\\':
            readStringDirective(part, lowerHexSeen);
            break;
        case '\n':
            ++trace_.line;
            break;
        case '\r': case '\v': case '\f':
            break;
        default:
            store(static_cast<char>(c));
            break;
        }
    }
}

void VornP21Scanner::readStringDirective(int& part, bool& lowerHexSeen) {
    int c = directiveByte();
    switch (c) {
    case '\\':
        store('\\');
        return;
    case 'S': {
        int d = directiveByte();
        if (d != '\\') {
            if (d >= 0) P21_ERROR("Unknown directive '\\S%c', expecting \\S\\.", d);
            storeText("\\S");
            putBack(d);
            return;
        }
        int b = get();
        if (b < 0) return;
        uint8_t byte = static_cast<uint8_t>(b + 128);
        storeCodePoint(byte < 160 ? byte : vorn_iso8859_char(part, byte));
        return;
    }
    case 'P': {
        int d = directiveByte();
        if (d == '\\') {
            P21_ERROR("Missing ISO 8859 alphabet code, expecting \\P[A-I]\\.");
            part = 1;
            return;
        }
        if (!isUpper(d)) {
            if (d >= 0) P21_ERROR("Unknown directive '\\P%c', expecting \\P[A-I]\\.", d);
            putBack(d);
            return;
        }
        int e = directiveByte();
        if (e != '\\') {
            if (e >= 0) P21_ERROR("Unknown directive '\\P%c%c', expecting \\P%c\\.", d, e, d);
            part = 1;
            putBack(e);
            return;
        }
        if (d <= 'P') {
            part = d - 'A' + 1;
            if (part >= 10) P21_WARN("ISO 8859-%d alphabet code '%c' is nonstandard.", part, d);
        } else {
            P21_WARN("Unknown ISO 8859 alphabet code '%c', expecting \\P[A-I]\\.", d);
            part = 1;
        }
        return;
    }
    case 'X': {
        int d = directiveByte();
        if (d == '\\') {
            uint32_t code = 0;
            for (int i = 0; i < 2; ++i) {
                int h = directiveByte();
                int v = hexValue(h);
                if (v < 0) {
                    if (h >= 0 && h != '\\') P21_ERROR("Unexpected character '%c' in \\X\\ hex sequence.", h);
                    putBack(h);
                    return;
                }
                if (isLower(h) && !lowerHexSeen) {
                    lowerHexSeen = true;
                    P21_WARN("Lower case in hex sequence.");
                }
                code = code * 16 + uint32_t(v);
            }
            storeCodePoint(code);
            return;
        }
        if (d == '2' || d == '4') {
            int e = directiveByte();
            if (e != '\\') {
                if (e >= 0) {
                    if (d == '2') P21_ERROR("Unknown directive '\\X2%c', expecting \\X2\\.", e);
                    else P21_ERROR("Unknown directive '\\X4%c', expecting \\X4\\.", e);
                }
                store('\\');
                store('X');
                store(static_cast<char>(d));
                putBack(e);
                return;
            }
            readHexRun(d == '2' ? 4 : 8, lowerHexSeen);
            return;
        }
        if (d == '0') {
            int e = directiveByte();
            if (e == '\\') {
                P21_ERROR("Unexpected end hex \\X0\\ directive in string.");
                storeText("\\X0\\");
                return;
            }
            if (e >= 0) P21_ERROR("Unknown directive '\\X0%c' in string.", e);
            storeText("\\X0");
            putBack(e);
            return;
        }
        if (d >= 0) P21_ERROR("Unknown directive '\\X%c', expecting \\X\\, \\X2\\, or \\X4\\.", d);
        storeText("\\X");
        putBack(d);
        return;
    }
    case 'N':
    case 'F': {
        int d = directiveByte();
        if (d == '\\') return;
        if (d >= 0) {
            if (c == 'N') P21_ERROR("Unknown directive '\\N%c', expecting \\N\\.", d);
            else P21_ERROR("Unknown directive '\\F%c', expecting \\F\\.", d);
        }
        store('\\');
        store(static_cast<char>(c));
        putBack(d);
        return;
    }
    default:
        if (c < 0) return;
        P21_ERROR("Unknown directive '\\%c' in string.", c);
        store('\\');
        putBack(c);
        return;
    }
}

void VornP21Scanner::readHexRun(uint32_t group, bool& lowerHexSeen) {
    uint32_t digits = 0;
    uint32_t code = 0;
    for (;;) {
        int h = directiveByte();
        int v = hexValue(h);
        if (v >= 0) {
            if (isLower(h) && !lowerHexSeen) {
                lowerHexSeen = true;
                P21_WARN("Lower case in hex sequence.");
            }
            code = code * 16 + uint32_t(v);
            if (++digits % group == 0) {
                storeCodePoint(code);
                code = 0;
            }
            continue;
        }
        if (h != '\\') {
            if (h >= 0) P21_ERROR("Unexpected character '%c' in \\X\\ hex sequence.", h);
            putBack(h);
            return;
        }
        int d = directiveByte();
        if (d == 'X') {
            int e = directiveByte();
            if (e != '0') {
                if (e >= 0) P21_ERROR("Unknown directive '\\X%c', expecting \\X0\\.", e);
                putBack(e);
                return;
            }
            int f = directiveByte();
            if (f != '\\') {
                if (f >= 0) P21_ERROR("Unknown directive '\\X0%c', expecting \\X0\\.", f);
                putBack(f);
                return;
            }
            if (digits % group != 0)
                P21_WARN("Short hex sequence (%u digits), expecting multiple of %u.", digits, group);
            return;
        }
        if (d == 'N' || d == 'F') {
            int e = directiveByte();
            if (e == '\\') continue;
            if (e >= 0) {
                if (d == 'N') P21_ERROR("Unknown directive '\\N%c', expecting \\N\\.", e);
                else P21_ERROR("Unknown directive '\\F%c', expecting \\F\\.", e);
            }
            store('\\');
            store(static_cast<char>(d));
            putBack(e);
            return;
        }
        if (d >= 0) P21_ERROR("Unknown directive '\\%c' in hex constant.", d);
        putBack(d);
        return;
    }
}

// ---- checks and recovery ----

int32_t VornP21Scanner::check(int32_t kind) {
    if (kind_ == kind) return 0;
    vorn_report_code(vorn_p21_errors(), 2026, vorn_p21_token_name(kind), tokenShown());
    return 3;
}

void VornP21Scanner::skipToSemicolon() {
    recovering_ = true;
    for (;;) {
        next();
        if (isBoundary(kind_)) {
            depth_ = 0;
            break;
        }
        if (kind_ == P21_SEMICOLON) {
            // A ';' closes the instance, whatever parentheses the skipped text left open.
            recovering_ = false;
            depth_ = 0;
            next();
            break;
        }
    }
    recovering_ = false;
}

void VornP21Scanner::skipToDepth(uint32_t depth) {
    for (;;) {
        if (depth_ < depth) return;
        if (isBoundary(kind_) || kind_ == P21_SEMICOLON) {
            depth_ = 0;
            return;
        }
        next();
    }
}

void VornP21Scanner::skipValue(uint32_t depth) {
    for (;;) {
        next();
        if ((kind_ == P21_COMMA || kind_ == P21_SLASH) && depth_ <= depth) return;
        if (kind_ == P21_RPAREN && depth_ < depth) return;
        if (endsValue(kind_)) {
            depth_ = 0;
            return;
        }
    }
}

void VornP21Scanner::skipAttribute() {
    uint32_t depth = depth_;
    if (kind_ == P21_LPAREN && depth != 0) --depth;
    skipValue(depth);
}

void VornP21Scanner::skipHeaderEntity() {
    for (;;) {
        next();
        if (isBoundary(kind_)) {
            depth_ = 0;
            return;
        }
        if (kind_ == P21_SEMICOLON) {
            depth_ = 0;
            next();
            return;
        }
        if ((kind_ == P21_KEYWORD || kind_ == P21_USER_KEYWORD) && depth_ == 0) return;
    }
}

void VornP21Scanner::skipAnchor() {
    for (;;) {
        next();
        if (isBoundary(kind_)) {
            depth_ = 0;
            return;
        }
        if (kind_ == P21_STRING_DECL) return;
        if (kind_ == P21_SEMICOLON) {
            depth_ = 0;
            next();
            return;
        }
    }
}

// ---- summary ----

void VornP21Scanner::reportSummary(bool complete) {
    trace_.line = 0;
    trace_.entityId = 0;
    // A read that stopped early leaves the references to everything after it unresolved; the error
    // that stopped it already says the file ends there, so they are not named.
    iorefs_.forEach([&](uint32_t id, vorn_ioref* record) {
        if (!record->isUnresolved() || !record->hasPending()) return;
        if (complete) P21_WARN("Unresolved reference to instance #%u.", id);
        // The slots stay empty; their holders keep the id, so that whoever follows them learns that
        // part of the model is missing from the file rather than left out by intent.
        for (vorn_udef* use = record->pending(); use; use = use->next) vorn_missing_reference_keep(use->holder, id);
    });
    iorefs_.clear();
    const VornP21Counters& n = counters_;
    if (n.lowercaseExponents) P21_WARN("Lowercase 'e' used for exponent. (%u occurrences)", n.lowercaseExponents);
    if (n.lowercaseKeywords) P21_WARN("Lowercase letters used in keywords. (%u occurrences)", n.lowercaseKeywords);
    if (n.tabs) P21_WARN("Tabs used in file, ignored. (%u occurrences)", n.tabs);
    if (n.controls) P21_WARN("Control characters in file. (%u occurrences)", n.controls);
    if (n.nonAscii) P21_WARN("Non-ASCII characters in file. (%u occurrences)", n.nonAscii);
    if (n.missingExponentDots)
        P21_WARN("Numbers missing dot before exponent. (%u occurrences)\n\tExample '1e5' should be '1.e5'",
                 n.missingExponentDots);
    if (n.extraDots)
        P21_WARN("Extra or missing dots ('.') in file. (%u occurrences)\n\tUsually from emailing as an "
                 "attachment, zip the file\n\t before sending to avoid this problem",
                 n.extraDots);
}
