// LV2 bundles that give an installed plugin a TovraCtl UI:
//
//   tovra lv2 bundle PLUGIN_URI [--form FORM] -o DIR
//
// reads the plugin's ports with lilv and writes DIR: manifest.ttl (the
// plugin's ui:ui and the UI's type and binary), ui.ttl (its features and port
// notifications), ui.form, ports (lv2/PortsFile.h), ui-uri and a copy of the
// UI library. A --form is checked against the plugin's control ports;
// without one, the form is made from the ports (generateForm).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "form/FormFile.h"

namespace lv2ui {

// One port of a plugin, as the bundle needs it.
struct PluginPort {
    uint32_t index = 0;
    std::string symbol, name;
    bool control = false, input = false;
    bool integer = false, toggled = false, logarithmic = false, enumeration = false, notOnGui = false;
    bool sampleRate = false;  // the range and default are fractions of the sample rate
    std::optional<double> minimum, maximum, defaultValue;
    std::string unit;   // the unit's printf-style render ("%.1f dB"), or empty
    std::string group;  // the port group's name, or empty
    std::vector<form::ParameterLabel> scalePoints;
};

struct PluginInfo {
    std::string uri, name;
    std::vector<PluginPort> ports;
};

// An error in making a bundle: what was wrong, to print.
class BundleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The installed plugin of that URI, read with lilv.
PluginInfo readPlugin(const std::string& uri);

// The screen a generated form fits, in pixels.
struct Screen {
    int width = 1280, height = 800;
};

// A form for the plugin (lv2/GeneratedForm.cpp): a caption bar with its
// name, a frame per port group (or one), a DSPSlider1 per input control
// port, a latching button per toggled one, a read-out per output control
// port; ports not for the GUI are left out. It fits `screen`: frames flow in
// columns, and what one screen cannot hold goes on pages, frames kept whole
// (a frame larger than a page is split), with a latching button for each
// page along the top.
form::FormDescription generateForm(const PluginInfo& plugin, const Screen& screen = {});

// Refuses a form bound to a port the plugin lacks (by symbol), naming it.
void checkForm(const form::FormDescription& form, const PluginInfo& plugin, const std::string& file);

// The UI's URI for a plugin.
std::string uiUriOf(const std::string& pluginUri);

// Writes the bundle into `dir` (made if missing); `binary` is the UI library.
void writeBundle(const PluginInfo& plugin, const form::FormDescription& form, const std::string& dir,
                 const std::string& binary);

// The UI library: $TOVRA_LV2UI, else the one installed beside the program
// (PREFIX/LIBDIR/tovra/tovra_lv2ui.so), else the build tree's beside it
// (lv2/tovra_lv2ui.so); empty when there is none.
std::string uiBinary();

}  // namespace lv2ui
