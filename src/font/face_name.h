#pragma once
// The face name of a font file, read from the file itself, chosen among its
// name records the way the desktop's font functions choose it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvane {

class ByteSource;

// Windows language identifier (LANGID) for a POSIX locale name such as
// "zh_CN.UTF-8" or "de". C, POSIX and unknown names mean US English (0x0409).
std::uint16_t LanguageIdForLocale(std::string_view locale);

// The user's language: LC_ALL, then LC_MESSAGES, then LANG, whether or not
// that locale is installed.
std::uint16_t UserLanguageId();

// Face name of the file's first font (the first of a collection), as UTF-8:
// the family name (name ID 1) of the Microsoft platform in the given language,
// else US English, else the first Microsoft family record, else the Macintosh
// Roman one, else FreeType's family name. Empty when the file is no font.
std::string ReadFontFaceName(const std::string& path, std::uint16_t languageId);
std::string ReadFontFaceName(const std::string& path);

// The same over bytes in memory.
std::string ReadFontFaceName(std::span<const std::uint8_t> file, std::uint16_t languageId);

// The same over any source, for face `faceIndex` of a collection. The path
// form reads through this too: FreeType never maps the file, so one cut short
// while we read gives an empty name rather than a crash.
std::string ReadFontFaceName(const ByteSource& source, std::uint16_t languageId, long faceIndex = 0);

} // namespace quorvane
