// VornP21Scanner: splits Part 21 exchange-structure text into tokens, decoding strings to UTF-8.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/VornMessage.h"
#include "vorn/core/VornMessageHold.h"
#include "vorn/io/vorn_ioref.h"

class VornInputStream;
class VornP21PieceScan;
struct VornP21TokenRecord;
struct VornP21CountEvent;

// Token kinds; vorn_p21_token_name gives the word that messages print.
enum VornP21Token : int32_t {
    P21_UNREADABLE = 1,
    P21_EOF = 2,
    P21_BINARY = 3,
    P21_DOLLAR = 4,
    P21_COMMA = 5,
    P21_DATA = 6,
    P21_END_ISO = 7,
    P21_ENDSCOPE = 8,
    P21_ENDSEC = 9,
    P21_ENTITY_DECL = 10,  // #n followed by '=' (consumed)
    P21_ENTITY_REF = 11,   // #n
    P21_ENUM = 12,
    P21_EQUALS = 13,
    P21_HEADER = 14,
    P21_INTEGER = 15,
    P21_ISO = 16,
    P21_KEYWORD = 17,
    P21_LPAREN = 18,
    P21_STAR = 19,
    P21_REAL = 20,
    P21_RPAREN = 21,
    P21_SCOPE = 22,
    P21_SEMICOLON = 23,
    P21_SLASH = 24,
    P21_STRING = 25,
    P21_STRING_DECL = 26,  // a string or <resource> followed by '=' (consumed)
    P21_RESOURCE = 27,     // <resource> not followed by '='
    P21_USER_KEYWORD = 28,
};

const char* vorn_p21_token_name(int32_t kind);

// Text of a file as a message quotes it: whole up to 80 bytes, else its first 40 (no UTF-8
// character cut), "..." and its length, so that a keyword of 50 MB makes a line of one.
std::string vorn_p21_shown(const char* text, size_t length);
inline std::string vorn_p21_shown(const char* text) { return text ? vorn_p21_shown(text, std::strlen(text)) : ""; }
inline std::string vorn_p21_shown(const std::string& text) { return vorn_p21_shown(text.data(), text.size()); }

// The style faults the scanner counts for the summary at the end of a read.
struct VornP21Counters {
    uint32_t lowercaseExponents = 0;
    uint32_t lowercaseKeywords = 0;
    uint32_t tabs = 0;
    uint32_t controls = 0;
    uint32_t nonAscii = 0;
    uint32_t missingExponentDots = 0;
    uint32_t extraDots = 0;

    void add(const VornP21Counters& more) {
        lowercaseExponents += more.lowercaseExponents;
        lowercaseKeywords += more.lowercaseKeywords;
        tabs += more.tabs;
        controls += more.controls;
        nonAscii += more.nonAscii;
        missingExponentDots += more.missingExponentDots;
        extraDots += more.extraDots;
    }
    // What was counted since `before`.
    VornP21Counters since(const VornP21Counters& before) const {
        VornP21Counters d;
        d.lowercaseExponents = lowercaseExponents - before.lowercaseExponents;
        d.lowercaseKeywords = lowercaseKeywords - before.lowercaseKeywords;
        d.tabs = tabs - before.tabs;
        d.controls = controls - before.controls;
        d.nonAscii = nonAscii - before.nonAscii;
        d.missingExponentDots = missingExponentDots - before.missingExponentDots;
        d.extraDots = extraDots - before.extraDots;
        return d;
    }
    bool any() const {
        return lowercaseExponents || lowercaseKeywords || tabs || controls || nonAscii || missingExponentDots || extraDots;
    }
};

class VornP21Scanner {
public:
    VornP21Scanner();
    ~VornP21Scanner();
    VornP21Scanner(const VornP21Scanner&) = delete;
    VornP21Scanner& operator=(const VornP21Scanner&) = delete;

    // Binds the stream and starts a new read: line 1, no counters, no records.
    void setInput(VornInputStream* stream);
    // For a piece of a file scanned ahead, after setInput: no messages (spoke() says whether there
    // would have been one), no reference records, no byte-order mark.
    void setPieceMode();
    bool spoke() const { return spoke_; }
    // From the next token on, tokens come from pieces scanned ahead (null: from the stream again).
    void setTokenSource(VornP21PieceScan* source);
    // True when no token is pushed back or recorded: the next one comes straight from the input.
    bool idle() const { return !pushedBack_ && replayIndex_ == 0 && lookaheadCount_ == 0; }

    // Kind of the next token: the current one again after pushBack, else a recorded one, else read.
    int32_t next() {
        int32_t k = !pushedBack_ && replayIndex_ == 0 ? (nextRecord_ < plainEnd_ ? takeRecord() : read()) : nextHeld();
        if (k == P21_EOF && watchEnd_ && !afterEnd_ && !quiet_) afterEnd_ = std::make_unique<VornMessageHold>();
        return k;
    }
    // From here on the end of the file is early (see reportEarlyEnd), until allowEnd.
    void watchEarlyEnd() { watchEnd_ = true; }
    void allowEnd() { watchEnd_ = false; }
    // A file that ends early makes every open instance, list and section complain; of what was
    // said after its end was met, only the last (the outermost: the section or file left open) is
    // reported. Called once the read has unwound.
    void reportEarlyEnd() {
        if (!afterEnd_) return;
        // A token too long to hold said so itself: what was left open at the end it made follows.
        if (tooLong_) afterEnd_->discard();
        afterEnd_->keepLast();
        afterEnd_.reset();
    }
    // The bytes of a token held when it grew too long to hold (the input ended there; see
    // setTextLimit); 0 when no token did.
    uint64_t tooLong() const { return tooLong_; }
    // The most bytes a token's text may take (about 4 GB by default, the most its length holds):
    // a token that needs more ends the input, as one that memory cannot hold does.
    void setTextLimit(uint64_t bytes) { textLimit_ = bytes; }

    // The next call of next() answers the current token again.
    void pushBack() { pushedBack_ = true; }
    // Reads a token from the input and records it for replay by the following next() calls.
    int32_t recordNext();
    // Instead of recording: true when the tokens after the current one up to the instance's ';' are
    // all in the piece scanned ahead at hand, so that they can be read again from there. Then, once
    // read with next(), replayFromMark() has the following next() calls read them again exactly as
    // recorded tokens would replay (style faults counted once).
    bool markForReplay();
    void replayFromMark();
    // Right after the '(' of a complex instance taken from the pieces scanned ahead: when its parts
    // stand plainly up to its closing ')' (each a keyword followed by its list, no token a read
    // would remark on, no style faults counted), their names replace `names` and true. Nothing is
    // read either way.
    bool complexPartNamesAhead(std::vector<std::string_view>& names, uint32_t& lines) const;

    // 0 and moves on when the current token has this kind, else message 2026 and 3 (no move).
    int32_t expect(int32_t kind) {
        if (kind_ != kind) return check(kind);
        next();
        return 0;
    }
    // The same test and message, without moving.
    int32_t check(int32_t kind);

    // Error recovery; "boundaries" (end of file, section words, entity declarations) stop every
    // skip without being consumed and reset the depth.
    void skipToSemicolon();
    void skipToDepth(uint32_t depth);
    void skipValue(uint32_t depth);
    void skipAttribute();
    void skipHeaderEntity();
    void skipAnchor();

    // Right after a '(' read from the input: the number of values before its ')' when the buffered
    // bytes show it plainly (no comment, the ')' already buffered), else 0. A sizing hint only.
    uint32_t countValuesAhead() const;
    // Right after a '(' read from the input or the pieces scanned ahead: when the list holds only
    // reals in their plain form ("1.5,-2.,3.E-2)") up to a ')' that is already at hand, their values
    // replace `values`, that ')' becomes the current token (as if every token before it had been
    // read one by one, which would say nothing), and true. Else false, with nothing read.
    bool readPlainReals(std::vector<double>& values);

    // Reports the unresolved references (each one when the read was complete; a read that stopped
    // early said why, which covers them) and the counters, then frees the records.
    void reportSummary(bool complete = true);

    int32_t kind() const { return kind_; }
    // The token's text; plain numbers and entity names, read by their values, may have none.
    const char* text() const { return shown_; }
    uint32_t textLength() const { return length_; }
    uint32_t intValue() const { return intValue_; }
    // The integer read is the 32-bit value nearest to one out of range (said as an error).
    bool clamped() const { return clamped_; }
    int32_t integerValue() const { return static_cast<int32_t>(intValue_); }
    double realValue() const { return realValue_; }
    vorn_ioref* ioref() const { return ioref_; }
    uint32_t depth() const { return depth_; }
    uint32_t line() const { return trace_.line; }
    bool recovering() const { return recovering_; }
    void setRecovering(bool on) { recovering_ = on; }
    const VornP21Counters& counters() const { return counters_; }
    VornIorefIndex& iorefs() { return iorefs_; }
    // The location frame (file, line, entity id) the reader pushes while it reads.
    VornErrorFileTrace& trace() { return trace_; }
    // The current token as messages print it: its text for keywords (cut as vorn_p21_shown cuts
    // it), else its word.
    const char* tokenShown() const;

private:
    struct SavedToken {
        int32_t kind;
        uint32_t intValue;
        double realValue;
        vorn_ioref* ioref;
        uint64_t textAt;  // in lookaheadText_
        uint32_t textLength;
        uint32_t line;
        uint32_t entityId;
        uint32_t depth;
        bool clamped;
    };

    int32_t read();
    int32_t readAny();
    void updateBytesAtHand();
    int32_t readFromSource();
    // The next token of the piece at hand, which is there and has no style faults to count.
    int32_t takeRecord();
    int32_t takeReference(const VornP21TokenRecord& token, int32_t kind);
    int32_t takeRecordText(const VornP21TokenRecord& token, int32_t kind);
    // Sets plainEnd_ from the piece's end and its next counted token.
    void limitPlainRecords();
    bool takePiece();
    uint32_t countRecordsAhead() const;
    bool readPlainRealRecords(std::vector<double>& values);
    bool closedPlainList();
    int32_t readCommonStart();
    int32_t nextHeld();
    int32_t finish(int32_t kind);
    void restore(const SavedToken& token);

    // The current text as messages quote it (vorn_p21_shown).
    std::string textShown() const { return vorn_p21_shown(text_, length_); }
    int32_t readKeyword(bool userDefined, bool lower);
    int32_t readEntityName();
    int32_t readNumber(int first);
    bool readPlainNumber(int first);
    int32_t readEnumeration();
    int32_t readBinary();
    int32_t readResource();
    int32_t readString();
    void readStringDirective(int& part, bool& lowerHexSeen);
    void readHexRun(uint32_t group, bool& lowerHexSeen);
    int32_t classifyKeyword(bool userDefined, bool hyphen);

    void skipComment();
    void betweenTokenDirective();
    // Skips blanks, line ends, control and non-ASCII bytes, comments and \N\ \F\ directives from
    // byte c on; answers the first other byte (-1 at the end), which the caller still holds.
    int skipFiller(int c);
    // Next byte of a string directive: control and non-ASCII bytes skipped with a warning,
    // line ends skipped silently.
    int directiveByte();
    void countOther(int c);
    void storeCodePoint(uint32_t code);

    void store(char c) {
        if (length_ + 8 >= capacity_ && !grow()) return;
        text_[length_++] = c;
    }
    void storeText(const char* s);
    void storeBytes(const unsigned char* bytes, uint32_t n) {
        if (length_ + 8 + uint64_t(n) >= capacity_) return storeBytesSlow(bytes, n);
        memcpy(text_ + length_, bytes, n);
        length_ += n;
    }
    void storeBytesSlow(const unsigned char* bytes, uint32_t n);
    bool grow();
    void putBack(int c);
    int get();

    VornInputStream* input_ = nullptr;
    VornErrorFileTrace trace_;
    char* text_ = nullptr;
    // The current token's text: text_, or for a token taken from a piece scanned ahead, its text
    // in place there.
    const char* shown_ = nullptr;
    uint32_t length_ = 0;
    uint32_t capacity_ = 0;
    uint64_t textLimit_ = UINT32_MAX;
    bool overflow_ = false;
    bool clamped_ = false;
    mutable std::string shownCut_;  // tokenShown's text when it had to be cut
    uint64_t tooLong_ = 0;  // see tooLong()
    std::unique_ptr<VornInputStream> ended_;  // the input from a token too long to hold on: no byte
    bool pushedBack_ = false;
    bool replayed_ = false;  // the current token came from the lookahead, not from the input
    bool atStart_ = true;
    // Tokens are read from the input's bytes, past its start: !source_ && input_ && !atStart_.
    bool bytesAtHand_ = false;
    int32_t kind_ = P21_UNREADABLE;
    std::vector<SavedToken> lookahead_;
    std::vector<char> lookaheadText_;  // the recorded tokens' texts, one after the other
    uint32_t lookaheadCount_ = 0;  // tokens recorded in lookahead_; the rest wait for reuse
    uint32_t replayIndex_ = 0;
    uint32_t depth_ = 0;
    bool recovering_ = false;
    VornIorefIndex iorefs_;
    uint32_t intValue_ = 0;
    double realValue_ = 0.0;
    vorn_ioref* ioref_ = nullptr;
    VornP21Counters counters_;
    VornP21PieceScan* source_ = nullptr;
    const VornP21TokenRecord* nextRecord_ = nullptr;  // the rest of the piece handed out last
    const VornP21TokenRecord* endRecord_ = nullptr;
    const VornP21TokenRecord* firstRecord_ = nullptr;
    // Tokens before this one are taken by takeRecord alone: no piece to fetch, no counts to add.
    // Null when tokens are not taken from pieces.
    const VornP21TokenRecord* plainEnd_ = nullptr;
    const VornP21CountEvent* nextCount_ = nullptr;  // style faults counted at the piece's tokens
    const VornP21CountEvent* endCount_ = nullptr;
    const char* nextText_ = nullptr;
    // Where markForReplay was called; `pending` while the piece's end is moved to the current token
    // so that the next read takes the tokens from the mark again.
    struct ReplayMark {
        const VornP21TokenRecord* record = nullptr;
        const VornP21TokenRecord* end = nullptr;
        const char* text = nullptr;
        uint32_t line = 0;
        uint32_t depth = 0;
        uint32_t entityId = 0;
        bool pending = false;
    } mark_;
    bool quiet_ = false;
    bool spoke_ = false;
    bool watchEnd_ = false;
    // Holds the messages said after an early end of the file until reportEarlyEnd.
    std::unique_ptr<VornMessageHold> afterEnd_;
    bool collectRefs_ = true;
};
