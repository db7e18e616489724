#pragma once

#include <string_view>

namespace halvek
{
// A decimal number in JSON's grammar whose digits make a whole number of at most 2^53 and whose
// power of ten lies within ±22: both are exact doubles, so their product or quotient is the double
// nearest the text, the same double any correct converter gives (Clinger's fast path). Most numbers
// of a capture are such; converting them here skips the general converter's work.
class ExactDecimal
{
public:
    // False (and `out` untouched) for anything else: the caller converts it the general way.
    static bool toDouble(std::string_view text, double& out);
};
} // namespace halvek
