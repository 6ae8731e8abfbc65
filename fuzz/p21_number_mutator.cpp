// Mutator for the slice target's third build: it changes only the numbers of a valid file (a point
// nudged, a radius zeroed, a weight made huge, a knot copied from elsewhere), so every input stays a
// whole file that reaches the mesh, where byte mutations mostly stop in the reader. One mutation in
// four changes the run options in front of the file instead.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fuzz/slice_options.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

struct Span {
    size_t begin, end;
};

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The numbers of the data section: outside strings, comments and instance names.
std::vector<Span> findNumbers(const uint8_t* data, size_t size)
{
    std::vector<Span> spans;
    const char* text = reinterpret_cast<const char*>(data);
    const void* found = memmem(text, size, "DATA;", 5);
    size_t i = found ? static_cast<size_t>(static_cast<const char*>(found) - text) + 5 : size;
    while (i < size) {
        const uint8_t c = data[i];
        if (c == '\'') {
            for (++i; i < size && data[i] != '\''; ++i) {
            }
            ++i;
        } else if (c == '/' && i + 1 < size && data[i + 1] == '*') {
            const void* close = memmem(text + i + 2, size - i - 2, "*/", 2);
            i = close ? static_cast<size_t>(static_cast<const char*>(close) - text) + 2 : size;
        } else if (c == '#') {
            for (++i; i < size && isDigit(data[i]); ++i) {
            }
        } else if (isDigit(c) || ((c == '-' || c == '+') && i + 1 < size && isDigit(data[i + 1]))) {
            const size_t begin = i++;
            while (i < size && (isDigit(data[i]) || data[i] == '.' || data[i] == 'E' || data[i] == 'e' ||
                                ((data[i] == '-' || data[i] == '+') && (data[i - 1] == 'E' || data[i - 1] == 'e'))))
                ++i;
            spans.push_back({begin, i});
        } else {
            ++i;
        }
    }
    return spans;
}

std::string newNumber(const std::string& old, const uint8_t* data, const std::vector<Span>& spans, std::mt19937& rng)
{
    const bool integer = old.find_first_of(".Ee") == std::string::npos;
    const double value = std::strtod(old.c_str(), nullptr);
    double result = value;
    switch (rng() % 8) {
        case 0:  // nudged by a relative step from 1e-1 down to 1e-15
            result = value * (1 + ((rng() & 1) ? 1 : -1) * std::pow(10.0, -1.0 - static_cast<double>(rng() % 15)));
            break;
        case 1: result = -value; break;
        case 2: result = 0; break;
        case 3: {  // another number of the file, as in a repeated point or knot
            const Span other = spans[rng() % spans.size()];
            return std::string(reinterpret_cast<const char*>(data) + other.begin, other.end - other.begin);
        }
        case 4: result = value * std::pow(10.0, static_cast<double>(static_cast<int>(rng() % 41) - 20)); break;
        case 5: result = value + (static_cast<double>(rng() % 2001) - 1000) * 1e-7; break;
        case 6: result = static_cast<double>(static_cast<int>(rng() % 9) - 2); break;
        default: result = value * 2; break;
    }
    if (!std::isfinite(result)) result = 1e300;
    char buffer[40];
    if (integer && std::fabs(result) < 1e15 && result == std::floor(result))
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(result));
    else
        std::snprintf(buffer, sizeof buffer, "%.17G", result);
    std::string out = buffer;
    // A real keeps its point: "2" would read as an integer where a real stands.
    if (!integer && out.find_first_of(".EN") == std::string::npos) out += '.';
    if (!integer && out.find('.') == std::string::npos && out.find('E') != std::string::npos)
        out.insert(out.find('E'), ".");
    return out;
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed)
{
    std::mt19937 rng(seed);
    if (rng() % 4 == 0) return mutate_slice_options(data, size, maxSize, rng());
    const std::vector<Span> spans = findNumbers(data, size);
    if (spans.empty()) return LLVMFuzzerMutate(data, size, maxSize);
    std::string text(reinterpret_cast<const char*>(data), size);
    // A few numbers at once, last first so the spans before stay where they were.
    const uint32_t changes = 1 + rng() % 3;
    std::vector<Span> chosen;
    for (uint32_t k = 0; k < changes; ++k) chosen.push_back(spans[rng() % spans.size()]);
    std::sort(chosen.begin(), chosen.end(), [](const Span& a, const Span& b) { return a.begin > b.begin; });
    size_t lastBegin = SIZE_MAX;
    for (const Span& span : chosen) {
        if (span.begin == lastBegin) continue;
        lastBegin = span.begin;
        const std::string old = text.substr(span.begin, span.end - span.begin);
        text.replace(span.begin, span.end - span.begin, newNumber(old, data, spans, rng));
    }
    if (text.size() > maxSize) return size;
    std::memcpy(data, text.data(), text.size());
    return text.size();
}
