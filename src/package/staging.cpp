#include "package/staging.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace fs = std::filesystem;

StagingDirectory::StagingDirectory()
{
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    std::string pattern = (base / "quorvane-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        error_ = SystemError("cannot create a staging directory in " + base.string());
        return;
    }
    for (const char* sub : {"/fonts", "/preview"}) {
        if (::mkdir((pattern + sub).c_str(), 0700) != 0) {
            error_ = SystemError("cannot create " + pattern + sub);
            DeleteDirectoryTree(pattern);
            return;
        }
    }
    root_ = pattern;
}

StagingDirectory::~StagingDirectory()
{
    if (valid())
        DeleteDirectoryTree(root_);
}

bool DeleteDirectoryTree(std::string_view path)
{
    while (!path.empty() && path.front() == ' ')
        path.remove_prefix(1);
    if (path.empty())
        return false;
    std::error_code ec;
    const fs::path target(path);
    if (fs::weakly_canonical(target, ec) == target.root_path() || target.relative_path().empty())
        return false;
    if (!fs::is_directory(fs::symlink_status(target, ec)))
        return false;
    fs::remove_all(target, ec); // unlinks symbolic links, never their targets
    return !ec && !fs::exists(fs::symlink_status(target, ec));
}

bool WriteBytesToFile(const std::string& path, std::string_view bytes)
{
    if (path.empty())
        return false;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    FileDevice file(fd);
    return file.write(bytes.data(), bytes.size()) && file.close();
}

bool WriteBytesToFile(const std::string& path, const Bytes& bytes)
{
    return WriteBytesToFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool CopyFileBytes(const std::string& source, const std::string& target, std::string* why)
{
    auto fail = [&](const std::string& what) {
        if (why)
            *why = SystemError(what);
        return false;
    };
    // O_NONBLOCK so that a FIFO named like a font cannot hang us at open.
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return fail("cannot open " + source);
    std::unique_ptr<int, void (*)(int*)> closeIn(&in, [](int* fd) { ::close(*fd); });
    struct stat st{};
    if (::fstat(in, &st) != 0)
        return fail("cannot read the attributes of " + source);
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return fail("cannot copy " + source);
    }
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0)
        return fail("cannot create " + target);
    FileDevice file(out);
    std::unique_ptr<char[]> buffer(new char[1 << 16]);
    for (;;) {
        const long n = ReadSome(in, buffer.get(), 1 << 16);
        if (n < 0)
            return fail("cannot read " + source);
        if (n == 0)
            break;
        if (!file.write(buffer.get(), static_cast<std::size_t>(n))) {
            if (why)
                *why = "cannot write " + target + ": " + file.error();
            return false;
        }
    }
    // Like a system file copy, the copy keeps the source's last-write time.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(file.descriptor(), times);
    if (!file.close()) {
        if (why)
            *why = "cannot write " + target + ": " + file.error();
        return false;
    }
    return true;
}

} // namespace quorvane
