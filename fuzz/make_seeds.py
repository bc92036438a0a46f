#!/usr/bin/python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/.

Tiny TrueType files for face_name_fuzzer:
just the tables FreeType needs to open a face (one empty glyph) and a name
table whose family records use the encodings the reader decodes; and one
bitmap font in BDF, which FreeType opens too. For sfnt_fuzzer, the same fonts
as single fonts and collections of both header versions, an 'OTTO' font, and
name tables alone, the second with language tags. For description_fuzzer,
fields with markup, placeholders, forbidden characters and malformed UTF-8;
for zip_writer_fuzzer, a package's layout on one and on three threads, stored
suffixes and odd names, and names the writer refuses. For
parallel_deflate_fuzzer, text in small chunks, bytes deflate cannot shrink,
nothing, and raw DEFLATE streams. For deflate_blocks_fuzzer, raw DEFLATE
streams with every kind of block, cut short and with bytes after their end. Standard library only; the output is reproducible, so it is committed as well:
    /usr/bin/python3 fuzz/make_seeds.py
"""

import os
import random
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(kind, name, data):
    folder = os.path.join(HERE, "corpus", kind)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- TrueType ----------------------------------------------------------------

MS, MAC = 3, 1


def name_table(records):
    """records: (platform, encoding, language, name id, bytes)."""
    storage = b""
    packed = b""
    for platform, encoding, language, name_id, text in records:
        packed += struct.pack(">6H", platform, encoding, language, name_id, len(text), len(storage))
        storage += text
    return struct.pack(">3H", 0, len(records), 6 + len(packed)) + packed + storage


def checksum(data):
    data = data.ljust((len(data) + 3) & ~3, b"\0")
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def sfnt(names, base=0, version=0x10000, extra=None):
    """A TrueType font with one empty glyph; base is where it starts in its file."""
    tables = {
        b"head": struct.pack(">HHIIIHHqqhhhhHHhhh", 1, 0, 0x10000, 0, 0x5F0F3CF5, 0, 1000,
                             0, 0, 0, -200, 600, 800, 0, 8, 2, 0, 0),
        b"hhea": struct.pack(">HHhhhHhhhhhhhhhhhH", 1, 0, 800, -200, 0, 600, 0, 0, 600,
                             1, 0, 0, 0, 0, 0, 0, 0, 1),
        b"maxp": struct.pack(">IHHHHHHHHHHHHHH", 0x10000, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0),
        b"hmtx": struct.pack(">Hh", 600, 0),
        b"loca": struct.pack(">HH", 0, 0),
        b"glyf": b"",
        b"name": name_table(names),
    }
    tables.update(extra or {})
    tags = sorted(tables)
    count = len(tags)
    power = 1 << (count.bit_length() - 1)
    directory = struct.pack(">IHHHH", version, count, power * 16, power.bit_length() - 1,
                            count * 16 - power * 16)
    body = b""
    offset = base + 12 + 16 * count
    for tag in tags:
        data = tables[tag]
        directory += struct.pack(">4sIII", tag, checksum(data), offset + len(body), len(data))
        body += data.ljust((len(data) + 3) & ~3, b"\0")
    return directory + body


def utf16(text):
    return text.encode("utf-16-be")


def padded(text, codec):
    """Legacy Windows CJK: every character a big-endian 16-bit value."""
    out = b""
    for ch in text:
        encoded = ch.encode(codec)
        out += (b"\0" + encoded) if len(encoded) == 1 else encoded
    return out


UNICODE_NAMES = [
    (MAC, 0, 0, 1, b"Seed Sans"),
    (MS, 1, 0x0409, 1, utf16("Seed Sans")),
    (MS, 1, 0x0409, 2, utf16("Regular")),
    (MS, 1, 0x0804, 1, utf16("\u79cd\u5b50\u9ed1\u4f53")),
    (MS, 1, 0x0404, 1, utf16("Seed \U0001d516")),  # a surrogate pair
    (MS, 10, 0x0411, 1, utf16("\u7a2e")),
]

LEGACY_NAMES = [
    (MS, 3, 0x0804, 1, padded("\u5b8b\u4f53 A", "gbk")),
    (MS, 4, 0x0404, 1, padded("\u7d30\u660e\u9ad4 B", "big5")),
    (MS, 2, 0x0411, 1, padded("\u30b4\u30b7\u30c3\u30af C", "shift_jis")),
    (MS, 5, 0x0412, 1, padded("\uad74\ub9bc D", "cp949")),
    (MS, 6, 0x0412, 1, padded("\ubc14\ud0d5 E", "johab")),
]

MAC_NAMES = [
    (MAC, 0, 0, 1, "Caf\u00e9 \u00dcn\u00efcode \u2020".encode("mac_roman")),
    (MAC, 0, 0, 2, b"Regular"),
]


def make_fonts():
    write("face_name", "unicode.ttf", sfnt(UNICODE_NAMES))
    write("face_name", "legacy.ttf", sfnt(LEGACY_NAMES))
    write("face_name", "mac.ttf", sfnt(MAC_NAMES))
    # A collection of two: ttcf 1.0, its offsets, then the fonts.
    first = 12 + 2 * 4
    font = sfnt(LEGACY_NAMES, first)
    second = sfnt(MAC_NAMES, first + len(font))
    header = b"ttcf" + struct.pack(">IIII", 0x10000, 2, first, first + len(font))
    write("face_name", "pair.ttc", header + font + second)
    # FreeType opens more than sfnt; a face without name records is named by
    # FreeType's family name.
    write("face_name", "plain.bdf", BDF)

    write("sfnt", "unicode.ttf", sfnt(UNICODE_NAMES))
    write("sfnt", "pair.ttc", header + font + second)
    # Version 2 collection: three more fields after the offsets, no signature.
    first = 12 + 4 + 12
    font = sfnt(MAC_NAMES, first)
    write("sfnt", "v2.ttc", b"ttcf" + struct.pack(">III", 0x20000, 1, first) + bytes(12) + font)
    write("sfnt", "cff.otf", sfnt(MAC_NAMES, version=0x4F54544F, extra={b"CFF ": b"\x01\x00\x04\x01"}))
    write("sfnt", "name_format0.bin", name_table(UNICODE_NAMES))
    tagged = [(MS, 1, 0x8001, 1, utf16("Tagged")), (MS, 1, 0x0409, 2, utf16("Regular"))]
    records = name_table(tagged)
    # Format 1: the records, then two language tags in the storage after theirs.
    storage = b"".join(text for *_, text in tagged)
    tags = [utf16("en"), utf16("zh-Hans")]
    offset = len(storage)
    tag_records = b""
    for tag in tags:
        tag_records += struct.pack(">HH", len(tag), offset)
        offset += len(tag)
    body = records[6:6 + 12 * len(tagged)]
    write("sfnt", "name_format1.bin",
          struct.pack(">3H", 1, len(tagged), 6 + len(body) + 2 + len(tag_records))
          + body + struct.pack(">H", len(tags)) + tag_records + storage + b"".join(tags))


BDF = b"""STARTFONT 2.1
FONT -seed-plain-medium-r-normal--8-80-75-75-c-80-iso8859-1
SIZE 8 75 75
FONTBOUNDINGBOX 1 1 0 0
STARTPROPERTIES 1
FAMILY_NAME "Plain"
ENDPROPERTIES
CHARS 1
STARTCHAR a
ENCODING 97
SWIDTH 500 0
DWIDTH 1 0
BBX 1 1 0 0
BITMAP
80
ENDCHAR
ENDFONT
"""


# --- description.xml -----------------------------------------------------------

def description(name, author, version):
    """The font name's and the author's lengths, then the three fields."""
    return struct.pack("<HH", len(name), len(author)) + name + author + version


def make_descriptions():
    write("description", "plain", description(b"Arial", b"Ann", b"1.0"))
    write("description", "chinese", description("宋体".encode(), "作者".encode(), b"2"))
    write("description", "markup", description(b"a<b>&c", b"Tom & Jerry", b'"1"'))
    write("description", "placeholders", description("A{作者}B".encode(), "x{版本}".encode(), "v{字体名称}".encode()))
    write("description", "forbidden", description(b"a\x01\x1fb\tc\nd", "\ufffe".encode(), b"\r"))
    write("description", "malformed", description(b"x\xffy\xe4", b"\xed\xa0\x80", b"\xc0\xaf"))


# --- ZIP ---------------------------------------------------------------------

def entry(name, size=0, directory=False, shift=0, seed=0):
    """A kind byte (directory, size shift), the name, the size and a content seed."""
    kind = (1 if directory else 0) | (shift << 1)
    return struct.pack("<BH", kind, len(name)) + name + struct.pack("<HB", size, seed)


def make_archives():
    package = (entry(b"description.xml", 180, seed=1)
               + entry(b"fonts", directory=True)
               + entry(b"fonts/Arial.ttf", 20000, shift=1, seed=2)
               + entry(b"preview", directory=True)
               + entry(b"preview/preview_fonts_0.jpg", 3000, seed=3)
               + entry(b"preview/preview_fonts_small_0.jpg", 0))
    write("zip_writer", "package_1_thread", b"\x00" + package)
    write("zip_writer", "package_3_threads", b"\x02" + package)
    write("zip_writer", "stored_and_odd_names",
          b"\x01" + entry(b"a.ZIP", 100, seed=4) + entry(b"b.tgz", 0) + entry(b"dir\\sub", directory=True)
          + entry("名前.txt".encode(), 50, seed=5) + entry(b"\xff\x00name", 10))
    write("zip_writer", "refused_names", b"\x00" + entry(b"", 5) + entry(b"n" * 260, 5))


def raw_deflate(data, level, strategy=zlib.Z_DEFAULT_STRATEGY, flush_every=0):
    compressor = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    if not flush_every:
        return compressor.compress(data) + compressor.flush()
    pieces = [data[i:i + flush_every] for i in range(0, len(data), flush_every)]
    return b"".join(compressor.compress(p) + compressor.flush(zlib.Z_SYNC_FLUSH) for p in pieces) + compressor.flush()


def make_deflate_inputs():
    """A threads byte, the chunk size less one (16 bits, little endian), the content."""
    def seed(threads, chunk, content):
        return struct.pack("<BH", threads - 1, chunk - 1) + content

    text = b"".join(b"glyph %d of the font; " % i for i in range(300))
    noise = random.Random(7).randbytes(3000)
    write("parallel_deflate", "text_in_small_chunks", seed(2, 500, text))
    write("parallel_deflate", "incompressible", seed(3, 1024, noise))
    write("parallel_deflate", "nothing", seed(1, 1, b""))
    write("parallel_deflate", "a_stream_with_codes", seed(2, 4096, raw_deflate(text, 9)))
    write("parallel_deflate", "a_stored_stream", seed(1, 64, raw_deflate(noise[:500], 0)))
    write("parallel_deflate", "a_stream_with_fixed_codes", seed(1, 4096, raw_deflate(text, 6, zlib.Z_FIXED)))
    write("parallel_deflate", "a_stream_of_flushed_pieces", seed(2, 4096, raw_deflate(text + noise[:300], 6,
                                                                                        flush_every=1000)))


def make_block_walk_inputs():
    text = b"".join(b"glyph %d of the font; " % i for i in range(300))
    skewed = bytes(random.Random(8).choices(range(256), weights=[2 ** (i % 16) for i in range(256)], k=5000))
    noise = random.Random(9).randbytes(700)
    streams = {
        "codes": raw_deflate(text, 9),
        "long_codes": raw_deflate(skewed, 9),
        "fixed_codes": raw_deflate(text, 6, zlib.Z_FIXED),
        "huffman_only": raw_deflate(text, 6, zlib.Z_HUFFMAN_ONLY),
        "stored": raw_deflate(noise, 0),
        "flushed_pieces": raw_deflate(text + noise, 6, flush_every=900),
        "empty": raw_deflate(b"", 6),
    }
    for name, stream in streams.items():
        write("deflate_blocks", name, stream)
    write("deflate_blocks", "cut_short", streams["flushed_pieces"][:-40])
    write("deflate_blocks", "bytes_after_the_end", streams["codes"] + b"\xff\x00")


if __name__ == "__main__":
    make_fonts()
    make_descriptions()
    make_archives()
    make_deflate_inputs()
    make_block_walk_inputs()
