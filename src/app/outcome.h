#pragma once
// What a handler did, for the window to show and the command line to print;
// neither decides anything from a message's text.

#include <string>
#include <string_view>

namespace quorvane {

struct Outcome {
    enum class Kind {
        Done,      // the font was chosen and can be shown; the package was written
        Cancelled, // a dialog was cancelled, the window closed, or the program told to stop
        NoFont,    // generating before any font was chosen
        Failed,    // see reason
    };
    Kind kind = Kind::Done;
    // For people, in UTF-8: what went wrong, naming the user's file. Empty
    // unless the outcome is Failed.
    std::string reason;

    bool done() const { return kind == Kind::Done; }
    static Outcome Failure(std::string why) { return {Kind::Failed, std::move(why)}; }
};

inline std::string_view Describe(Outcome::Kind kind)
{
    switch (kind) {
    case Outcome::Kind::Done: return "done";
    case Outcome::Kind::Cancelled: return "cancelled";
    case Outcome::Kind::NoFont: return "no font chosen";
    case Outcome::Kind::Failed: return "failed";
    }
    return "unknown";
}

} // namespace quorvane
