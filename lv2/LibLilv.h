// lilv, loaded when `tovra lv2` reads a plugin rather than with the program:
// other commands never map it, nor serd, sord and sratom. The functions read
// are listed once below and called through the loaded table under their
// names without the "lilv_" prefix:
//
//   lilv().world_load_all(world);
#pragma once

#include <lilv/lilv.h>

#include <string>

namespace lv2ui {

// clang-format off
#define TOVRA_LIBLILV_FUNCTIONS(X)                                                                          \
    X(new_uri) X(node_as_float) X(node_as_string) X(node_as_uri) X(node_free) X(node_is_float)            \
    X(node_is_int) X(node_is_uri) X(plugin_get_name) X(plugin_get_num_ports) X(plugin_get_port_by_index)  \
    X(plugins_get_by_uri) X(port_get) X(port_get_name) X(port_get_range) X(port_get_scale_points)         \
    X(port_get_symbol) X(port_has_property) X(port_is_a) X(scale_point_get_label)                          \
    X(scale_point_get_value) X(scale_points_begin) X(scale_points_free) X(scale_points_get)               \
    X(scale_points_is_end) X(scale_points_next) X(world_free) X(world_get) X(world_get_all_plugins)       \
    X(world_load_all) X(world_new)
// clang-format on

struct LibLilv {
#define TOVRA_LIBLILV_MEMBER(name) decltype(&::lilv_##name) name = nullptr;
    TOVRA_LIBLILV_FUNCTIONS(TOVRA_LIBLILV_MEMBER)
#undef TOVRA_LIBLILV_MEMBER
};

// Loads the library once; false, with the reason, where it cannot be loaded.
bool loadLibLilv(std::string& why);
// The loaded library (after loadLibLilv said true).
const LibLilv& lilv();

}  // namespace lv2ui
