// libdbus, loaded when the first bus is opened rather than with the program:
// commands that open no window never map it, nor what it brings (systemd's
// library, gcrypt, three compressors), which is a millisecond of every
// start. The functions the bus calls are listed once below; they are called
// through the loaded table under their names without the "dbus_" prefix:
//
//   dbus().message_unref(m);
#pragma once

#include <dbus/dbus.h>

#include <string>

namespace a11y {

// clang-format off
#define TOVRA_LIBDBUS_FUNCTIONS(X)                                                                          \
    X(bus_add_match) X(bus_get_unique_name) X(bus_register)                                                \
    X(connection_add_filter)                                                                                \
    X(connection_close) X(connection_dispatch) X(connection_flush) X(connection_get_is_connected)          \
    X(connection_get_unix_fd) X(connection_open_private) X(connection_read_write)                           \
    X(connection_register_fallback) X(connection_register_object_path) X(connection_send)                  \
    X(connection_send_with_reply) X(connection_send_with_reply_and_block)                                   \
    X(connection_set_exit_on_disconnect) X(connection_unref)                                                \
    X(error_free) X(error_init) X(error_is_set)                                                             \
    X(message_get_args) X(message_get_interface) X(message_get_member) X(message_get_no_reply)            \
    X(message_get_path) X(message_get_type) X(message_new_error) X(message_new_method_call)               \
    X(message_new_method_return) X(message_new_signal) X(message_set_no_reply) X(message_unref)           \
    X(message_iter_append_basic) X(message_iter_close_container) X(message_iter_get_arg_type)             \
    X(message_iter_get_basic) X(message_iter_init) X(message_iter_init_append) X(message_iter_next)       \
    X(message_iter_open_container) X(message_iter_recurse)                                                  \
    X(pending_call_cancel) X(pending_call_get_completed) X(pending_call_steal_reply) X(pending_call_unref)  \
    X(validate_utf8)
// clang-format on

struct LibDBus {
#define TOVRA_LIBDBUS_MEMBER(name) decltype(&::dbus_##name) name = nullptr;
    TOVRA_LIBDBUS_FUNCTIONS(TOVRA_LIBDBUS_MEMBER)
#undef TOVRA_LIBDBUS_MEMBER
};

// Loads the library once; false, with the reason, where it cannot be loaded.
bool loadLibDBus(std::string& why);
// The library, loaded if it is not yet: for the bus once open, and for
// messages made by whoever holds one (the library is then in the process).
const LibDBus& dbus();

}  // namespace a11y
