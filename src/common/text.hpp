#pragma once
// Small text helpers shared by the readers: trimming, UTF-8 checking and
// repair, code points and letters.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glyphora::text {

// White space as the readers trim it: ASCII blanks, tabs, line breaks,
// vertical tab, form feed and the ASCII separators 0x1C-0x1F.
bool is_space(char c);
std::string_view trim(std::string_view s);
std::string to_lower_ascii(std::string_view s);

// Offset of the first byte that does not start a well-formed UTF-8 sequence
// (overlong forms, surrogates and code points above U+10FFFF are ill-formed);
// absent when the whole text is valid.
std::optional<std::size_t> first_invalid_utf8(std::string_view s);

// Drops every ill-formed sequence, each maximal ill-formed part being dropped
// as one unit, and keeps the rest byte for byte.
std::string drop_invalid_utf8(std::string_view s);

// Number of code points of a valid UTF-8 text.
std::size_t count_code_points(std::string_view s);

// The letters of a UTF-8 text as a reader counts them, each as its own
// text: extended grapheme clusters, so a base letter with its combining
// marks (pointed Hebrew, an accent written apart) and a sequence joined by
// zero-width joiners are one letter each; an ill-formed byte is a letter.
std::vector<std::string> letters_of(std::string_view s);
std::size_t count_letters(std::string_view s);

// A value read from a file, fit to be quoted in a message: control characters
// and ill-formed bytes escaped (\n, \t, \r, \xNN), and a value longer than
// `max_code_points` cut there with "…", so that a damaged cell never floods
// a console or a message box.
std::string shown(std::string_view value, std::size_t max_code_points = 200);

// Text as HTML or XML character data or attribute value: & < > " ' as
// references, everything else as it is (the apostrophe as each language's
// documents have always written it).
enum class Markup { html, xml };
std::string markup_escaped(std::string_view text, Markup markup = Markup::html);

}  // namespace glyphora::text
