#pragma once
// Which file a path named at one moment, and whether it is still that file
// with the same content: a later rewrite, truncation or replacement shows as
// a different identity.

#include <cstdint>
#include <sys/stat.h>

namespace quorvane {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0; // last write
    std::int64_t changedNs = 0;  // last status change: any write or rename touches it

    bool operator==(const FileIdentity&) const = default;
};

inline FileIdentity IdentityOf(const struct stat& st)
{
    auto ns = [](const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size), ns(st.st_mtim),
            ns(st.st_ctim)};
}

} // namespace quorvane
