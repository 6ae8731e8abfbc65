// The slice target's run options, taken from a small header in front of the file's bytes so that the
// option handling and every path an option opens are fuzzed along with the file.
//
// Header: 0xFF, a count byte (its low three bits: up to seven options), then per option one byte
// choosing the option and one choosing its value from a fixed table. Inputs without the 0xFF byte are
// whole files run with the defaults, so plain files stay valid seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t kSliceOptionsMark = 0xFF;

// Length of the options header at the front of `data` (0 when there is none; the whole size when the
// header runs past the end).
size_t slice_options_length(const uint8_t* data, size_t size);

// The command-line words the header stands for (option names and values, in order); empty without one.
std::vector<std::string> slice_option_words(const uint8_t* data, size_t size);

// Changes the header of an input in place, or puts a one-option header in front of one without:
// answers the new size (at most `maxSize`), or `size` when nothing fits.
size_t mutate_slice_options(uint8_t* data, size_t size, size_t maxSize, uint32_t random);
