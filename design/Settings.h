// What the designer remembers between runs: the window's size and the forms
// opened last (File, Open recent), in $XDG_CONFIG_HOME/tovra/design.json
// (~/.config/tovra/design.json). A file that is missing or cannot be read
// gives the defaults; nothing in it can stop the designer from starting.
#pragma once

#include <string>
#include <vector>

namespace design {

struct Settings {
    static constexpr int DefaultWidth = 1200, DefaultHeight = 720;
    static constexpr int MinWidth = 800, MinHeight = 500;
    static constexpr size_t MaxRecent = 8;

    int width = DefaultWidth, height = DefaultHeight;  // the window, in pixels
    std::vector<std::string> recent;                   // absolute paths, the latest first

    // `path` (made absolute) at the front of the recent forms, once.
    void remember(const std::string& path);
    // `path` taken off the list (it can no longer be opened).
    void forget(const std::string& path);
};

// Where the settings live; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string settingsPath();
// The settings in `path`; the defaults for whatever is missing or wrong
// (a size below the minimum or beyond 16384, a list that is no list).
Settings readSettings(const std::string& path);
// Writes them (atomically, the folder made where missing); empty, or why not.
std::string writeSettings(const std::string& path, const Settings& s);

}  // namespace design
