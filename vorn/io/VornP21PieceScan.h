// VornP21PieceScan: the data of a large plain exchange file cut at instance boundaries into pieces
// whose tokens are scanned on other threads, handed to the one reading scanner in file order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vorn/io/VornInputStream.h"
#include "vorn/io/VornP21Scanner.h"

// Threads that scan ahead: 0 means one per usable processor (the default), 1 never splits a file.
void vorn_p21_set_scan_threads(uint32_t threads);
uint32_t vorn_p21_scan_threads();
// Files from `minFileBytes` on are split, into pieces of about `pieceBytes`; 0 restores a default.
// Small values let tests split small files.
void vorn_p21_set_scan_pieces(uint64_t minFileBytes, uint64_t pieceBytes);
uint64_t vorn_p21_scan_min_file_bytes();
uint64_t vorn_p21_scan_piece_bytes();
// Pieces whose scanned tokens a read used, counted over the process.
uint64_t vorn_p21_pieces_handed_out();
// Threads that scan ahead for a file of that length: 0 when it is read on one thread.
uint32_t vorn_p21_scan_threads_for(uint64_t fileBytes);

// The start of the next instance in `bytes` found from its end backwards: the offset just past a
// ';' followed by blanks and "#<digits>=" (or "#<digits> ="), or 0 when there is none. Only a
// candidate: a ';' and '#' inside a string or comment look the same, which the piece scan finds
// out when it reads the piece before.
size_t vorn_p21_split_point(const unsigned char* bytes, size_t length);

// One token scanned ahead. Its text follows the texts of the tokens before it in the piece's text
// bytes, each with a '\0' after it; numbers and entity names carry none, their values being all a
// read takes from them.
// Fixed-size records cost the reading thread least to take in.
// A '(' whose ')' is in the same piece carries what its list holds, found while scanning, so that
// the reading thread need not walk the list to size it.
enum : uint8_t {
    kVornP21ListCounted = 1,     // intValue: the values of the list, 0 for "()"
    kVornP21ListPlainReals = 2,  // also: only "real,real,...,real)" follow, without line ends
};
struct VornP21TokenRecord {
    uint8_t kind;
    uint8_t listFlags;  // for a '(': kVornP21List*
    uint16_t lines;   // line ends since the token before (or the piece's start)
    uint32_t length;  // text bytes
    union {
        uint32_t intValue;  // integers, entity names, and a counted list's values
        double realValue;   // reals
    };
};
static_assert(sizeof(VornP21TokenRecord) == 16, "token records are 16 bytes");

// Style faults the scanner counted while reading a piece's token: added to the reading scanner's
// counters when it takes that token, so a read that stops early counts what it read, no more.
struct VornP21CountEvent {
    uint32_t token;  // index in the piece
    VornP21Counters counted;
};

// The tokens of one piece, for the reading scanner.
struct VornP21PieceTokens {
    const VornP21TokenRecord* begin = nullptr;
    const VornP21TokenRecord* end = nullptr;
    const VornP21CountEvent* counts = nullptr;
    const VornP21CountEvent* countsEnd = nullptr;
    const char* texts = nullptr;
    uint32_t line = 0;  // the line the piece starts on
};

class VornP21PieceScan {
public:
    // Starts `threads` threads on the rest of `stream`, a plain file read up to stream->pos(),
    // whose next token is on line `line`. The stream is left at its end.
    VornP21PieceScan(VornInputFile* stream, uint32_t line, uint32_t threads, uint64_t pieceBytes);
    // Stops and joins the threads.
    ~VornP21PieceScan();
    VornP21PieceScan(const VornP21PieceScan&) = delete;
    VornP21PieceScan& operator=(const VornP21PieceScan&) = delete;

    // The tokens of the next piece in file order, the one handed out before being used up; the
    // last piece ends with the end of the file. False when the next piece was not scanned cleanly
    // (a message, a split that fell inside a string or comment): the caller reads on from rest(),
    // at restLine().
    bool nextPiece(VornP21PieceTokens& piece);
    // After nextPiece() answered false: the stream of the bytes not yet handed out as tokens.
    VornInputStream* rest();
    uint32_t restLine() const { return line_; }

private:
    struct Piece;
    class RestInput;

    void work();
    void scanPieces();
    Piece* takePiece();
    void markEnd();
    void scan(Piece& piece, VornP21Scanner& scanner);
    // Asks the threads to stop and joins them; the pieces cut so far stay queued.
    void stopThreads();

    VornInputFile* stream_;
    uint64_t pieceBytes_;
    uint32_t window_;
    std::vector<std::thread> threads_;

    // One thread cuts the file at a time (under cutMutex_, which keeps the pieces in file order);
    // mutex_ guards the queue only, so the reading thread never waits for a file read. Scanners
    // wait for room in the window, the reading thread for its next piece: each is woken alone.
    std::mutex cutMutex_;
    std::mutex mutex_;
    std::condition_variable roomFreed_;
    std::condition_variable pieceDone_;
    bool readerWaiting_ = false;
    bool stop_ = false;
    bool atEnd_ = false;               // the file is read to its end (or to a read error)
    std::exception_ptr failure_;       // what a scanning thread threw: the read fails with it
    std::vector<unsigned char> carry_;  // bytes read after the last split (under cutMutex_)
    uint64_t taken_ = 0;                // pieces cut so far
    uint64_t consumed_ = 0;             // pieces handed out whole
    std::deque<std::unique_ptr<Piece>> pieces_;  // cut, not yet handed out whole, in file order
    std::vector<std::unique_ptr<Piece>> spare_;  // used up, kept for their memory

    // The piece handed out last, and the line the next one starts on.
    bool handedOut_ = false;
    uint32_t line_ = 1;
    std::unique_ptr<RestInput> rest_;
};
