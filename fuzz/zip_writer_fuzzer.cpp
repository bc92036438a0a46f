// The ZIP writer on entries made from arbitrary bytes: when it finishes,
// the archive reads back, strictly, with every name and every byte; when
// it fails, it says why and stays failed.
//
// Input: one byte of compressor threads (1 to 3), then up to 16 entries of
// a kind byte (bit 0: a directory; bits 1-2: how far the size is shifted
// left, by 0, 4, 8 or 12), the name's length (16 bits, little endian), the
// name, the size (16 bits, little endian; at most 1 MiB once shifted) and a
// byte that seeds the content. A short entry ends the input.

#include "package/output_device.h"
#include "package/zip_writer.h"

#include "checks.h"
#include "zip_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <stdlib.h>

using fuzz_checks::Check;

namespace {

constexpr std::size_t kMaxEntries = 16;
constexpr std::size_t kMaxSize = 1 << 20;

// Where the files to add are written: one folder for the whole run, removed
// at exit (the name is never destroyed, so that it is still there then).
const std::string& Folder()
{
    static const std::string* folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-fuzz-zip-XXXXXX").string();
        Check(::mkdtemp(pattern.data()) != nullptr);
        std::atexit([] { std::filesystem::remove_all(Folder()); });
        return new std::string(std::move(pattern));
    }();
    return *folder;
}

// Content that deflate finds neither trivial nor hopeless: runs of one byte
// between stretches of noise, as the seed decides.
std::string Content(std::size_t size, std::uint8_t seed)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 0x9E3779B9u * (seed + 1u);
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = (i / 64) % 4 < (seed & 3) ? char(seed) : char(state >> 16);
    }
    return bytes;
}

struct Entry {
    bool directory;
    std::string name;
    std::string content;
};

bool Stored(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    std::string suffix(name.substr(dot));
    for (char& c : suffix)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    for (const char* s : {".z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"})
        if (suffix == s)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t at = 0;
    auto byte = [&]() -> int { return at < size ? data[at++] : -1; };
    auto u16 = [&]() -> long {
        const int low = byte(), high = byte();
        return low < 0 || high < 0 ? -1 : long(low | high << 8);
    };

    quorvane::ZipOptions options;
    const int threads = byte();
    options.threads = threads < 0 ? 1u : 1u + unsigned(threads % 3);
    std::vector<Entry> entries;
    while (entries.size() < kMaxEntries) {
        const int kind = byte();
        const long nameLength = u16();
        if (kind < 0 || nameLength < 0 || std::size_t(nameLength) > size - at)
            break;
        Entry entry;
        entry.directory = kind & 1;
        entry.name.assign(reinterpret_cast<const char*>(data + at), std::size_t(nameLength));
        at += std::size_t(nameLength);
        const long length = u16();
        const int seed = byte();
        if (length < 0 || seed < 0)
            break;
        if (!entry.directory)
            entry.content = Content(std::min(std::size_t(length) << (4 * ((kind >> 1) & 3)), kMaxSize),
                                    std::uint8_t(seed));
        entries.push_back(std::move(entry));
    }

    quorvane::MemoryDevice device;
    quorvane::ZipWriter writer(device, options);
    bool ok = true;
    for (std::size_t i = 0; i < entries.size() && ok; ++i) {
        const Entry& entry = entries[i];
        if (entry.directory) {
            ok = writer.addDirectory(entry.name);
        } else {
            const std::string path = Folder() + "/" + std::to_string(i);
            std::ofstream(path, std::ios::binary | std::ios::trunc).write(entry.content.data(),
                                                                          std::streamsize(entry.content.size()));
            ok = writer.addFile(entry.name, path);
        }
    }
    ok = ok && writer.close();

    if (!ok) {
        // A failure has a reason, and it sticks.
        const std::string first = writer.error();
        Check(writer.failed() && !first.empty());
        Check(!writer.addDirectory("later") && !writer.close() && writer.error() == first);
        return 0;
    }

    testing_support::ZipArchiveView view;
    try {
        view = testing_support::ParseZip(device.bytes());
    } catch (const std::exception&) {
        std::abort(); // what the writer finished must read back
    }
    Check(view.entries.size() == entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        const auto& read = view.entries[i];
        std::string name = entry.name;
        std::replace(name.begin(), name.end(), '\\', '/');
        if (entry.directory && name.back() != '/')
            name += '/';
        Check(read.central.name == name && read.local.name == name);
        Check(std::string_view(reinterpret_cast<const char*>(read.content.data()), read.content.size())
              == entry.content);
        Check(read.central.method == (entry.directory || Stored(name) ? 0 : 8));
        Check(read.central.crc32 == read.local.crc32 && read.central.compressedSize == read.local.compressedSize
              && read.central.uncompressedSize == entry.content.size());
    }
    return 0;
}
