#include "app/command_line.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string why;
    auto command = quorvane::ParseCommandLine(args, why);
    if (!command) {
        std::cerr << "quorvane: " << why << "\n\n" << quorvane::CommandLineUsage();
        return quorvane::kExitUsage;
    }
    return quorvane::RunCommandLine(*command, std::cout, std::cerr);
}
