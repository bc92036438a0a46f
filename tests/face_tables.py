#!/usr/bin/python3
"""Checks a font written out from one face of a collection, with fontTools
as a reader independent of ours:

    face_tables.py COLLECTION FACE FONT

FONT must be a single font holding exactly the tables of face FACE of
COLLECTION, byte for byte but for head's checkSumAdjustment; every table
4-byte aligned and zero-padded with its checksum right; the whole file
summing to 0xB1B0AFBA; CFF outlines under 'OTTO'; and every table must
decompile. Prints what is wrong and exits 1, else exits 0.
"""

import struct
import sys

from fontTools.ttLib import TTCollection, TTFont


def word_sum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def without_adjustment(tag, data):
    return data[:8] + b"\0\0\0\0" + data[12:] if tag == "head" else data


def main():
    collection, face, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    problems = []
    source = TTCollection(collection).fonts[face].reader
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] == b"ttcf":
        sys.exit("%s is a collection" % path)
    font = TTFont(path)
    written = font.reader

    if set(written.keys()) != set(source.keys()):
        problems.append("tables %s, expected %s" % (sorted(written.keys()), sorted(source.keys())))
    for tag in sorted(set(written.keys()) & set(source.keys())):
        got = written[tag]
        if without_adjustment(tag, got) != without_adjustment(tag, source[tag]):
            problems.append("'%s' differs" % tag)
        entry = written.tables[tag]
        if entry.offset % 4:
            problems.append("'%s' at offset %d" % (tag, entry.offset))
        padding = data[entry.offset + entry.length:(entry.offset + entry.length + 3) // 4 * 4]
        if padding.strip(b"\0"):
            problems.append("'%s' padded with %r" % (tag, padding))
        if entry.checkSum != word_sum(without_adjustment(tag, got)):
            problems.append("'%s' checksum %08x" % (tag, entry.checkSum))
    if len(data) % 4 or word_sum(data) != 0xB1B0AFBA:
        problems.append("the file sums to %08x" % word_sum(data))
    cff = "CFF " in source or "CFF2" in source
    if written.sfntVersion != ("OTTO" if cff else source.sfntVersion):
        problems.append("version %r" % written.sfntVersion)
    for tag in font.keys():
        if tag == "GlyphOrder":
            continue
        try:
            font[tag]
        except Exception as error:  # any failure to decompile is the finding
            problems.append("'%s' does not decompile: %s" % (tag, error))

    for problem in problems:
        print("%s: %s" % (path, problem))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
