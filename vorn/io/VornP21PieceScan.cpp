// Scanning ahead on several threads. The reading thread still builds every object in file order;
// the others only turn pieces of bytes into compact token records, which costs about a third of a
// read. A piece whose scan said anything (a warning, an odd string, a split inside a string or
// comment) is never used: from it on, the reading scanner reads the bytes itself, so messages and
// results are those of a read on one thread.
#include "vorn/io/VornP21PieceScan.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "vorn/core/VornThread.h"

namespace {

constexpr uint64_t kDefaultMinFileBytes = 8u << 20;
// Pieces in flight hold their tokens beside the objects being built: smaller ones keep the peak
// memory of a large read lower at no cost in speed.
constexpr uint64_t kDefaultPieceBytes = 128u << 10;
// One thread scans about twice as fast as the reading thread builds objects; a few more only
// cover for a busy machine, and every piece in flight holds memory.
constexpr uint32_t kMostScanners = 3;
constexpr uint64_t kSmallestPiece = 16;
// A piece grows up to this many times its size to reach the end of an instance.
constexpr uint64_t kLongestPiece = 16;

std::atomic<uint32_t> gThreads{0};
std::atomic<uint64_t> gMinFileBytes{kDefaultMinFileBytes};
std::atomic<uint64_t> gPieceBytes{kDefaultPieceBytes};
std::atomic<uint64_t> gHandedOut{0};

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A piece's bytes as a stream, for the scanner of a scanning thread.
class MemoryInput : public VornInputStream {
public:
    MemoryInput(const unsigned char* bytes, size_t length) : bytes_(bytes), left_(length) {}
    uint64_t fill() override {
        const uint64_t n = std::min<uint64_t>(left_, capacity());
        if (n) memcpy(buffer() + start(), bytes_, n);
        bytes_ += n;
        left_ -= n;
        return delivered(n);
    }

private:
    const unsigned char* bytes_;
    size_t left_;
};

// Follows the lists of a piece as its tokens are recorded and marks each '(' with what its list
// held once its ')' comes: the reading thread then sizes a list, or takes a list of plain reals
// whole, from that one record.
class ListCounter {
public:
    // `at` is the index of the token just recorded.
    void add(std::vector<VornP21TokenRecord>& tokens, uint32_t at) {
        const VornP21TokenRecord& token = tokens[at];
        const int32_t kind = token.kind;
        if (kind == P21_SEMICOLON || kind == P21_SLASH || kind == P21_EOF) {
            // Lists left open stay unmarked, to be walked as before.
            open_.clear();
            return;
        }
        if (!open_.empty()) {
            OpenList& list = open_.back();
            if (list.wantReal) list.plainReals = list.plainReals && kind == P21_REAL;
            else list.plainReals = list.plainReals && (kind == P21_COMMA || kind == P21_RPAREN);
            list.plainReals = list.plainReals && token.lines == 0 && token.length == 0;
            list.wantReal = !list.wantReal;
            if (kind == P21_COMMA) ++list.commas;
            if (kind == P21_RPAREN) {
                VornP21TokenRecord& opening = tokens[list.record];
                opening.intValue = list.empty ? 0 : list.commas + 1;
                opening.listFlags = kVornP21ListCounted | (list.plainReals && !list.empty ? kVornP21ListPlainReals : 0);
                open_.pop_back();
                return;
            }
            list.empty = false;
        }
        if (kind == P21_LPAREN) open_.push_back(OpenList{at});
    }

private:
    struct OpenList {
        uint32_t record;  // its '('
        uint32_t commas = 0;  // at its own depth
        bool empty = true;
        bool plainReals = true;
        bool wantReal = true;  // the next token of a list of plain reals is a real, else ',' or ')'
    };
    std::vector<OpenList> open_;
};

}  // namespace

void vorn_p21_set_scan_threads(uint32_t threads) { gThreads = threads; }

uint32_t vorn_p21_scan_threads() { return gThreads; }

void vorn_p21_set_scan_pieces(uint64_t minFileBytes, uint64_t pieceBytes) {
    gMinFileBytes = minFileBytes ? minFileBytes : kDefaultMinFileBytes;
    gPieceBytes = pieceBytes ? std::max(pieceBytes, kSmallestPiece) : kDefaultPieceBytes;
}

uint64_t vorn_p21_scan_min_file_bytes() { return gMinFileBytes; }

uint64_t vorn_p21_scan_piece_bytes() { return gPieceBytes; }

uint64_t vorn_p21_pieces_handed_out() { return gHandedOut; }

uint32_t vorn_p21_scan_threads_for(uint64_t fileBytes) {
    if (fileBytes < gMinFileBytes) return 0;
    // The reading thread is busy building objects: the others scan.
    const uint32_t forced = gThreads;
    const uint32_t wanted = forced ? forced : vorn_processor_count();
    if (wanted <= 1) return 0;
    const uint32_t scanners = std::min(wanted - 1, kMostScanners);
    // More scanners than pieces would only wait.
    const uint64_t pieces = fileBytes / gPieceBytes + 1;
    return static_cast<uint32_t>(std::min<uint64_t>(scanners, pieces));
}

size_t vorn_p21_split_point(const unsigned char* bytes, size_t length) {
    size_t end = length;
    while (end > 0) {
        const void* found = memrchr(bytes, ';', end);
        if (!found) return 0;
        const size_t semicolon = static_cast<const unsigned char*>(found) - bytes;
        size_t p = semicolon + 1;
        while (p < length && (bytes[p] == ' ' || bytes[p] == '\n' || bytes[p] == '\r')) ++p;
        if (p < length && bytes[p] == '#') {
            size_t digits = ++p;
            while (p < length && isDigit(bytes[p])) ++p;
            if (p > digits && p < length && bytes[p] == ' ') ++p;
            if (p > digits && p < length && bytes[p] == '=') return semicolon + 1;
        }
        end = semicolon;
    }
    return 0;
}

struct VornP21PieceScan::Piece {
    std::vector<unsigned char> raw;
    std::vector<VornP21TokenRecord> tokens;
    std::vector<char> texts;
    std::vector<VornP21CountEvent> counts;
    uint32_t lines = 0;     // line ends in the piece
    bool last = false;      // ends at the end of the file
    bool rawOnly = false;   // not to be scanned: read error, or no memory for it
    bool done = false;      // scanned (or given up)
    bool clean = false;     // its tokens stand for its bytes exactly
};

// The bytes from the first piece that was not used on: the pieces' own bytes, the bytes read
// after the last split, then the file stream itself (which reports a read error in its place).
class VornP21PieceScan::RestInput : public VornInputStream {
public:
    RestInput(VornInputFile* file, std::vector<std::vector<unsigned char>> parts)
        : file_(file), parts_(std::move(parts)) {
        setName(file->name());
    }
    uint64_t fill() override {
        while (part_ < parts_.size()) {
            const std::vector<unsigned char>& bytes = parts_[part_];
            const uint64_t n = std::min<uint64_t>(bytes.size() - offset_, capacity());
            if (n) {
                memcpy(buffer() + start(), bytes.data() + offset_, n);
                offset_ += n;
                return delivered(n);
            }
            std::vector<unsigned char>().swap(parts_[part_]);
            ++part_;
            offset_ = 0;
        }
        file_->setPos(file_->end());
        const uint64_t n = file_->fill();
        if (n) memcpy(buffer() + start(), file_->buffer() + file_->start(), n);
        file_->setPos(file_->end());
        return delivered(n);
    }
    FILE* file() override { return file_->file(); }

private:
    VornInputFile* file_;
    std::vector<std::vector<unsigned char>> parts_;
    size_t part_ = 0;
    size_t offset_ = 0;
};

VornP21PieceScan::VornP21PieceScan(VornInputFile* stream, uint32_t line, uint32_t threads, uint64_t pieceBytes)
    : stream_(stream), pieceBytes_(std::max(pieceBytes, kSmallestPiece)), window_(threads + 2), line_(line) {
    // What the stream holds already begins the first piece.
    carry_.assign(stream->buffer() + stream->pos(), stream->buffer() + stream->end());
    stream->setPos(stream->end());
    spare_.reserve(window_);
    for (uint32_t i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::exception&) {
            break;  // fewer threads, or none: the reading scanner then reads the bytes itself
        }
    }
    if (threads_.empty()) atEnd_ = true;
}

VornP21PieceScan::~VornP21PieceScan() { stopThreads(); }

VornInputStream* VornP21PieceScan::rest() { return rest_.get(); }

void VornP21PieceScan::stopThreads() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    roomFreed_.notify_all();
    pieceDone_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

void VornP21PieceScan::work() {
    // An exception may not leave the thread: what it threw (memory running out while a piece was cut
    // or queued, its bytes lost) fails the read on the reading thread.
    try {
        scanPieces();
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
        }
        markEnd();
    }
}

void VornP21PieceScan::scanPieces() {
    VornP21Scanner scanner;
    while (Piece* piece = takePiece()) {
        if (!piece->rawOnly) {
            try {
                scan(*piece, scanner);
            } catch (const std::bad_alloc&) {
                piece->clean = false;
            }
        }
        bool wanted = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            piece->done = true;
            wanted = readerWaiting_ && pieces_.front().get() == piece;
        }
        if (wanted) pieceDone_.notify_one();
    }
}

// Cuts the next piece off the file and queues it; cutMutex_ is held from the read to the queueing,
// so the queue is in file order. Pieces leave the queue only once scanned, or after the threads
// were joined, so the pointer stays good while its thread scans.
VornP21PieceScan::Piece* VornP21PieceScan::takePiece() {
    std::lock_guard<std::mutex> cutting(cutMutex_);
    // Pieces used up come back with their memory, so a read touches the memory of a few pieces only.
    std::unique_ptr<Piece> piece;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        roomFreed_.wait(lock, [this] { return stop_ || atEnd_ || taken_ - consumed_ < window_; });
        if (stop_ || atEnd_) return nullptr;
        if (!spare_.empty()) {
            piece = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    if (piece) {
        piece->tokens.clear();
        piece->texts.clear();
        piece->counts.clear();
        piece->lines = 0;
        piece->last = piece->rawOnly = piece->done = piece->clean = false;
    } else {
        piece.reset(new (std::nothrow) Piece);
    }
    if (!piece) {
        markEnd();
        return nullptr;
    }
    bool end = false;
    FILE* file = stream_->file();
    std::vector<unsigned char>& bytes = piece->raw;
    bytes.swap(carry_);
    carry_.clear();
    uint64_t target = pieceBytes_;
    try {
        for (;;) {
            const size_t have = bytes.size();
            if (have < target) {
                bytes.resize(target);
                const size_t n = fread(bytes.data() + have, 1, target - have, file);
                bytes.resize(have + n);
                if (n < target - have) {
                    // The end of the file, or a read error, which the file stream reports when the
                    // reading scanner gets there: these bytes are then read by it, not scanned here.
                    end = true;
                    piece->last = true;
                    piece->rawOnly = ferror(file) != 0;
                    break;
                }
            }
            const size_t split = vorn_p21_split_point(bytes.data(), bytes.size());
            if (split) {
                carry_.assign(bytes.begin() + split, bytes.end());
                bytes.resize(split);
                break;
            }
            if (target >= kLongestPiece * pieceBytes_) {
                // No boundary this side of a few pieces (a huge string, or declarations written
                // unusually): the reading scanner reads from here on, so memory stays bounded.
                end = true;
                piece->rawOnly = true;
                break;
            }
            target *= 2;  // an instance longer than a piece
        }
    } catch (const std::bad_alloc&) {
        // What was read stays in order: the reading scanner reads it and then the rest of the file.
        end = true;
        piece->rawOnly = true;
    }
    Piece* mine = piece.get();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++taken_;
        pieces_.push_back(std::move(piece));
    }
    if (end) markEnd();
    return mine;
}

// No more pieces will be cut: scanners waiting for room stop, and a reading thread waiting for a
// piece that will never come looks again.
void VornP21PieceScan::markEnd() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        atEnd_ = true;
    }
    roomFreed_.notify_all();
    pieceDone_.notify_all();
}

void VornP21PieceScan::scan(Piece& piece, VornP21Scanner& scanner) {
    MemoryInput input(piece.raw.data(), piece.raw.size());
    scanner.setInput(&input);
    scanner.setPieceMode();
    std::vector<VornP21TokenRecord>& tokens = piece.tokens;
    std::vector<char>& texts = piece.texts;
    tokens.reserve(piece.raw.size() / 4 + 16);
    texts.reserve(piece.raw.size() / 2 + 16);
    uint32_t line = 1;
    int32_t last = 0;
    bool clean = true;
    VornP21Counters countedBefore;
    ListCounter lists;
    for (;;) {
        const int32_t kind = scanner.next();
        // Numbers and entity names are read by their values alone: their digits stay here.
        const bool valueOnly = kind == P21_INTEGER || kind == P21_REAL || kind == P21_ENTITY_REF ||
                               kind == P21_ENTITY_DECL;
        const uint32_t length = valueOnly ? 0 : scanner.textLength();
        // While skipping a damaged instance the reading scanner ends a string at a ';': such a
        // string must be read from its bytes. Long runs of line ends do not fit a record.
        if (scanner.spoke() || scanner.line() - line > UINT16_MAX ||
            ((kind == P21_STRING || kind == P21_STRING_DECL) && memchr(scanner.text(), ';', length))) {
            clean = false;
            break;
        }
        if (kind == P21_EOF && !piece.last) break;
        VornP21TokenRecord record;
        record.kind = static_cast<uint8_t>(kind);
        record.listFlags = 0;
        record.lines = static_cast<uint16_t>(scanner.line() - line);
        record.length = length;
        if (kind == P21_REAL) record.realValue = scanner.realValue();
        else record.intValue = scanner.intValue();
        const VornP21Counters counted = scanner.counters().since(countedBefore);
        if (counted.any()) {
            piece.counts.push_back({static_cast<uint32_t>(tokens.size()), counted});
            countedBefore = scanner.counters();
        }
        tokens.push_back(record);
        lists.add(tokens, static_cast<uint32_t>(tokens.size() - 1));
        // Each text ends with a '\0', so that the reading scanner shows it in place.
        if (length) {
            texts.insert(texts.end(), scanner.text(), scanner.text() + length);
            texts.push_back('\0');
        }
        line = scanner.line();
        last = kind;
        if (kind == P21_EOF) break;
    }
    piece.lines = scanner.line() - 1;
    // A piece that did not end on a ';' token of its own was cut inside a string or comment (which
    // a message would have said too): the pieces after it start in the wrong place.
    piece.clean = clean && (piece.last || last == P21_SEMICOLON);
}

bool VornP21PieceScan::nextPiece(VornP21PieceTokens& tokens) {
    if (rest_) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    if (handedOut_) {
        // The piece handed out before is used up: its memory serves a piece a thread cuts next.
        line_ += pieces_.front()->lines;
        spare_.push_back(std::move(pieces_.front()));
        pieces_.pop_front();
        ++consumed_;
        handedOut_ = false;
        roomFreed_.notify_one();
    }
    readerWaiting_ = true;
    pieceDone_.wait(lock, [this] {
        return failure_ || (!pieces_.empty() && pieces_.front()->done) || (pieces_.empty() && atEnd_);
    });
    readerWaiting_ = false;
    if (failure_) std::rethrow_exception(failure_);
    if (!pieces_.empty() && pieces_.front()->clean) {
        Piece& front = *pieces_.front();
        handedOut_ = true;
        tokens.begin = front.tokens.data();
        tokens.end = front.tokens.data() + front.tokens.size();
        tokens.texts = front.texts.data();
        tokens.line = line_;
        tokens.counts = front.counts.data();
        tokens.countsEnd = front.counts.data() + front.counts.size();
        ++gHandedOut;
        return true;
    }
    lock.unlock();
    // From here on the reading scanner reads the bytes: every piece cut so far, in order, then what
    // was read after the last cut, then the file.
    stopThreads();
    std::vector<std::vector<unsigned char>> parts;
    for (auto& piece : pieces_) parts.push_back(std::move(piece->raw));
    pieces_.clear();
    parts.push_back(std::move(carry_));
    rest_.reset(new RestInput(stream_, std::move(parts)));
    return false;
}
