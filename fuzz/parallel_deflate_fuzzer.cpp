// Deflating in chunks on arbitrary bytes, chunk sizes and thread counts: the
// joined stream inflates, with zlib, back to exactly the input, and the CRC
// is the input's. The same bytes taken as a DEFLATE stream: when they are
// one, the version left without a final block still inflates once a final
// block follows it.
//
// Input: one byte of threads (1 to 3), two bytes of chunk size (little
// endian, plus one; raised so that there are at most 64 chunks), then the
// content.

#include "package/parallel_deflate.h"

#include "checks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using fuzz_checks::Check;

namespace {

// Inflates a raw stream that must end exactly at the data's end.
bool Inflate(const std::vector<std::uint8_t>& stream, std::vector<std::uint8_t>& out, std::size_t limit)
{
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    out.assign(limit + 1, 0);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    const bool whole = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const unsigned threads = 1 + data[0] % 3;
    std::size_t chunkSize = 1 + (data[1] | std::size_t(data[2]) << 8);
    data += 3;
    size -= 3;
    // Each chunk costs a compression and an inflation; many tiny ones only slow the search.
    chunkSize = std::max(chunkSize, size / 64 + 1);

    const int fd = memfd_create("input", 0);
    Check(fd >= 0);
    Check(size == 0 || write(fd, data, size) == static_cast<ssize_t>(size));
    Check(lseek(fd, 0, SEEK_SET) == 0);
    std::vector<std::uint8_t> stream;
    const quorvane::DeflateOutcome outcome = quorvane::DeflateInParallel(
        fd, threads,
        [&](const std::uint8_t* bytes, std::size_t n) {
            stream.insert(stream.end(), bytes, bytes + n);
            return true;
        },
        nullptr, {}, chunkSize);
    close(fd);
    Check(outcome.ok);
    Check(outcome.bytesRead == size);
    Check(outcome.crc32 == crc32(0, data, static_cast<uInt>(size)));
    std::vector<std::uint8_t> back;
    Check(Inflate(stream, back, size));
    Check(back == std::vector<std::uint8_t>(data, data + size));

    std::vector<std::uint8_t> given(data, data + size), expected;
    if (!Inflate(given, expected, 1 << 20) || expected.size() > (1 << 20))
        return 0;
    const int unused = quorvane::EndWithoutFinalBlock(given);
    Check(unused >= 0 && unused < 8);
    // An empty final block with fixed codes: header bits 1, 01, then end-of-block.
    given.push_back(0x03);
    given.push_back(0x00);
    Check(Inflate(given, back, 1 << 20));
    Check(back == expected);
    return 0;
}
