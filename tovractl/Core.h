// The screen API's own view of what it stands on, for its sources and for
// the tests, benchmarks and fuzz targets of this tree: the screen core
// (form/Screen.h) under a tovra::Screen, and the translations of the core's
// types into the API's. Not installed.
#pragma once

#include <string_view>

#include "form/FormFile.h"
#include "form/Screen.h"
#include "tovractl/Form.h"
#include "tovractl/Screen.h"

namespace tovra::core {

// The screen core that runs a tovra::Screen.
form::Screen& of(Screen& screen);

FormError formError(const form::FormError& e, std::string_view file);
Parameter parameterOf(const form::FormParameter& p);

}  // namespace tovra::core
