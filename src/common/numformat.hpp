#pragma once
// The one number formatter of every file and message.
//
// repr():   shortest decimal text that reads back as the same double, always
//           with a point or an exponent: 3.0, 0.25, 1e-05, 1e+16. Exponent form
//           is used below 1e-4 and from 1e16 on.
// fixed():  a fixed number of decimals (12.346, 1234.500); rounding works on
//           the exact binary value, ties to even.
// round_to(): the same rounding, returned as the nearest double, so 2.675 at
//           two decimals is 2.67 (its exact value is below the half).

#include <optional>
#include <string>
#include <string_view>

namespace glyphora::numformat {

std::string repr(double value);
std::string fixed(double value, int decimals);
double round_to(double value, int decimals);

// Reads a decimal floating-point text: optional sign, digits with an optional
// point, optional exponent. No blanks, no "inf"/"nan", no hexadecimal. Too
// large a magnitude is refused; too small a one reads as zero.
std::optional<double> parse_decimal(std::string_view text);

// Reads an optional sign followed by decimal digits. Absent when the text is
// not of that form or the number does not fit in 64 bits.
std::optional<long long> parse_whole(std::string_view text);

}  // namespace glyphora::numformat
