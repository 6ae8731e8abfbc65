#include "fuzz/slice_options.h"

#include <cstring>

namespace {

struct OptionName {
    const char* name;
    bool takesValue;
};

// Every option of the program except "-o" (the target chooses the output) and "-gp" (it writes its
// plot files into the working directory).
const OptionName kOptionNames[] = {
    {"-clear", false},          {"-polyline", false},         {"-nopolyline", false},       {"-chess", false},
    {"-rect", false},           {"-stripe", false},           {"-tol", true},               {"-ftol", true},
    {"-coarse", false},         {"-unit", true},              {"-scale", true},             {"-offset1", true},
    {"-offset2", true},         {"-offset-hatch", true},      {"-speed-hatch", true},       {"-speed-contour1", true},
    {"-speed-contour2", true},  {"-power-hatch", true},       {"-power-contour1", true},    {"-power-contour2", true},
    {"-focus-hatch", true},     {"-focus-contour1", true},    {"-focus-contour2", true},    {"-layer_thickness", true},
    {"-layer", true},           {"-layer_count", true},       {"-layer-count", true},       {"-length", true},
    {"-width", true},           {"-stripe-overlap", true},    {"-theta", true},             {"-layer-rot", true},
    {"-rot", true},             {"-init-rot", true},          {"-hatch", true},             {"-first", true},
    {"-last", true},            {"-int", false},              {"-quick", false},            {"-simple", false},
    {"-use-part-unit", false},  {"-no-part-unit", false},     {"-noint", false},            {"-nogp", false},
    {"", true},  // an entity id (or a stray word): the value stands alone
    {"-max-size", true},
};

// Usual settings, their edges, and values the parser must refuse; any option may get any of them.
const char* const kValues[] = {
    "0",     "1",      "2",          "3",          "10",    "100",   "-1",    "0.05",    "0.12",  "0.5",
    "0.001", "1e-6",   "1e-12",      "-0.08",      "45",    "90",    "360",   "361",     "-360",  "1000",
    "2000",  "2001",   "1e6",        "1e15",       "1e300", "-1e300", "4294967294", "4294967295", "nan", "inf",
    "abc",   "",       "mm",         "inch",       "m",     "um",    "cm",    "ft",      "0.01",  "5",
    "0x10",  " 1",     "1e400",      "1e-400",     "1000000000000",
};

constexpr size_t kOptionCount = sizeof kOptionNames / sizeof kOptionNames[0];
constexpr size_t kValueCount = sizeof kValues / sizeof kValues[0];
constexpr uint8_t kCountMask = 7;

}  // namespace

size_t slice_options_length(const uint8_t* data, size_t size)
{
    if (size == 0 || data[0] != kSliceOptionsMark) return 0;
    if (size < 2) return size;
    const size_t length = 2 + 2 * static_cast<size_t>(data[1] & kCountMask);
    return length < size ? length : size;
}

std::vector<std::string> slice_option_words(const uint8_t* data, size_t size)
{
    std::vector<std::string> words;
    const size_t length = slice_options_length(data, size);
    for (size_t i = 2; i + 1 < length; i += 2) {
        const OptionName& option = kOptionNames[data[i] % kOptionCount];
        if (*option.name) words.push_back(option.name);
        if (option.takesValue) words.push_back(kValues[data[i + 1] % kValueCount]);
    }
    return words;
}

size_t mutate_slice_options(uint8_t* data, size_t size, size_t maxSize, uint32_t random)
{
    const uint8_t pick = static_cast<uint8_t>(random >> 8), value = static_cast<uint8_t>(random >> 16);
    size_t length = slice_options_length(data, size);
    if (length == 1 || (length >= 2 && length == size && (length - 2) / 2 != (data[1] & kCountMask)))
        return size;  // a header cut short: left to the byte mutations
    if (length == 0) {
        // A header of no options in front, which the step below gives its first.
        if (size + 2 > maxSize) return size;
        std::memmove(data + 2, data, size);
        data[0] = kSliceOptionsMark;
        data[1] = 0;
        size += 2;
        length = 2;
    }
    const size_t count = data[1] & kCountMask;
    const uint32_t action = random % 4;
    if ((action == 0 || count == 0) && count < kCountMask && size + 2 <= maxSize) {
        // One option more, at the end of the header: the file's bytes stay whole.
        std::memmove(data + length + 2, data + length, size - length);
        data[length] = pick;
        data[length + 1] = value;
        data[1] = static_cast<uint8_t>(count + 1);
        return size + 2;
    }
    if (action == 1 && count > 0) {
        // The last option left out.
        std::memmove(data + length - 2, data + length, size - length);
        data[1] = static_cast<uint8_t>(count - 1);
        return size - 2;
    }
    if (count > 0) data[2 + random / 4 % (2 * count)] = pick;
    return size;
}
