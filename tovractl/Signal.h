// Subscriptions, as every event of the screen API gives them: connect a
// function to a signal and keep the connection it returns for as long as
// the function should be called; disconnect it, or let it go, to stop. A
// signal calls its functions in the order they were connected. Either side
// may outlive the other, and a function may disconnect itself or others
// while it runs.
//
//   tovra::Connection c = screen.valueSet.connect([&](size_t p, double v) { host.write(p, v); });
//   ...
//   c.disconnect();  // or let c go
//
// A connection is used on the thread of its screen (see <tovractl/Screen.h>).
#pragma once

#include "host/value/Signal.h"

namespace tovra {

using Connection = host::Connection;
template <class... Args> using Signal = host::Signal<Args...>;

}  // namespace tovra
