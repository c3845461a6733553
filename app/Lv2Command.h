// `tovra lv2 ARGS`: the LV2 bundle writer's command line (lv2/Bundle.h).
#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace app {

int lv2Command(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace app
