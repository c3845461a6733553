// The designer's window is a program of its own beside tovra, so that no
// other command loads its windowing library.
#pragma once

namespace design {

constexpr const char* DesignerProgram = "tovra-design";

}  // namespace design
