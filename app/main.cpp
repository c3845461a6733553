// tovra: the container program. The subcommands live in app/Subcommands.
#include <iostream>
#include <string>
#include <vector>

#include "app/Subcommands.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    return app::runProgram(args, std::cin, std::cout, std::cerr);
}
