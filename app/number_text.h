// Numbers in messages that compare them with a bound or a plain value.
#pragma once

#include <string>

// `value` as "%g" writes it (six significant digits), or with as many more as it takes for the text
// not to read as `apart` when the value is not that: a scale of 1.0000001 is not shown as "1", a part
// of 2000.0001 mm not as "2000" beside a bound of 2000 mm.
std::string number_apart(double value, double apart);
