// tovra: the container program. The commands live in app/Commands.
#include <iostream>
#include <string>
#include <vector>

#include "app/Commands.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    return app::runProgram(args, std::cin, std::cout, std::cerr);
}
