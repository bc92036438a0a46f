/*
 * Finds a font's family name in the user's language by loading the font with FreeType from a
 * ByteSource, through a private stream and a budgeted memory arena. The path and span entry points
 * wrap their input in a source and call the ByteSource overload, which builds a library, opens a
 * face and hands it to FaceName. FaceName walks the sfnt name table and decodes Microsoft names
 * from UTF-16BE or from legacy CJK charsets through iconv, and Macintosh names from Mac Roman. It
 * prefers the wanted language, then US English, then any Microsoft name, then Mac Roman, then
 * FreeType's own family name. Language ids come from locale strings through kLocaleLanguages.
 */
#include "font/face_name.h"

#include "font/sfnt.h"
#include "package/unique_fd.h"
#include "text/utf8.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#if __has_include(<iconv.h>)
#include <cerrno>
#include <iconv.h>
#define QUORVANE_HAVE_ICONV 1
#endif

namespace quorvane {
namespace {

// Microsoft language id of US English, the fallback both for unknown locales and when choosing
// among names.
constexpr std::uint16_t kUsEnglish = 0x0409;

// One row of the locale table; LanguageIdForLocale normalises the case of its input so it can
// compare it with these fields directly.
struct LocaleLanguage {
    std::string_view language;  // lower case
    std::string_view territory; // upper case
    std::string_view modifier;  // lower case; empty for the plain locale
    std::uint16_t id;
};

// The first entry of each language is the one used when the territory is
// missing or unknown: the language's main country.
constexpr LocaleLanguage kLocaleLanguages[] = {
    {"af", "ZA", "", 0x0436},
    {"am", "ET", "", 0x045E},
    {"ar", "SA", "", 0x0401},
    {"ar", "IQ", "", 0x0801},
    {"ar", "EG", "", 0x0C01},
    {"ar", "LY", "", 0x1001},
    {"ar", "DZ", "", 0x1401},
    {"ar", "MA", "", 0x1801},
    {"ar", "TN", "", 0x1C01},
    {"ar", "OM", "", 0x2001},
    {"ar", "YE", "", 0x2401},
    {"ar", "SY", "", 0x2801},
    {"ar", "JO", "", 0x2C01},
    {"ar", "LB", "", 0x3001},
    {"ar", "KW", "", 0x3401},
    {"ar", "AE", "", 0x3801},
    {"ar", "BH", "", 0x3C01},
    {"ar", "QA", "", 0x4001},
    {"as", "IN", "", 0x044D},
    {"az", "AZ", "", 0x042C},
    {"be", "BY", "", 0x0423},
    {"bg", "BG", "", 0x0402},
    {"bn", "IN", "", 0x0445},
    {"bn", "BD", "", 0x0845},
    {"bo", "CN", "", 0x0451},
    {"br", "FR", "", 0x047E},
    {"bs", "BA", "", 0x141A},
    {"ca", "ES", "", 0x0403},
    {"cs", "CZ", "", 0x0405},
    {"cy", "GB", "", 0x0452},
    {"da", "DK", "", 0x0406},
    {"de", "DE", "", 0x0407},
    {"de", "CH", "", 0x0807},
    {"de", "AT", "", 0x0C07},
    {"de", "LU", "", 0x1007},
    {"de", "LI", "", 0x1407},
    {"el", "GR", "", 0x0408},
    {"en", "US", "", 0x0409},
    {"en", "GB", "", 0x0809},
    {"en", "AU", "", 0x0C09},
    {"en", "CA", "", 0x1009},
    {"en", "NZ", "", 0x1409},
    {"en", "IE", "", 0x1809},
    {"en", "ZA", "", 0x1C09},
    {"en", "JM", "", 0x2009},
    {"en", "BZ", "", 0x2809},
    {"en", "TT", "", 0x2C09},
    {"en", "ZW", "", 0x3009},
    {"en", "PH", "", 0x3409},
    {"en", "IN", "", 0x4009},
    {"en", "MY", "", 0x4409},
    {"en", "SG", "", 0x4809},
    {"es", "ES", "", 0x0C0A},
    {"es", "MX", "", 0x080A},
    {"es", "GT", "", 0x100A},
    {"es", "CR", "", 0x140A},
    {"es", "PA", "", 0x180A},
    {"es", "DO", "", 0x1C0A},
    {"es", "VE", "", 0x200A},
    {"es", "CO", "", 0x240A},
    {"es", "PE", "", 0x280A},
    {"es", "AR", "", 0x2C0A},
    {"es", "EC", "", 0x300A},
    {"es", "CL", "", 0x340A},
    {"es", "UY", "", 0x380A},
    {"es", "PY", "", 0x3C0A},
    {"es", "BO", "", 0x400A},
    {"es", "SV", "", 0x440A},
    {"es", "HN", "", 0x480A},
    {"es", "NI", "", 0x4C0A},
    {"es", "PR", "", 0x500A},
    {"es", "US", "", 0x540A},
    {"et", "EE", "", 0x0425},
    {"eu", "ES", "", 0x042D},
    {"fa", "IR", "", 0x0429},
    {"fi", "FI", "", 0x040B},
    {"fil", "PH", "", 0x0464},
    {"fo", "FO", "", 0x0438},
    {"fr", "FR", "", 0x040C},
    {"fr", "BE", "", 0x080C},
    {"fr", "CA", "", 0x0C0C},
    {"fr", "CH", "", 0x100C},
    {"fr", "LU", "", 0x140C},
    {"fr", "MC", "", 0x180C},
    {"fy", "NL", "", 0x0462},
    {"ga", "IE", "", 0x083C},
    {"gd", "GB", "", 0x0491},
    {"gl", "ES", "", 0x0456},
    {"gu", "IN", "", 0x0447},
    {"ha", "NG", "", 0x0468},
    {"he", "IL", "", 0x040D},
    {"hi", "IN", "", 0x0439},
    {"hr", "HR", "", 0x041A},
    {"hr", "BA", "", 0x101A},
    {"hu", "HU", "", 0x040E},
    {"hy", "AM", "", 0x042B},
    {"id", "ID", "", 0x0421},
    {"ig", "NG", "", 0x0470},
    {"is", "IS", "", 0x040F},
    {"it", "IT", "", 0x0410},
    {"it", "CH", "", 0x0810},
    {"ja", "JP", "", 0x0411},
    {"ka", "GE", "", 0x0437},
    {"kk", "KZ", "", 0x043F},
    {"km", "KH", "", 0x0453},
    {"kn", "IN", "", 0x044B},
    {"ko", "KR", "", 0x0412},
    {"ky", "KG", "", 0x0440},
    {"lb", "LU", "", 0x046E},
    {"lo", "LA", "", 0x0454},
    {"lt", "LT", "", 0x0427},
    {"lv", "LV", "", 0x0426},
    {"mi", "NZ", "", 0x0481},
    {"mk", "MK", "", 0x042F},
    {"ml", "IN", "", 0x044C},
    {"mn", "MN", "", 0x0450},
    {"mr", "IN", "", 0x044E},
    {"ms", "MY", "", 0x043E},
    {"ms", "BN", "", 0x083E},
    {"mt", "MT", "", 0x043A},
    {"nb", "NO", "", 0x0414},
    {"ne", "NP", "", 0x0461},
    {"nl", "NL", "", 0x0413},
    {"nl", "BE", "", 0x0813},
    {"nn", "NO", "", 0x0814},
    {"no", "NO", "", 0x0414},
    {"oc", "FR", "", 0x0482},
    {"or", "IN", "", 0x0448},
    {"pa", "IN", "", 0x0446},
    {"pl", "PL", "", 0x0415},
    {"ps", "AF", "", 0x0463},
    {"pt", "BR", "", 0x0416},
    {"pt", "PT", "", 0x0816},
    {"rm", "CH", "", 0x0417},
    {"ro", "RO", "", 0x0418},
    {"ro", "MD", "", 0x0818},
    {"ru", "RU", "", 0x0419},
    {"ru", "MD", "", 0x0819},
    {"se", "NO", "", 0x043B},
    {"si", "LK", "", 0x045B},
    {"sk", "SK", "", 0x041B},
    {"sl", "SI", "", 0x0424},
    {"sq", "AL", "", 0x041C},
    // glibc's sr_RS is Cyrillic; its Latin form carries the @latin modifier.
    {"sr", "RS", "", 0x281A},
    {"sr", "RS", "latin", 0x241A},
    {"sr", "ME", "", 0x2C1A},
    {"sv", "SE", "", 0x041D},
    {"sv", "FI", "", 0x081D},
    {"sw", "KE", "", 0x0441},
    {"ta", "IN", "", 0x0449},
    {"ta", "LK", "", 0x0849},
    {"te", "IN", "", 0x044A},
    {"tg", "TJ", "", 0x0428},
    {"th", "TH", "", 0x041E},
    {"tk", "TM", "", 0x0442},
    {"tn", "ZA", "", 0x0432},
    {"tr", "TR", "", 0x041F},
    {"tt", "RU", "", 0x0444},
    {"ug", "CN", "", 0x0480},
    {"uk", "UA", "", 0x0422},
    {"ur", "PK", "", 0x0420},
    {"ur", "IN", "", 0x0820},
    {"uz", "UZ", "", 0x0443},
    {"uz", "UZ", "cyrillic", 0x0843},
    {"vi", "VN", "", 0x042A},
    {"xh", "ZA", "", 0x0434},
    {"yo", "NG", "", 0x046A},
    {"zh", "CN", "", 0x0804},
    {"zh", "TW", "", 0x0404},
    {"zh", "HK", "", 0x0C04},
    {"zh", "SG", "", 0x1004},
    {"zh", "MO", "", 0x1404},
    {"zu", "ZA", "", 0x0435},
};

// ASCII-only case mapping, independent of the C library's current locale.
std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string Upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Mac OS Roman bytes 0x80-0xFF as Unicode.
constexpr char16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// U+FFFD, written in place of stray surrogates and of bytes that decode to nothing.
constexpr char32_t kReplacement = 0xFFFD;

// A name ends at its first U+0000, as a C string would.
std::string CutAtNul(std::string text)
{
    // With no NUL, find gives npos and the minimum keeps the whole string.
    text.resize(std::min(text.size(), text.find('\0')));
    return text;
}

// Reads big-endian 16-bit units and joins a high surrogate with a following low one: D8 3D DE 00
// gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A lone surrogate and a trailing odd byte each
// become U+FFFD.
std::string DecodeUtf16Be(const FT_Byte* bytes, std::size_t length)
{
    std::string out;
    std::size_t i = 0;
    for (; i + 1 < length; i += 2) {
        char32_t unit = static_cast<char32_t>(bytes[i] << 8 | bytes[i + 1]);
        // The check i + 3 < length makes sure the second unit lies wholly inside the string before
        // it is read.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < length) {
            const char32_t low = static_cast<char32_t>(bytes[i + 2] << 8 | bytes[i + 3]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                // Skips the low unit here; the loop's own step then skips the high one.
                i += 2;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF)
            unit = kReplacement;
        AppendUtf8(out, unit);
    }
    if (i < length)
        AppendUtf8(out, kReplacement);
    return out;
}

std::string DecodeMacRoman(const FT_Byte* bytes, std::size_t length)
{
    std::string out;
    // Bytes below 0x80 keep their value as code points; the rest index the table starting from
    // 0x80.
    for (std::size_t i = 0; i < length; ++i)
        AppendUtf8(out, bytes[i] < 0x80 ? bytes[i] : kMacRoman[bytes[i] - 0x80]);
    return out;
}

#ifdef QUORVANE_HAVE_ICONV
// Owns an iconv descriptor that converts to UTF-8. A failed iconv_open leaves the (iconv_t)-1
// value that ok() tests, and the destructor closes only a real descriptor.
class Converter {
public:
    explicit Converter(const char* from) : cd_(iconv_open("UTF-8", from)) {}
    ~Converter()
    {
        if (ok())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts into 256-byte output chunks. E2BIG only means the chunk is full, so the loop
    // appends it and goes on from where iconv stopped.
    std::string Convert(std::string in)
    {
        std::string out;
        char* next = in.data();
        std::size_t left = in.size();
        while (left > 0) {
            char buffer[256];
            char* put = buffer;
            std::size_t room = sizeof buffer;
            const std::size_t result = iconv(cd_, &next, &left, &put, &room);
            out.append(buffer, static_cast<std::size_t>(put - buffer));
            if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
                // A byte that starts no character of the charset: mark it
                // and go on with the next one.
                AppendUtf8(out, kReplacement);
                ++next;
                --left;
                // Resets the descriptor's shift state so that the skipped byte leaves nothing
                // behind for the next one.
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    iconv_t cd_;
};
#endif

// The legacy Windows CJK encodings keep each character in a big-endian
// 16-bit value, so single-byte characters come with a zero high byte.
std::optional<std::string> DecodeLegacy([[maybe_unused]] const char* charset,
                                        const FT_Byte* bytes, std::size_t length)
{
    // Dropping every zero byte turns 00 41 88 A0 into 41 88 A0, the byte string the charset
    // expects. Without iconv, or with a charset iconv does not know, the result is nullopt and the
    // caller skips the name.
    std::string packed;
    for (std::size_t i = 0; i < length; ++i)
        if (bytes[i] != 0)
            packed.push_back(static_cast<char>(bytes[i]));
#ifdef QUORVANE_HAVE_ICONV
    Converter converter(charset);
    if (converter.ok())
        return converter.Convert(std::move(packed));
#endif
    return std::nullopt;
}

std::optional<std::string> DecodeMicrosoft(const FT_SfntName& name)
{
    const FT_Byte* bytes = name.string;
    const std::size_t length = name.string_len;
    // Symbol, Unicode and UCS-4 names are all read as UTF-16BE; any other encoding yields nullopt.
    switch (name.encoding_id) {
    case TT_MS_ID_SYMBOL_CS:
    case TT_MS_ID_UNICODE_CS:
    case TT_MS_ID_UCS_4:
        return DecodeUtf16Be(bytes, length);
    case TT_MS_ID_SJIS:
        return DecodeLegacy("SHIFT_JIS", bytes, length);
    case TT_MS_ID_PRC:
        return DecodeLegacy("GBK", bytes, length);
    case TT_MS_ID_BIG_5:
        return DecodeLegacy("BIG5", bytes, length);
    case TT_MS_ID_WANSUNG:
        return DecodeLegacy("CP949", bytes, length);
    case TT_MS_ID_JOHAB:
        return DecodeLegacy("JOHAB", bytes, length);
    default:
        return std::nullopt;
    }
}

// Keeps the first usable family name of each kind in a single pass, so the order of the name table
// decides only ties within a kind.
std::string FaceName(FT_Face face, std::uint16_t languageId)
{
    std::optional<std::string> wanted, english, firstMicrosoft, macintosh;
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName name;
        // Entries FreeType cannot return, and names other than the family name, are skipped.
        if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != TT_NAME_ID_FONT_FAMILY)
            continue;
        if (name.platform_id == TT_PLATFORM_MICROSOFT) {
            std::optional<std::string> text = DecodeMicrosoft(name);
            // The name is cut at its first NUL in place; a name that fails to decode, or is empty
            // after the cut, counts as absent.
            if (!text || (*text = CutAtNul(std::move(*text))).empty())
                continue;
            // One Microsoft name can fill several slots: when 0x0409 is wanted, a US English name
            // fills both wanted and english.
            if (!wanted && name.language_id == languageId)
                wanted = text;
            if (!english && name.language_id == kUsEnglish)
                english = text;
            if (!firstMicrosoft)
                firstMicrosoft = std::move(text);
        } else if (name.platform_id == TT_PLATFORM_MACINTOSH && name.encoding_id == TT_MAC_ID_ROMAN
                   && !macintosh) {
            // Only the first non-empty Mac Roman family name is kept; other Macintosh encodings
            // are not read.
            std::string text = CutAtNul(DecodeMacRoman(name.string, name.string_len));
            if (!text.empty())
                macintosh = std::move(text);
        }
    }
    // Returns the first filled slot in this order: the requested language, US English, any
    // Microsoft name, then the Mac Roman name.
    for (std::optional<std::string>* choice : {&wanted, &english, &firstMicrosoft, &macintosh})
        if (*choice)
            return std::move(**choice);
    // Without a usable sfnt family name the code falls back to FreeType's family_name, which may
    // be null.
    if (!face->family_name)
        return {};
    // Bitmap and Type 1 fonts carry their own bytes here, mostly ISO 8859-1:
    // what is not UTF-8 already is read as that.
    std::string family = face->family_name;
    // Bytes that ToUtf8 leaves unchanged are returned as they are.
    if (ToUtf8(family) == family)
        return family;
    std::string latin1;
    // Otherwise each byte becomes the code point of the same value, so 0xE9 becomes U+00E9.
    for (unsigned char c : family)
        AppendUtf8(latin1, c);
    return latin1;
}

// FreeType loses a stream record when a WOFF file it has unpacked from a
// stream of ours then fails to load. Each read has its own allocator, which
// frees whatever is left once the library is done: every block is linked
// into a list through a small header in front of it. It also holds FreeType
// to a budget: a hostile header (a Type 1 segment that claims 4 GiB in a
// file of a hundred bytes) would otherwise have it ask for that much.
constexpr std::uint64_t kMiB = 1 << 20;

// A FreeType memory record whose user pointer leads back to this arena. Live blocks form a
// circular doubly linked list headed by live_, and used_ counts their payload bytes against
// budget_.
class Arena {
public:
    explicit Arena(std::uint64_t budget) : budget_(budget)
    {
        memory_.user = this;
        memory_.alloc = Alloc;
        memory_.free = Free;
        memory_.realloc = Realloc;
        // An empty list points at its own head.
        live_.prev = live_.next = &live_;
    }
    ~Arena()
    {
        // Frees whatever is still allocated once FreeType is done with the arena.
        while (live_.next != &live_) {
            Header* block = live_.next;
            Unlink(block);
            std::free(block);
        }
    }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    FT_Memory memory() { return &memory_; }

private:
    // Aligned to max_align_t so that the payload right after a header is aligned for any type
    // FreeType stores there.
    struct alignas(std::max_align_t) Header {
        Header* prev;
        Header* next;
        std::size_t size;
    };

    static Arena& Of(FT_Memory memory) { return *static_cast<Arena*>(memory->user); }
    void link(Header* block)
    {
        block->prev = &live_;
        block->next = live_.next;
        live_.next->prev = block;
        live_.next = block;
    }
    static void Unlink(Header* block)
    {
        block->prev->next = block->next;
        block->next->prev = block->prev;
    }
    static Header* HeaderOf(void* user) { return static_cast<Header*>(user) - 1; }

    // Whether `more` bytes fit the budget beside what is live.
    bool affords(std::uint64_t more) const { return more <= budget_ && used_ <= budget_ - more; }

    static void* Alloc(FT_Memory memory, long size)
    {
        Arena& arena = Of(memory);
        const auto bytes = static_cast<std::size_t>(size);
        // affords checks used_ <= budget_ - more so that the sum cannot wrap: with a budget of 100
        // and 90 used, 10 bytes fit and 11 do not. Negative or over-budget requests return null,
        // which FreeType treats as out of memory.
        if (size < 0 || !arena.affords(bytes))
            return nullptr;
        auto* block = static_cast<Header*>(std::malloc(sizeof(Header) + bytes));
        if (!block)
            return nullptr;
        block->size = bytes;
        arena.used_ += bytes;
        arena.link(block);
        // FreeType gets the address just past the header.
        return block + 1;
    }
    static void Free(FT_Memory memory, void* user)
    {
        if (!user)
            return;
        Header* block = HeaderOf(user);
        // The size recorded in the header keeps used_ exact without FreeType passing the size
        // back.
        Of(memory).used_ -= block->size;
        Unlink(block);
        std::free(block);
    }
    // The current size FreeType passes is ignored in favour of the size in the header.
    static void* Realloc(FT_Memory memory, long, long size, void* user)
    {
        if (!user)
            return Alloc(memory, size);
        Arena& arena = Of(memory);
        Header* block = HeaderOf(user);
        const auto bytes = static_cast<std::size_t>(size);
        // Only growth is charged to the budget; shrinking always passes this check.
        if (size < 0 || (bytes > block->size && !arena.affords(bytes - block->size)))
            return nullptr;
        // The block is unlinked before realloc because it may move, which would leave its
        // neighbours pointing at freed memory. If realloc fails, the old block is still valid and
        // goes back into the list.
        Unlink(block);
        auto* moved = static_cast<Header*>(std::realloc(block, sizeof(Header) + bytes));
        if (!moved) {
            arena.link(block);
            return nullptr;
        }
        // Uses the old size, still in the moved header, before overwriting it.
        arena.used_ = arena.used_ - moved->size + bytes;
        moved->size = bytes;
        arena.link(moved);
        return moved + 1;
    }

    FT_MemoryRec_ memory_{};
    Header live_{};
    std::uint64_t budget_;
    std::uint64_t used_ = 0;
};

struct LibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_Library(library); }
};
struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter>;
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

// FreeType reads through this instead of mapping the file. A count of 0 is
// a seek, which answers 0 for success.
unsigned long ReadStream(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                         unsigned long count)
{
    // The descriptor carries the ByteSource set up in ReadFontFaceName.
    const auto* source = static_cast<const ByteSource*>(stream->descriptor.pointer);
    const std::uint64_t size = source->size();
    // Seeking to the very end succeeds; seeking past it answers non-zero, which marks failure.
    if (count == 0)
        return offset <= size ? 0 : 1;
    if (offset >= size)
        return 0;
    // Reads are clamped to the end of the source, and a failed read returns 0 bytes.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset));
    return source->read(offset, buffer, n) ? n : 0;
}

// Nothing to close: the ByteSource belongs to the caller.
void CloseStream(FT_Stream) {}

} // namespace

// Parses ll_TT.codeset@modifier. sr_RS.UTF-8@latin gives language sr, territory RS and modifier
// latin, and matches 0x241A exactly. en_US@euro finds no row with that modifier and takes the
// plain en_US row. de_BE takes the first de row, 0x0407. C matches no language and gives 0x0409.
std::uint16_t LanguageIdForLocale(std::string_view locale)
{
    // ll_TT.codeset@modifier; BCP 47's ll-TT is taken too.
    std::string_view modifierPart;
    if (const auto at = locale.find('@'); at != std::string_view::npos) {
        modifierPart = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    // The codeset is dropped before splitting, so either _ or - can separate language and
    // territory.
    locale = locale.substr(0, locale.find('.'));
    const auto separator = locale.find_first_of("_-");
    const std::string language = Lower(locale.substr(0, separator));
    const std::string territory =
        separator == std::string_view::npos ? std::string() : Upper(locale.substr(separator + 1));
    const std::string modifier = Lower(modifierPart);

    // C and POSIX fall through to US English as unknown languages.
    const LocaleLanguage* fallback = nullptr;
    const LocaleLanguage* plain = nullptr;
    for (const LocaleLanguage& entry : kLocaleLanguages) {
        if (entry.language != language)
            continue;
        if (entry.territory == territory && entry.modifier == modifier)
            return entry.id;
        if (entry.territory == territory && entry.modifier.empty())
            plain = &entry;
        // Table order matters here: the first plain row of a language becomes its fallback.
        if (!fallback && entry.modifier.empty())
            fallback = &entry;
    }
    if (plain)
        return plain->id;
    return fallback ? fallback->id : kUsEnglish;
}

std::uint16_t UserLanguageId()
{
    // The usual precedence of the locale variables; an empty variable counts as unset.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return LanguageIdForLocale(value);
    }
    return kUsEnglish;
}

std::string ReadFontFaceName(const std::string& path, std::uint16_t languageId)
{
    if (path.empty())
        return {};
    // Non-blocking, so a FIFO named like a font cannot hang us; only regular
    // files are read.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // fstat on the open descriptor, rather than stat on the path, makes the type and size checked
    // those of the file actually read.
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return ReadFontFaceName(FileSource(fd.get(), std::uint64_t(st.st_size)), languageId);
}

std::string ReadFontFaceName(const std::string& path)
{
    return ReadFontFaceName(path, UserLanguageId());
}

std::string ReadFontFaceName(std::span<const std::uint8_t> file, std::uint16_t languageId)
{
    return ReadFontFaceName(MemorySource(file), languageId);
}

std::string ReadFontFaceName(const ByteSource& source, std::uint16_t languageId, long faceIndex)
{
    // An empty source can hold no font, and the face index is limited to 16 bits, FreeType's range
    // for a plain face number.
    if (source.size() == 0 || faceIndex < 0 || faceIndex > 0xFFFF)
        return {};
    // Naming a face needs its tables at most a few times over; more than
    // that is a header lying about sizes.
    Arena arena(64 * kMiB + 8 * source.size());
    // The arena above is declared first, so it is destroyed after library and face have freed
    // through it. For a 100-byte file its budget is 64 MiB plus 800 bytes.
    FT_Library rawLibrary = nullptr;
    // A library made this way starts with no modules; the next two calls add the drivers and
    // default properties.
    if (FT_New_Library(arena.memory(), &rawLibrary) != 0)
        return {};
    const LibraryPtr library(rawLibrary);
    FT_Add_Default_Modules(library.get());
    FT_Set_Default_Properties(library.get());
    // Outlives the face, which reads through it.
    FT_StreamRec stream{};
    stream.size = static_cast<unsigned long>(source.size());
    // FreeType's descriptor field is not const; ReadStream only reads through it.
    stream.descriptor.pointer = const_cast<ByteSource*>(&source);
    stream.read = ReadStream;
    stream.close = CloseStream;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &stream;
    FT_Face rawFace = nullptr;
    // Any failure here, including the arena refusing memory, yields an empty name.
    if (FT_Open_Face(library.get(), &args, faceIndex, &rawFace) != 0)
        return {};
    // Declared last, so the face is closed before the library, and both are closed before the
    // arena.
    const FacePtr face(rawFace);
    return FaceName(face.get(), languageId);
}

} // namespace quorvane
