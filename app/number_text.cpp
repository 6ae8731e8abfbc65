// Numbers in messages that compare them with a bound or a plain value.
#include "app/number_text.h"

#include <cstdio>
#include <cstdlib>

std::string number_apart(double value, double apart)
{
    char text[40];
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (value == apart || std::strtod(text, nullptr) != apart) break;
    }
    return text;
}
