/*
 * Makes the bundle folder through which an LV2 host finds and loads the UI of one plugin.
 * readPlugin copies the plugin's ports out of lilv into a PluginInfo that needs no lilv
 * afterwards; checkForm holds a form's parameters against those ports; writeBundle writes the
 * Turtle files, the port list, the form and the UI library, whose path uiBinary can find.
 * writeBundle does not call checkForm, so a caller who wants a mismatched form refused must run it
 * first. What the checks here refuse is thrown as BundleError with a message for the user.
 */
#include "lv2/Bundle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "form/ParameterMapping.h"
#include "form/PropertyJson.h"
#include "host/value/AtomicFile.h"
#include "lv2/LibLilv.h"
#include "lv2/PortsFile.h"

namespace lv2ui {

namespace fs = std::filesystem;

namespace {

// ---- Reading the plugin ---------------------------------------------------------------

constexpr const char* LV2 = "http://lv2plug.in/ns/lv2core#";
constexpr const char* Units = "http://lv2plug.in/ns/extensions/units#";

// The units of the units vocabulary, as read-outs.
struct UnitText {
    const char* name;
    const char* text;  // after the number; printf-escaped
};
// An entry with empty text, such as coef, still counts as found: unitOf returns at once and looks
// up no symbol for it.
constexpr UnitText KnownUnits[] = {
    {"bar", "bars"},     {"beat", "beats"}, {"bpm", "BPM"}, {"cent", "ct"},
    {"cm", "cm"},        {"coef", ""},      {"db", "dB"},   {"degree", "\u00B0"},
    {"frame", "frames"}, {"hz", "Hz"},      {"inch", "in"}, {"khz", "kHz"},
    {"km", "km"},        {"m", "m"},        {"mhz", "MHz"}, {"midiNote", ""},
    {"mile", "mi"},      {"min", "min"},    {"mm", "mm"},   {"ms", "ms"},
    {"oct", "oct"},      {"pc", "%%"},      {"s", "s"},     {"semitone12TET", "st"},
};

// Owns the lilv world. Its member initialiser already calls lilv(), so loadLibLilv must have
// succeeded before one is made. Nodes have to be freed before their world, which readPlugin gets
// by declaring the World ahead of them.
struct World {
    LilvWorld* w = lilv().world_new();
    ~World() { lilv().world_free(w); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    World() = default;
    LilvNode* uri(const std::string& u) { return lilv().new_uri(w, u.c_str()); }
};

// Frees the node it is given, so it may hold only nodes that are the caller's to free, such as the
// results of uri and world_get. Nodes lent by a port or a scale point must stay out of it. Null
// means that the data has no such node.
struct Node {
    LilvNode* n;
    explicit Node(LilvNode* node) : n(node) {}
    ~Node() { lilv().node_free(n); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    explicit operator bool() const { return n != nullptr; }
};

// A missing node, one that is no number, and a NaN or infinity all give nullopt, so a port's
// bounds and default are finite or absent.
std::optional<double> numberOf(const LilvNode* n)
{
    if (n && (lilv().node_is_float(n) || lilv().node_is_int(n))) {
        const double v = lilv().node_as_float(n);
        if (std::isfinite(v)) return v;
    }
    return std::nullopt;
}

// A number in a message.
std::string number(double v) { return form::numberText(v); }

std::string textOf(const LilvNode* n) { return n && lilv().node_as_string(n) ? lilv().node_as_string(n) : ""; }

// The unit's text after the number, from the vocabulary or the unit's own
// symbol; "%%" for a percent sign.
std::string unitOf(World& world, const LilvNode* unit)
{
    if (!unit || !lilv().node_is_uri(unit)) return "";
    const std::string u = lilv().node_as_uri(unit);
    if (u.starts_with(Units))
        for (const UnitText& k : KnownUnits)
            if (u.substr(std::string_view(Units).size()) == k.name) return k.text;
    // A unit outside the table may carry a symbol in the loaded data; without one the text stays
    // empty. Percent signs are doubled as in the table: "%FS" gives "%%FS".
    Node symbolKey(world.uri(std::string(Units) + "symbol"));
    Node symbol(lilv().world_get(world.w, unit, symbolKey.n, nullptr));
    std::string s = textOf(symbol.n), out;
    for (char c : s) out += c == '%' ? std::string("%%") : std::string(1, c);
    return out;
}

}  // namespace

PluginInfo readPlugin(const std::string& uri)
{
    // This has to come before the World below, whose construction already calls into the library.
    if (std::string why; !loadLibLilv(why)) throw BundleError(why);
    World world;
    lilv().world_load_all(world.w);
    Node pluginUri(world.uri(uri));
    // The plugin belongs to the world and is not freed here. What the caller needs is copied into
    // PluginInfo before the world goes.
    const LilvPlugin* plugin = lilv().plugins_get_by_uri(lilv().world_get_all_plugins(world.w), pluginUri.n);
    if (!plugin) throw BundleError("no installed plugin <" + uri + "> (lv2ls lists them; LV2_PATH says where to look)");
    PluginInfo info;
    info.uri = uri;
    Node name(lilv().plugin_get_name(plugin));
    info.name = textOf(name.n);
    if (info.name.empty()) info.name = uri;

    Node control(world.uri(std::string(LV2) + "ControlPort")), input(world.uri(std::string(LV2) + "InputPort"));
    Node integer(world.uri(std::string(LV2) + "integer")), toggled(world.uri(std::string(LV2) + "toggled"));
    Node enumeration(world.uri(std::string(LV2) + "enumeration"));
    Node logarithmic(world.uri("http://lv2plug.in/ns/ext/port-props#logarithmic"));
    Node oldLogarithmic(world.uri("http://lv2plug.in/ns/dev/extportinfo#logarithmic"));  // before port-props
    Node sampleRate(world.uri(std::string(LV2) + "sampleRate"));
    Node notOnGui(world.uri("http://lv2plug.in/ns/ext/port-props#notOnGUI"));
    Node unit(world.uri(std::string(Units) + "unit"));
    Node group(world.uri("http://lv2plug.in/ns/ext/port-groups#group"));
    Node lv2Name(world.uri(std::string(LV2) + "name"));
    Node label(world.uri("http://www.w3.org/2000/01/rdf-schema#label"));

    // Ports that are not control ports get an entry too, so a port's place in info.ports equals
    // its index.
    const uint32_t n = lilv().plugin_get_num_ports(plugin);
    for (uint32_t i = 0; i < n; ++i) {
        const LilvPort* port = lilv().plugin_get_port_by_index(plugin, i);
        PluginPort p;
        p.index = i;
        // The symbol is lent by the port, while the name below is a new node to be freed; hence
        // only the name goes into a Node.
        p.symbol = textOf(lilv().port_get_symbol(plugin, port));
        Node portName(lilv().port_get_name(plugin, port));
        p.name = textOf(portName.n);
        if (p.name.empty()) p.name = p.symbol;
        p.control = lilv().port_is_a(plugin, port, control.n);
        p.input = lilv().port_is_a(plugin, port, input.n);
        if (p.control) {
            p.integer = lilv().port_has_property(plugin, port, integer.n);
            p.toggled = lilv().port_has_property(plugin, port, toggled.n);
            p.enumeration = lilv().port_has_property(plugin, port, enumeration.n);
            p.logarithmic = lilv().port_has_property(plugin, port, logarithmic.n) ||
                            lilv().port_has_property(plugin, port, oldLogarithmic.n);
            p.sampleRate = lilv().port_has_property(plugin, port, sampleRate.n);
            p.notOnGui = lilv().port_has_property(plugin, port, notOnGui.n);
            // port_get_range hands over new nodes and leaves null where the port states no value.
            // numberOf turns null into nullopt, and the three are freed by hand once read.
            LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
            lilv().port_get_range(plugin, port, &def, &min, &max);
            p.defaultValue = numberOf(def);
            p.minimum = numberOf(min);
            p.maximum = numberOf(max);
            lilv().node_free(def);
            lilv().node_free(min);
            lilv().node_free(max);
            Node u(lilv().port_get(plugin, port, unit.n));
            p.unit = unitOf(world, u.n);
            Node g(lilv().port_get(plugin, port, group.n));
            if (g) {
                Node gn(lilv().world_get(world.w, g.n, lv2Name.n, nullptr));
                Node gl(lilv().world_get(world.w, g.n, label.n, nullptr));
                // The group's lv2:name comes first, then its rdfs:label, and failing both the text
                // of the group node itself.
                p.group = gn ? textOf(gn.n) : gl ? textOf(gl.n) : textOf(g.n);
            }
            if (LilvScalePoints* points = lilv().port_get_scale_points(plugin, port)) {
                for (LilvIter* it = lilv().scale_points_begin(points); !lilv().scale_points_is_end(points, it);
                     it = lilv().scale_points_next(points, it)) {
                    const LilvScalePoint* sp = lilv().scale_points_get(points, it);
                    // A point without a finite number is left out. Value and label are lent by the
                    // collection, so both are copied before it is freed.
                    if (const auto v = numberOf(lilv().scale_point_get_value(sp)))
                        p.scalePoints.push_back({*v, textOf(lilv().scale_point_get_label(sp))});
                }
                lilv().scale_points_free(points);
                // lilv promises no order for scale points, so they are put in ascending order of
                // value here.
                std::sort(p.scalePoints.begin(), p.scalePoints.end(),
                          [](const auto& a, const auto& b) { return a.value < b.value; });
            }
        }
        info.ports.push_back(std::move(p));
    }
    return info;
}

// Throws at the first parameter that does not fit and returns quietly when all do. Each parameter
// is looked up by its symbol, and the port must exist and be a control port before its range and
// direction are compared.
void checkForm(const form::FormDescription& form, const PluginInfo& plugin, const std::string& file)
{
    if (form.parameters.empty())
        throw BundleError(file + ": the form declares no parameters, so it would control nothing of " + plugin.uri);
    std::string controlPorts;
    for (const PluginPort& p : plugin.ports)
        if (p.control) controlPorts += (controlPorts.empty() ? "" : ", ") + p.symbol;
    for (size_t i = 0; i < form.parameters.size(); ++i) {
        const form::FormParameter& fp = form.parameters[i];
        const auto port = std::find_if(plugin.ports.begin(), plugin.ports.end(),
                                       [&](const PluginPort& p) { return p.symbol == fp.symbol; });
        const std::string place = file + ": parameters[" + std::to_string(i) + "] (\"" + fp.symbol + "\"): ";
        if (port == plugin.ports.end())
            throw BundleError(place + "the plugin <" + plugin.uri + "> has no port \"" + fp.symbol +
                              "\" (its control ports: " + controlPorts + ")");
        if (!port->control)
            throw BundleError(place + "the port \"" + fp.symbol + "\" of <" + plugin.uri + "> is not a control port");
        // Outputs are exempt, as the UI writes no values to them. A bound the port does not state
        // is not checked and shows as infinite in the message. For a port from 0 to 1, a form
        // range of 0.2 to 0.8 passes and 0 to 2 is refused.
        if (!fp.output &&
            ((port->minimum && fp.minimum < *port->minimum) || (port->maximum && fp.maximum > *port->maximum)))
            throw BundleError(place + "the range " + number(fp.minimum) + " to " + number(fp.maximum) +
                              " goes beyond the port's own, " + number(port->minimum.value_or(-HUGE_VAL)) + " to " +
                              number(port->maximum.value_or(HUGE_VAL)) +
                              ": the UI would write values the plugin does not take");
        // Output and input must be opposites: an output parameter on an input port compares true
        // with false and is refused, while a plain parameter on an input port compares false with
        // false and passes.
        if (fp.output != !port->input)
            throw BundleError(place + "the port \"" + fp.symbol + "\" is an " + (port->input ? "input" : "output") +
                              " port: the parameter must " + (port->input ? "not " : "") + "be an output");
    }
}

// Derived from the plugin's URI alone, so writing the bundle again gives the same UI URI. The
// manifest, ui.ttl and ui-uri must all carry this one string.
std::string uiUriOf(const std::string& pluginUri) { return "urn:tovractl:lv2ui:" + pluginUri; }

namespace {

// A URI as Turtle writes it; refused where it could break the file.
std::string iri(const std::string& uri)
{
    // The bytes are read as unsigned so that those of UTF-8 characters, from 0x80 up, are not
    // taken for control characters, as negative chars would be.
    for (unsigned char c : uri)
        if (c <= ' ' || std::string_view("<>\"{}|^`\\").find(char(c)) != std::string_view::npos)
            throw BundleError("the URI <" + uri + "> holds a character a Turtle file cannot carry");
    return "<" + uri + ">";
}

// Every file of the bundle is written beside its old self and renamed over it.
void writeText(const fs::path& p, const std::string& text) { form::writeFileAtomically(p.string(), text); }

}  // namespace

// The form's text and the library's path are checked before the folder is made, so a refusal there
// leaves the disk untouched. The library is written last, after the files that describe it.
void writeBundle(const PluginInfo& plugin, const form::FormDescription& form, const std::string& dir,
                 const std::string& binary)
{
    // The form as written must read back: the UI reads it.
    const std::string formText = form::formText(form);
    // The result is dropped: the call is made only so that text the parser refuses stops the
    // writing.
    form::parseForm(formText, (fs::path(dir) / "ui.form").string());
    if (binary.empty() || !fs::is_regular_file(binary))
        throw BundleError("the UI library \"" + binary +
                          "\" is missing (build the target tovra_lv2ui, or set "
                          "TOVRA_LV2UI to its file)");
    // A folder that already exists is no error, so a bundle can be written over an earlier one.
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw BundleError("cannot make the folder \"" + dir + "\": " + ec.message());

    const std::string plugin_ = iri(plugin.uri), ui = iri(uiUriOf(plugin.uri));
    const std::string prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                 "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n\n";
    // The manifest ties the UI to its plugin and sends the host on to ui.ttl for the rest. The two
    // file names in it must match the names written below.
    writeText(fs::path(dir) / "manifest.ttl", prefixes + plugin_ + "\n    ui:ui " + ui + " .\n\n" + ui +
                                                  "\n    a ui:X11UI ;\n    ui:binary <tovra_lv2ui.so> ;\n"
                                                  "    rdfs:seeAlso <ui.ttl> .\n");
    // The label goes through jsonString so that a quote in the plugin's name does not end the
    // Turtle string. The statement is left open here: each parameter adds a part that begins with
    // " ;", and the final " ." is written with the file.
    std::string desc = prefixes + ui +
                       "\n    a ui:X11UI ;\n"
                       "    rdfs:label " +
                       form::jsonString("TovraCtl: " + plugin.name) +
                       " ;\n"
                       "    lv2:optionalFeature ui:parent, ui:resize, ui:touch, ui:portMap, ui:idleInterface,\n"
                       "        <http://lv2plug.in/ns/ext/urid#map>, <http://lv2plug.in/ns/ext/log#log>,\n"
                       "        <http://lv2plug.in/ns/ext/options#options> ;\n"
                       "    lv2:extensionData ui:idleInterface";
    // Outputs are listed as well as inputs, so the host is asked to report changes of each port
    // the form uses.
    for (const form::FormParameter& p : form.parameters)
        desc += " ;\n    ui:portNotification [\n        ui:plugin " + plugin_ + " ;\n        lv2:symbol \"" + p.symbol +
                "\" ;\n        ui:protocol ui:floatProtocol\n    ]";
    writeText(fs::path(dir) / "ui.ttl", desc + " .\n");
    std::vector<PortLine> ports;
    for (const PluginPort& p : plugin.ports) {
        // A range in fractions of the sample rate says nothing of the Hz the UI writes.
        const bool range = p.control && !p.sampleRate;
        ports.push_back({p.index, p.symbol, range ? p.minimum : std::nullopt, range ? p.maximum : std::nullopt});
    }
    writeText(fs::path(dir) / "ports", portsText(ports));
    writeText(fs::path(dir) / "ui-uri", uiUriOf(plugin.uri) + "\n");
    writeText(fs::path(dir) / "ui.form", formText);
    // The library too goes under a name of its own and is renamed over the
    // old one: a host that has the old one loaded keeps its pages (a copy
    // in place would change them under it).
    std::ifstream in(binary, std::ios::binary);
    std::ostringstream library;
    library << in.rdbuf();
    // Tested after the copy, so that one check covers both a file that did not open and a read
    // that broke off.
    if (!in || in.bad()) throw BundleError("cannot read the UI library \"" + binary + "\"");
    // replaceFile reports failure by the text it returns, empty for success, so the result must be
    // looked at.
    if (const std::string why = host::replaceFile((fs::path(dir) / "tovra_lv2ui.so").string(), library.view());
        !why.empty())
        throw BundleError("cannot copy the UI library into \"" + dir + "\": " + why);
}

// Looks in TOVRA_LV2UI, then in the two places relative to the running program. A path from the
// variable is returned without a check, and an empty result means nothing was found; writeBundle
// refuses both a missing file and an empty path.
std::string uiBinary()
{
    if (const char* env = std::getenv("TOVRA_LV2UI"); env && *env) return env;
    std::error_code ec;
    // The link names the program's own file, so the search does not depend on the current folder.
    // A program at /usr/bin/tovra has /usr as its prefix, two parents up.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    // Installed: PREFIX/bin/tovra and PREFIX/LIBDIR/tovra/; in the build tree: lv2/ beside the program.
    for (const fs::path& p : {self.parent_path().parent_path() / TOVRA_INSTALL_LIBDIR / "tovra" / "tovra_lv2ui.so",
                              self.parent_path() / "lv2" / "tovra_lv2ui.so"})
        if (fs::is_regular_file(p, ec)) return p.string();
    return "";
}

}  // namespace lv2ui
