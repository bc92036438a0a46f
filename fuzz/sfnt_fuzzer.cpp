// The sfnt reader and writer on arbitrary bytes: whatever layout the reader
// accepts, every face of it can be written out as a font the reader accepts
// again, with the same tables; and renaming any bytes as a name table twice
// gives what renaming them once does.

#include "font/sfnt.h"

#include "checks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

using namespace quorvane;
using fuzz_checks::Check;

namespace {

constexpr std::uint32_t kHead = SfntTag('h', 'e', 'a', 'd');
constexpr std::uint32_t kName = SfntTag('n', 'a', 'm', 'e');

// The face written out has the same tables, byte for byte, but for head's
// checkSumAdjustment and any replacement.
void CheckWritten(std::span<const std::uint8_t> input, const SfntFace& from, const Bytes& font,
                  const std::map<std::uint32_t, Bytes>& replacements)
{
    const MemorySource source(font);
    const std::optional<SfntLayout> layout = ReadSfntLayout(source);
    Check(layout && !layout->collection && layout->faces.size() == 1);
    const SfntFace& face = layout->faces[0];
    std::size_t expected = replacements.size();
    for (const SfntTable& table : from.tables)
        expected += replacements.count(table.tag) ? 0 : 1;
    Check(face.tables.size() == expected);
    for (const SfntTable& table : face.tables) {
        const std::uint8_t* got = font.data() + table.offset;
        Check(SfntChecksum({got, table.length}) == table.checksum || table.tag == kHead);
        if (const auto replaced = replacements.find(table.tag); replaced != replacements.end()) {
            Check(replaced->second.size() == table.length
                  && std::equal(got, got + table.length, replaced->second.begin()));
            continue;
        }
        const SfntTable* original = from.find(table.tag);
        Check(original && original->length == table.length);
        for (std::uint32_t i = 0; i < table.length; ++i)
            Check(got[i] == input[original->offset + i] || (table.tag == kHead && i >= 8 && i < 12));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);

    const Bytes renamed = RenamedNameTable(input, "Fuzz Family");
    Check(RenamedNameTable(renamed, "Fuzz Family") == renamed);

    const MemorySource source(input);
    const std::optional<SfntLayout> layout = ReadSfntLayout(source);
    if (!layout)
        return 0;
    Check(layout->fileSize == size && !layout->faces.empty());
    // A collection may hold thousands of faces; a few of them are enough.
    const std::size_t count = layout->faces.size();
    for (std::size_t face = 0; face < count; face = face < 3 ? face + 1 : std::max(face + 1, count - 1)) {
        const SfntFace& from = layout->faces[face];
        std::map<std::uint32_t, Bytes> replacements;
        if (face == 0)
            if (const SfntTable* name = from.find(kName))
                replacements[kName] = RenamedNameTable(*ReadTable(source, *name), "Fuzz Family");
        MemoryDevice out;
        std::string why;
        Check(WriteStandaloneFace(source, *layout, face, out, replacements, &why));
        CheckWritten(input, from, out.bytes(), replacements);
    }
    return 0;
}
