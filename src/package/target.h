#pragma once
// Which phones a package is made for. Phones read a theme's font from one
// fixed entry, and which entry depends on the system's generation.

#include <optional>
#include <string_view>

namespace quorvane {

enum class PackageTarget {
    Classic, // MIUI up to V7: the font file as it is, at fonts/Arial.ttf
    Miui,    // MIUI 8 to 14: one font at fonts/Roboto-Regular.ttf
    HyperOs, // Xiaomi HyperOS: as MIUI 8 to 14, with its own uiVersion
};

// What differs from one target to the next.
struct TargetFacts {
    std::string_view commandLineName;
    std::string_view description; // for people
    std::string_view fontEntry;    // the font's path inside the package
    // description.xml's uiVersion; none means the package's version text.
    std::optional<std::string_view> uiVersion;
    // A collection goes in as its one chosen face, since these phones take
    // the entry as a single font.
    bool singleFace;
};

constexpr TargetFacts FactsOf(PackageTarget target)
{
    switch (target) {
    case PackageTarget::Miui:
        return {"miui", "MIUI 8 to 14", "fonts/Roboto-Regular.ttf", "10", true};
    case PackageTarget::HyperOs:
        return {"hyperos", "HyperOS", "fonts/Roboto-Regular.ttf", "15", true};
    case PackageTarget::Classic:
        break;
    }
    return {"classic", "MIUI up to 7", "fonts/Arial.ttf", std::nullopt, false};
}

inline constexpr PackageTarget kPackageTargets[] = {PackageTarget::Classic, PackageTarget::Miui,
                                                    PackageTarget::HyperOs};

// The target in words, for people and test reports.
constexpr std::string_view Describe(PackageTarget target)
{
    return FactsOf(target).description;
}

// The target a command-line name (classic, miui or hyperos) stands for.
constexpr std::optional<PackageTarget> ParsePackageTarget(std::string_view name)
{
    for (PackageTarget target : kPackageTargets)
        if (FactsOf(target).commandLineName == name)
            return target;
    return std::nullopt;
}

} // namespace quorvane
