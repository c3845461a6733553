// tovra: the container program. The subcommands live in app/Subcommands.
//
// Memory that cannot be had ends the program with a message and status 1,
// never an abort: an allocation that fails anywhere below runProgram is caught
// here, and one that fails where no caller can catch it (a destructor, a
// callback from a C library) reaches the terminate handler, which says so too.
//
// Standard output goes through a buffer of the program's own, so that a write
// that fails (a full disk, a closed pipe) is reported with its reason.
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "app/Subcommands.h"

namespace {

constexpr char OutOfMemory[] = "tovra: out of memory: the program needed more memory than this process may use\n";

// No allocation here: there may be nothing left to allocate.
void sayOutOfMemory()
{
    for (size_t done = 0; done < sizeof OutOfMemory - 1;) {
        const ssize_t n = ::write(STDERR_FILENO, OutOfMemory + done, sizeof OutOfMemory - 1 - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

[[noreturn]] void terminated()
{
    if (const std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::bad_alloc&) {
            sayOutOfMemory();
            ::_exit(1);
        } catch (...) {
        }
    }
    std::abort();
}

}  // namespace

int main(int argc, char** argv)
{
    std::set_terminate(terminated);
    // Never destroyed: std::cout is flushed once more after main returns.
    static app::OutputBuffer* const output = new app::OutputBuffer(STDOUT_FILENO);
    std::cout.rdbuf(output);
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        return app::runProgram(args, std::cin, std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        // Everything the command held is free again: what it wrote is kept.
        std::cout.flush();
        sayOutOfMemory();
        return 1;
    } catch (const std::exception& e) {
        // No subcommand lets one through on purpose; still a message, not an abort.
        std::cout.flush();
        std::cerr << "tovra: unexpected failure: " << e.what() << "\n";
        return 1;
    }
}
