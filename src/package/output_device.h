#pragma once
// Where the format writers put their bytes. The ZIP writer and the JPEG
// encoder write to an OutputDevice and know nothing of paths, so tests can
// hand them a device that fails on purpose.

#include "package/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvane {

using Bytes = std::vector<std::uint8_t>;

class OutputDevice {
public:
    virtual ~OutputDevice() = default;
    // Writes all of the bytes or reports false.
    virtual bool write(const void* data, std::size_t size) = 0;
    // Moves the write position to an absolute offset.
    virtual bool seek(std::uint64_t offset) = 0;
    // What went wrong with the last failed call, for people.
    virtual std::string error() const { return {}; }
};

// Grows a byte string; never fails.
class MemoryDevice final : public OutputDevice {
public:
    bool write(const void* data, std::size_t size) override;
    bool seek(std::uint64_t offset) override;
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    std::size_t position_ = 0;
};

// An open POSIX file descriptor, which the device owns and closes. A durable
// device flushes to stable storage before it closes.
class FileDevice final : public OutputDevice {
public:
    explicit FileDevice(int fd, bool durable = false) : fd_(fd), durable_(durable) {}
    FileDevice(const FileDevice&) = delete;
    FileDevice& operator=(const FileDevice&) = delete;

    bool write(const void* data, std::size_t size) override;
    bool seek(std::uint64_t offset) override;
    // The system's text for what went wrong, such as "No space left on device".
    std::string error() const override { return error_; }
    int descriptor() const { return fd_.get(); }
    // Closes (after flushing, when durable); false if that fails.
    bool close();

private:
    UniqueFd fd_;
    bool durable_;
    std::string error_;
};

// read() that carries on when a signal interrupts it: bytes read, 0 at the
// end of the file, -1 on an error (errno says which).
long ReadSome(int fd, void* buffer, std::size_t size);

// The system's text for errno, with what was being done.
std::string SystemError(const std::string& what);

// What a file of this st_mode is, for people: "a folder", "a device", ...
std::string DescribeFileKind(unsigned mode);

} // namespace quorvane
