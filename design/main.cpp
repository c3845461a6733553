// tovra-design: the form designer's window, which `tovra design FORM` runs.
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "design/Designer.h"
#include "design/Session.h"
#include "form/LoadedLibrary.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: tovra-design FORM (or tovra design [FORM])\n";
        return 2;
    }
    auto session = std::make_unique<design::Session>(argv[1]);
    if (!session->openError().empty())
        std::cerr << "tovra design: " << session->openError() << "\n"
                  << "tovra design: the file is left as it is; designing a new form as " << session->path() << "\n";
    // Run (F5) shows the form with the tovra beside this program.
    const std::string program = form::besideProgram("tovra").string();
    std::string noDisplay;
    if (!design::runDesigner(std::move(session), program, noDisplay, std::cerr)) {
        std::cerr << "tovra design: no display (" << noDisplay << "); the designer needs a window\n";
        return 1;
    }
    return 0;
}
