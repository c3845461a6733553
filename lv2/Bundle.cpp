#include "lv2/Bundle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>

#include "ctl/TovraCtl.h"
#include "form/ParameterMapping.h"
#include "form/PropertyJson.h"
#include "host/value/AtomicFile.h"
#include "lv2/LibLilv.h"
#include "lv2/PortsFile.h"

namespace lv2ui {

namespace fs = std::filesystem;
using host::Variant;

namespace {

// ---- Reading the plugin ---------------------------------------------------------------

constexpr const char* LV2 = "http://lv2plug.in/ns/lv2core#";
constexpr const char* Units = "http://lv2plug.in/ns/extensions/units#";

// The units of the units vocabulary, as read-outs.
struct UnitText {
    const char* name;
    const char* text;  // after the number; printf-escaped
};
constexpr UnitText KnownUnits[] = {
    {"bar", "bars"},     {"beat", "beats"}, {"bpm", "BPM"}, {"cent", "ct"},
    {"cm", "cm"},        {"coef", ""},      {"db", "dB"},   {"degree", "\u00B0"},
    {"frame", "frames"}, {"hz", "Hz"},      {"inch", "in"}, {"khz", "kHz"},
    {"km", "km"},        {"m", "m"},        {"mhz", "MHz"}, {"midiNote", ""},
    {"mile", "mi"},      {"min", "min"},    {"mm", "mm"},   {"ms", "ms"},
    {"oct", "oct"},      {"pc", "%%"},      {"s", "s"},     {"semitone12TET", "st"},
};

struct World {
    LilvWorld* w = lilv().world_new();
    ~World() { lilv().world_free(w); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    World() = default;
    LilvNode* uri(const std::string& u) { return lilv().new_uri(w, u.c_str()); }
};

struct Node {
    LilvNode* n;
    explicit Node(LilvNode* node) : n(node) {}
    ~Node() { lilv().node_free(n); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    explicit operator bool() const { return n != nullptr; }
};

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
    Node symbolKey(world.uri(std::string(Units) + "symbol"));
    Node symbol(lilv().world_get(world.w, unit, symbolKey.n, nullptr));
    std::string s = textOf(symbol.n), out;
    for (char c : s) out += c == '%' ? std::string("%%") : std::string(1, c);
    return out;
}

}  // namespace

PluginInfo readPlugin(const std::string& uri)
{
    if (std::string why; !loadLibLilv(why)) throw BundleError(why);
    World world;
    lilv().world_load_all(world.w);
    Node pluginUri(world.uri(uri));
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

    const uint32_t n = lilv().plugin_get_num_ports(plugin);
    for (uint32_t i = 0; i < n; ++i) {
        const LilvPort* port = lilv().plugin_get_port_by_index(plugin, i);
        PluginPort p;
        p.index = i;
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
                p.group = gn ? textOf(gn.n) : gl ? textOf(gl.n) : textOf(g.n);
            }
            if (LilvScalePoints* points = lilv().port_get_scale_points(plugin, port)) {
                for (LilvIter* it = lilv().scale_points_begin(points); !lilv().scale_points_is_end(points, it);
                     it = lilv().scale_points_next(points, it)) {
                    const LilvScalePoint* sp = lilv().scale_points_get(points, it);
                    if (const auto v = numberOf(lilv().scale_point_get_value(sp)))
                        p.scalePoints.push_back({*v, textOf(lilv().scale_point_get_label(sp))});
                }
                lilv().scale_points_free(points);
                std::sort(p.scalePoints.begin(), p.scalePoints.end(),
                          [](const auto& a, const auto& b) { return a.value < b.value; });
            }
        }
        info.ports.push_back(std::move(p));
    }
    return info;
}

// ---- The form -------------------------------------------------------------------------

namespace {

// Places, in twips, as the reverb screen has them.
constexpr int Margin = 120, SliderW = 4695, SliderH = 735, SliderPitch = 840, Inset = 240, FrameTitle = 390,
              ButtonW = 1215, ButtonH = 375, ReadoutH = 255, ReadoutPitch = 330, MaxRows = 8, TitleH = 375,
              FrameEnd = 105, FrameRight = 225, NameW = 2400;

// What a form may hold: the frames' columns of controls and the frames
// themselves wrap to stay within it.
constexpr int MaxColumns = (form::MaxFormTwips - 2 * Margin - FrameRight) / (SliderW + Inset);  // 49
constexpr int FramesTop = TitleH + Margin;
constexpr int FramesBottom = form::MaxFormTwips - 2 * Margin - ButtonH;  // the Reset button goes below

int rowsOf(size_t count, int perRow) { return int((count + size_t(perRow) - 1) / size_t(perRow)); }

// A frame of one port group: its sliders in columns of at most MaxRows
// (more rows when the columns would pass the form's width), its toggles
// two to a slider's width, and its read-outs a row each across the frame;
// where the frame would be higher than a form, its read-outs go into the
// columns too and the columns grow in number.
struct FrameLayout {
    std::vector<const PluginPort*> sliders, toggles, readouts;
    int columns = 1;
    bool readoutColumns = false;

    int width() const { return columns * (SliderW + Inset) + FrameRight; }
    int height() const
    {
        const int sliderRows = rowsOf(sliders.size(), columns), toggleRows = rowsOf(toggles.size(), 2 * columns);
        const int readoutRows = readoutColumns ? rowsOf(readouts.size(), columns) : int(readouts.size());
        return FrameTitle + sliderRows * SliderPitch + toggleRows * (ButtonH + Margin) + readoutRows * ReadoutPitch +
               FrameEnd;
    }
    void fit()
    {
        columns = std::clamp(rowsOf(sliders.size(), MaxRows), 1, MaxColumns);
        while (height() > FramesBottom - FramesTop) {
            if (!readoutColumns)
                readoutColumns = true;
            else if (columns < MaxColumns)
                ++columns;
            else
                throw BundleError("a port group of " +
                                  std::to_string(sliders.size() + toggles.size() + readouts.size()) +
                                  " control ports is more than a form can lay out");
        }
    }
};

const host::ClassInfo& cls(std::string_view name) { return *TovraCtl::findClass(name); }

form::FormControl control(std::string name, std::string_view className, int left, int top, int w, int h)
{
    form::FormControl c;
    c.name = std::move(name);
    c.cls = &cls(className);
    c.left = left;
    c.top = top;
    c.width = w;
    c.height = h;
    return c;
}

// The read-out's format: the unit after a number with the decimals the
// range needs. A linear range takes them from its span; a logarithmic one
// shows significant digits, as many as its largest values have before the
// point (at least three), so that its smallest values keep theirs: 0.01 to
// 1000 ms reads "0.1" at 0.1 and "250" at 250.
std::string formatOf(const form::FormParameter& fp, const std::string& unit)
{
    const form::FormParameter at = form::atSampleRate(fp, form::DefaultSampleRate);
    std::string number;
    if (fp.logarithmic) {
        const double far = std::max(std::fabs(at.minimum), std::fabs(at.maximum));
        const int whole = far >= 1 ? int(std::floor(std::log10(far))) + 1 : 1;
        number = "%." + std::to_string(std::clamp(whole, 3, 15)) + "g";
    } else {
        const double span = at.maximum - at.minimum;
        number = "%." + std::to_string(fp.integer ? 0 : span >= 100 ? 0 : span >= 10 ? 1 : span >= 1 ? 2 : 3) + "f";
    }
    return number + (unit.empty() ? "" : " " + unit);
}

// Labelled values within the parameter's range, each value once.
std::vector<form::ParameterLabel> labelsWithin(const form::FormParameter& fp,
                                               const std::vector<form::ParameterLabel>& points)
{
    std::vector<form::ParameterLabel> out;
    for (const form::ParameterLabel& l : points)
        if (l.value >= fp.minimum && l.value <= fp.maximum && out.size() < form::MaxParameterLabels &&
            std::none_of(out.begin(), out.end(), [&](const auto& o) { return o.value == l.value; }))
            out.push_back(l);
    return out;
}

// The parameter of a control port, made valid for a form.
form::FormParameter parameterOf(const PluginPort& p)
{
    form::FormParameter fp;
    fp.symbol = p.symbol;
    fp.name = p.name;
    fp.toggled = p.toggled;
    fp.integer = p.integer && !p.toggled;
    fp.output = !p.input;
    fp.minimum = p.toggled ? 0 : p.minimum.value_or(0);
    fp.maximum = p.toggled ? 1 : p.maximum.value_or(std::max(1.0, fp.minimum + 1));
    if (!(fp.maximum > fp.minimum)) fp.maximum = fp.minimum + 1;
    fp.logarithmic = p.logarithmic && !p.toggled && fp.minimum > 0;
    // In Hz at the host's rate, where the range is one a rate can scale.
    fp.sampleRate = p.sampleRate && !p.toggled && fp.minimum >= -form::MaxSampleRateFraction &&
                    fp.maximum <= form::MaxSampleRateFraction;
    // An enumeration moves over its scale points; any other port shows a
    // point's label where its value is the point's.
    if (p.enumeration) fp.labels = labelsWithin(fp, p.scalePoints);
    if (fp.labels.empty() && !fp.toggled) {
        fp.points = labelsWithin(fp, p.scalePoints);
        fp.format = formatOf(fp, p.unit.empty() && fp.sampleRate ? "Hz" : p.unit);
        if (form::formatParameter(fp, fp.minimum).empty()) fp.format.clear();
    }
    fp.defaultValue = form::validValue(fp, p.defaultValue.value_or(fp.minimum));
    fp.value = fp.defaultValue;
    return fp;
}

}  // namespace

form::FormDescription generateForm(const PluginInfo& plugin)
{
    form::FormDescription d;
    d.title = plugin.name;
    d.font = host::makeFont("MS Sans Serif", 8.25f);

    // Ports by group, in the order the groups first appear.
    std::vector<std::string> groups;
    size_t controls = 0, hidden = 0;
    for (const PluginPort& p : plugin.ports) {
        if (!p.control) continue;
        ++controls;
        if (p.notOnGui) {
            ++hidden;
        } else if (std::find(groups.begin(), groups.end(), p.group) == groups.end()) {
            groups.push_back(p.group);
        }
    }
    if (controls == hidden)
        throw BundleError(
            "the plugin <" + plugin.uri + "> has no control ports" +
            (hidden ? " a UI may show (" + std::to_string(hidden) + " marked not for a GUI)" : std::string()) +
            ": a UI would have nothing to show or control");
    if (controls - hidden > form::MaxFormParameters)
        throw BundleError("the plugin <" + plugin.uri + "> has " + std::to_string(controls - hidden) +
                          " control ports; a form holds at most " + std::to_string(form::MaxFormParameters) +
                          " parameters (give a form of your own with --form)");

    std::vector<FrameLayout> frames(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
        for (const PluginPort& p : plugin.ports) {
            if (!p.control || p.notOnGui || p.group != groups[g]) continue;
            d.parameters.push_back(parameterOf(p));
            (!p.input ? frames[g].readouts : p.toggled ? frames[g].toggles : frames[g].sliders).push_back(&p);
        }
        frames[g].fit();
    }

    // The frames top to bottom, in columns of frames where they would pass
    // the form's height.
    std::vector<std::pair<int, int>> places;  // left, top of each frame
    int x = Margin, y = FramesTop, columnWidth = 0, right = 0, bottom = FramesTop;
    for (const FrameLayout& f : frames) {
        if (y + f.height() > FramesBottom && y > FramesTop) {
            x += columnWidth + Margin;
            y = FramesTop;
            columnWidth = 0;
        }
        places.push_back({x, y});
        columnWidth = std::max(columnWidth, f.width());
        right = std::max(right, x + f.width());
        bottom = std::max(bottom, y + f.height() + Margin);
        y += f.height() + Margin;
    }
    d.width = right + Margin;
    if (d.width > form::MaxFormTwips)
        throw BundleError("the plugin <" + plugin.uri + "> has more port groups than a form can lay out (" +
                          std::to_string(groups.size()) + ")");

    std::vector<form::FormControl> body;
    for (size_t g = 0; g < frames.size(); ++g) {
        const FrameLayout& f = frames[g];
        const auto [left, top] = places[g];
        form::FormControl frame = control("Frame" + std::to_string(g + 1), "Group1", left, top, f.width(), f.height());
        frame.properties.set("Font", Variant::Font(host::makeFont("MS Sans Serif", 8.25f, true)));
        frame.properties.set("ForeColor", Variant::Long(0x777777));
        frame.properties.set(
            "Caption", Variant::String(groups[g].empty() ? (groups.size() == 1 ? "Controls" : "Other") : groups[g]));
        body.push_back(std::move(frame));
        const int column = SliderW + Inset, inner = left + Inset;
        int y0 = top + FrameTitle;
        const int rows = rowsOf(f.sliders.size(), f.columns);
        for (size_t i = 0; i < f.sliders.size(); ++i) {
            const PluginPort& p = *f.sliders[i];
            const int col = int(i) / rows, row = int(i) % rows;
            // The range and grid are the parameter's, given at run time.
            form::FormControl s =
                control("P_" + p.symbol, "DSPSlider1", inner + col * column, y0 + row * SliderPitch, SliderW, SliderH);
            s.properties.set("Caption", Variant::String(p.name));
            s.parameter = p.symbol;
            body.push_back(std::move(s));
        }
        y0 += rows * SliderPitch;
        // Toggles two to a slider's width, so that their names fit.
        const int perRow = 2 * f.columns, toggleW = (SliderW - Margin) / 2;
        for (size_t i = 0; i < f.toggles.size(); ++i) {
            form::FormControl b =
                control("P_" + f.toggles[i]->symbol, "Button1", inner + int(i % size_t(perRow)) * (toggleW + Margin),
                        y0 + int(i / size_t(perRow)) * (ButtonH + Margin), toggleW, ButtonH);
            b.properties.set("Caption", Variant::String(f.toggles[i]->name));
            b.properties.set("ToggleFlag", Variant::Boolean(true));
            b.parameter = f.toggles[i]->symbol;
            body.push_back(std::move(b));
        }
        y0 += rowsOf(f.toggles.size(), perRow) * (ButtonH + Margin);
        const int perLine = f.readoutColumns ? f.columns : 1;
        const int readoutW = f.readoutColumns ? SliderW : f.width() - 2 * Inset;
        for (size_t i = 0; i < f.readouts.size(); ++i) {
            const int rx = inner + int(i % size_t(perLine)) * column, ry = y0 + int(i / size_t(perLine)) * ReadoutPitch;
            form::FormControl n = control("N_" + f.readouts[i]->symbol, "Label1", rx, ry, NameW, ReadoutH);
            n.properties.set("Caption", Variant::String(f.readouts[i]->name));
            body.push_back(std::move(n));
            form::FormControl v =
                control("P_" + f.readouts[i]->symbol, "Label1", rx + NameW, ry, readoutW - NameW, ReadoutH);
            v.properties.set("Alignment", Variant::Integer(1));  // right
            v.parameter = f.readouts[i]->symbol;
            body.push_back(std::move(v));
        }
    }
    form::FormControl title = control("Title", "Gradient1", 0, 0, d.width, TitleH);
    title.properties.set("BackColor", Variant::Long(0x9B9B9B));
    title.properties.set("BackStyle", Variant::Integer(1));
    title.properties.set("Caption", Variant::String(plugin.name));
    d.controls.push_back(std::move(title));
    for (form::FormControl& c : body) d.controls.push_back(std::move(c));
    form::FormControl reset = control("Reset", "Button1", d.width - Margin - ButtonW, bottom, ButtonW, ButtonH);
    reset.properties.set("Caption", Variant::String("Reset"));
    reset.action = "reset";
    d.controls.push_back(std::move(reset));
    d.height = bottom + ButtonH + Margin;
    return d;
}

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
        if (!fp.output &&
            ((port->minimum && fp.minimum < *port->minimum) || (port->maximum && fp.maximum > *port->maximum)))
            throw BundleError(place + "the range " + number(fp.minimum) + " to " + number(fp.maximum) +
                              " goes beyond the port's own, " + number(port->minimum.value_or(-HUGE_VAL)) + " to " +
                              number(port->maximum.value_or(HUGE_VAL)) +
                              ": the UI would write values the plugin does not take");
        if (fp.output != !port->input)
            throw BundleError(place + "the port \"" + fp.symbol + "\" is an " + (port->input ? "input" : "output") +
                              " port: the parameter must " + (port->input ? "not " : "") + "be an output");
    }
}

std::string uiUriOf(const std::string& pluginUri) { return "urn:tovractl:lv2ui:" + pluginUri; }

namespace {

// A URI as Turtle writes it; refused where it could break the file.
std::string iri(const std::string& uri)
{
    for (unsigned char c : uri)
        if (c <= ' ' || std::string_view("<>\"{}|^`\\").find(char(c)) != std::string_view::npos)
            throw BundleError("the URI <" + uri + "> holds a character a Turtle file cannot carry");
    return "<" + uri + ">";
}

// Every file of the bundle is written beside its old self and renamed over it.
void writeText(const fs::path& p, const std::string& text) { form::writeFileAtomically(p.string(), text); }

}  // namespace

void writeBundle(const PluginInfo& plugin, const form::FormDescription& form, const std::string& dir,
                 const std::string& binary)
{
    // The form as written must read back: the UI reads it.
    const std::string formText = form::formText(form);
    form::parseForm(formText, (fs::path(dir) / "ui.form").string());
    if (binary.empty() || !fs::is_regular_file(binary))
        throw BundleError("the UI library \"" + binary +
                          "\" is missing (build the target tovra_lv2ui, or set "
                          "TOVRA_LV2UI to its file)");
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw BundleError("cannot make the folder \"" + dir + "\": " + ec.message());

    const std::string plugin_ = iri(plugin.uri), ui = iri(uiUriOf(plugin.uri));
    const std::string prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                 "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n\n";
    writeText(fs::path(dir) / "manifest.ttl", prefixes + plugin_ + "\n    ui:ui " + ui + " .\n\n" + ui +
                                                  "\n    a ui:X11UI ;\n    ui:binary <tovra_lv2ui.so> ;\n"
                                                  "    rdfs:seeAlso <ui.ttl> .\n");
    std::string desc = prefixes + ui +
                       "\n    a ui:X11UI ;\n"
                       "    rdfs:label " +
                       form::jsonString("TovraCtl: " + plugin.name) +
                       " ;\n"
                       "    lv2:optionalFeature ui:parent, ui:resize, ui:touch, ui:portMap, ui:idleInterface,\n"
                       "        <http://lv2plug.in/ns/ext/urid#map>, <http://lv2plug.in/ns/ext/log#log>,\n"
                       "        <http://lv2plug.in/ns/ext/options#options> ;\n"
                       "    lv2:extensionData ui:idleInterface";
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
    if (!in || in.bad()) throw BundleError("cannot read the UI library \"" + binary + "\"");
    if (const std::string why = host::replaceFile((fs::path(dir) / "tovra_lv2ui.so").string(), library.view());
        !why.empty())
        throw BundleError("cannot copy the UI library into \"" + dir + "\": " + why);
}

std::string uiBinary()
{
    if (const char* env = std::getenv("TOVRA_LV2UI"); env && *env) return env;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    // Installed: PREFIX/bin/tovra and PREFIX/LIBDIR/tovra/; in the build tree: lv2/ beside the program.
    for (const fs::path& p : {self.parent_path().parent_path() / TOVRA_INSTALL_LIBDIR / "tovra" / "tovra_lv2ui.so",
                              self.parent_path() / "lv2" / "tovra_lv2ui.so"})
        if (fs::is_regular_file(p, ec)) return p.string();
    return "";
}

}  // namespace lv2ui
