/*
 * Implements the two output devices and a few POSIX helpers. MemoryDevice keeps a byte vector and
 * a write position, so writes either overwrite or extend it. FileDevice passes writes and seeks to
 * the descriptor it owns and keeps the system's message for each failure in error_. ReadSome,
 * SystemError and DescribeFileKind wrap read(), strerror() and the st_mode tests.
 */
#include "package/output_device.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

bool MemoryDevice::write(const void* data, std::size_t size)
{
    if (size == 0)
        return true;
    // After a seek back, a write overwrites in place and grows the vector only past its end: at
    // position 6 of 10 bytes, an 8-byte write leaves 14.
    if (position_ + size > bytes_.size())
        bytes_.resize(position_ + size);
    std::memcpy(bytes_.data() + position_, data, size);
    position_ += size;
    return true;
}

bool MemoryDevice::seek(std::uint64_t offset)
{
    // Seeking to exactly the end is allowed; beyond it fails, since a later write would leave a
    // gap.
    if (offset > bytes_.size())
        return false;
    position_ = static_cast<std::size_t>(offset);
    return true;
}

bool FileDevice::write(const void* data, std::size_t size)
{
    if (!fd_.valid()) {
        error_ = "file is closed";
        return false;
    }
    auto* p = static_cast<const char*>(data);
    // write() may accept fewer bytes than asked, so the loop goes on from where it stopped until
    // every byte is out.
    while (size > 0) {
        ssize_t n = ::write(fd_.get(), p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error_ = std::strerror(errno);
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool FileDevice::seek(std::uint64_t offset)
{
    if (!fd_.valid() || ::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    return true;
}

bool FileDevice::close()
{
    // release() below hands the descriptor out of fd_, so a second close() finds it invalid and
    // returns false.
    if (!fd_.valid())
        return false;
    bool ok = true;
    if (durable_ && ::fsync(fd_.get()) != 0) {
        error_ = std::strerror(errno);
        ok = false;
    }
    // Closed by hand: a late write error shows only here.
    if (::close(fd_.release()) != 0 && ok) {
        // Only the first failure is kept: a close error does not overwrite an fsync error.
        error_ = std::strerror(errno);
        ok = false;
    }
    return ok;
}

long ReadSome(int fd, void* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

std::string SystemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

std::string DescribeFileKind(unsigned mode)
{
    if (S_ISREG(mode))
        return "a file";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "something other than a file";
}

} // namespace quorvane
