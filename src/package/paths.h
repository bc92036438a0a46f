#pragma once
// Paths taken apart and put together as plain strings, without touching the
// file system.

#include <string>
#include <string_view>
#include <utility>

namespace quorvane {

// folder/name, with one slash between them.
inline std::string JoinPath(const std::string& folder, std::string_view name)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

// The folder a path is in ("." for a bare name, "/" at the root) and its last part.
inline std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace quorvane
