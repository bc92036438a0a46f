#pragma once
// UTF-8 as the package and the face names need it: strict decoding of one
// character, repair of malformed text, and encoding of one code point.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

// Length of the well-formed UTF-8 sequence at the start of text, or 0 when
// none starts there (overlong forms, surrogates and values above U+10FFFF
// are malformed).
std::size_t Utf8SequenceLength(std::string_view text);

// The code point of the well-formed sequence of `length` bytes at the start
// of text, as Utf8SequenceLength measured it.
char32_t DecodeUtf8Sequence(std::string_view text, std::size_t length);

// The text as valid UTF-8: identity on valid UTF-8, each malformed byte
// becomes U+FFFD.
std::string ToUtf8(std::string_view text);

// Appends the UTF-8 form of a code point up to U+10FFFF.
void AppendUtf8(std::string& out, char32_t c);

} // namespace quorvane
