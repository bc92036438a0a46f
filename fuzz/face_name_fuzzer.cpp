// Face names of arbitrary bytes: whatever FreeType makes of them, the name
// must come back as valid UTF-8 without NUL.

#include "font/face_name.h"

#include "checks.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The language only steers which record wins; the length's parity picks
    // one of two, so both kinds of choice are reached without spending bytes
    // of the font on it.
    const std::uint16_t language = size % 2 ? 0x0804 : 0x0409;
    const std::string name = quorvane::ReadFontFaceName(std::span(data, size), language);
    fuzz_checks::Check(name.find('\0') == std::string::npos && fuzz_checks::IsUtf8(name));
    return 0;
}
