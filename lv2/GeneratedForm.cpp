// The form made from a plugin's ports (generateForm), laid out to fit a
// screen: a caption bar with the plugin's name, a frame per port group, and
// in each frame, in port order, a labelled slider per input, a latching
// button per toggle (beside the sliders after it, which it most often
// switches) and, below them, the read-outs of the outputs in rows. Frames
// flow in columns; what does not fit on one screen is split into pages,
// frames kept whole, switched by latching buttons along the top. Captions
// that do not fit their room are shortened with an ellipsis (form/Captions.h);
// the parameter keeps the whole name.
#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "ctl/TovraCtl.h"
#include "form/Captions.h"
#include "form/ParameterMapping.h"
#include "host/gfx/Text.h"
#include "host/runtime/Runtime.h"
#include "lv2/Bundle.h"

namespace lv2ui {

using host::Variant;

namespace {

// ---- The parameters ----------------------------------------------------------------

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

// ---- Places and rooms ------------------------------------------------------------

// Places in twips, as the reverb screen has them.
constexpr int Margin = 120, SliderW = 4695, SliderH = 735, SliderPitch = 840, Inset = 240, FrameTitle = 390,
              ButtonW = 1215, ButtonH = 375, ButtonPitch = ButtonH + Margin, ReadoutH = 255, ReadoutPitch = 330,
              MaxRows = 8, TitleH = 375, FrameEnd = 105, FrameRight = 225, Column = SliderW + Inset;
constexpr int Px = host::TwipsPerPixel;
// Captions, read-outs and the room around them, in pixels.
constexpr int TextGap = 8, ButtonPadding = 16, PageNumberW = 36;

// What the classes the form is made of draw their texts with, and the room
// they give them, taken from instances of them (the labelled slider's parts
// from its table of children, which the wide slider below copies).
struct Rooms {
    host::StdFont caption, value, button, label, title;
    int captionRoom = 0, valueRoom = 0;  // a labelled slider's caption and read-out, pixels
    int titleInset = 0;                  // a caption bar's width less its caption's room, pixels
    int buttonInset = 4;                 // the border and a pixel of air each side

    Rooms()
    {
        host::Runtime runtime;
        const auto make = [&](std::string_view cls) { return runtime.create(*TovraCtl::findClass(cls), "m"); };
        const auto slider = make("DSPSlider1");
        const host::UserControl& c = *slider->child("LabelCaption");
        const host::UserControl& v = *slider->child("LabelValue");
        caption = *c.labels().front()->Font();
        value = *v.labels().front()->Font();
        captionRoom = c.image().width();
        valueRoom = v.image().width();
        button = *make("Button1")->Font();
        button.setBold(true);  // as an enabled button paints its caption
        label = *make("Label1")->labels().front()->Font();
        const auto bar = make("Gradient1");
        title = *bar->labels().front()->Font();
        titleInset = bar->image().width() - int(bar->labels().front()->Width());
    }
};

const Rooms& rooms()
{
    static const Rooms r;
    return r;
}

int widthOf(const host::StdFont& font, std::string_view text) { return host::textWidth(font, text); }

// The pixel width of the widest read-out a parameter shows: its labels, its
// points and its ends.
int widestReadout(const form::FormParameter& p, const host::StdFont& font)
{
    int widest = 0;
    for (const auto* list : {&p.labels, &p.points})
        for (const form::ParameterLabel& l : *list) widest = std::max(widest, widthOf(font, l.label));
    const form::FormParameter at = form::atSampleRate(p, form::DefaultSampleRate);
    for (const double v : {at.minimum, at.maximum, at.defaultValue})
        widest = std::max(widest, widthOf(font, form::formatParameter(at, v)));
    return widest;
}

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

// A child of the labelled slider, as its class lays it out.
const host::ChildDesign& sliderPart(std::string_view name)
{
    for (const host::ChildDesign& c : cls("DSPSlider1").children)
        if (c.name == name) return c;
    throw BundleError("the labelled slider has no part " + std::string(name));
}

void setAll(form::FormControl& c, const host::ChildDesign& part)
{
    for (const auto& [key, value] : part.settings) c.properties.set(key, value);
}

// ---- What a frame holds -------------------------------------------------------------

// The parameter of each port the form shows.
using ParameterOf = std::unordered_map<const PluginPort*, const form::FormParameter*>;

// One row or more of a frame's column, in port order: a labelled slider, a
// wide slider (a slider with its caption and a read-out wider than a
// labelled slider's), or a row of one or two latching buttons. Each belongs
// to a section: a run of toggles and the sliders after it, kept in one
// column where it fits one.
struct Item {
    enum Kind { Slider, WideSlider, Toggles } kind;
    std::vector<const PluginPort*> ports;
    int height = 0;  // twips, with the space below it
    int section = 0;
    bool twoLines = false;   // a wide slider whose read-out goes below its caption
    bool fullWidth = false;  // a row of one toggle as wide as a slider
    int column = 0, y = 0;   // placed: the column and the offset from the first row
};

// Lays items out in columns of at most `height` twips, a section kept in one
// column where it fits one; returns the number of columns.
int flow(std::span<Item> items, int height)
{
    int column = 0, y = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (y > 0 && (i == 0 || items[i].section != items[i - 1].section)) {
            int section = 0;
            for (size_t j = i; j < items.size() && items[j].section == items[i].section; ++j)
                section += items[j].height;
            if (y + section > height && section <= height) ++column, y = 0;
        }
        if (y > 0 && y + items[i].height > height) ++column, y = 0;
        items[i].column = column;
        items[i].y = y;
        y += items[i].height;
    }
    return items.empty() ? 0 : column + 1;
}

int tallest(const std::vector<Item>& items)
{
    std::vector<int> bottoms;
    for (const Item& i : items) {
        if (size_t(i.column) >= bottoms.size()) bottoms.resize(size_t(i.column) + 1);
        bottoms[size_t(i.column)] = std::max(bottoms[size_t(i.column)], i.y + i.height);
    }
    return bottoms.empty() ? 0 : *std::max_element(bottoms.begin(), bottoms.end());
}

// The most of a read-out's cell its value takes: the name keeps a third.
constexpr int MaxValueW(int cellW) { return cellW * 2 / 3; }

// The read-outs of a frame, in rows of cells: a name and a value, `cells`
// cells to a slider's width.
struct Readouts {
    std::vector<const PluginPort*> ports;
    int cells = 1, valueW = 0;  // twips

    int cellW() const { return (SliderW - (cells - 1) * Margin) / cells; }
    int nameW() const { return cellW() - valueW; }
    int rows(int columns) const { return int((ports.size() + size_t(columns * cells) - 1) / size_t(columns * cells)); }
};

struct Frame {
    std::string caption;
    std::vector<Item> items;
    Readouts readouts;
    int maxColumns = 1;  // as many as the screen's width holds
    int columns = 1;
    int itemsHeight = 0;  // twips, of the tallest column
    int page = 0, left = 0, top = 0;

    int width() const { return columns * Column + FrameRight; }
    int height() const
    {
        return FrameTitle + itemsHeight + (readouts.ports.empty() ? 0 : readouts.rows(columns) * ReadoutPitch) +
               FrameEnd;
    }
    // Columns for the items, with the least height that needs no more of
    // them than a column of MaxRows sliders does (or `most` allows).
    void fit(int most)
    {
        const int natural = std::min(MaxRows * SliderPitch, most);
        int wanted = std::max(1, flow(items, natural));
        if (wanted > maxColumns) wanted = flow(items, most);
        // The least height that flows into as many columns: balanced columns.
        int low = 0, high = natural;
        for (const Item& i : items) low = std::max(low, i.height);
        if (wanted > maxColumns || flow(items, natural) > wanted) high = most;
        while (low < high) {
            const int mid = low + (high - low) / 2;
            if (flow(items, mid) <= wanted)
                high = mid;
            else
                low = mid + 1;
        }
        columns = std::max(1, flow(items, high));
        itemsHeight = tallest(items);
        // Read-outs alone spread over the columns a frame may have before
        // they grow taller than a column of sliders.
        if (items.empty())
            while (columns < maxColumns && readouts.rows(columns) * ReadoutPitch > MaxRows * SliderPitch) ++columns;
    }
};

// ---- The layout ------------------------------------------------------------------

// The items of a port group's inputs, in port order.
std::vector<Item> itemsOf(const std::vector<const PluginPort*>& inputs, const ParameterOf& parameter)
{
    const Rooms& r = rooms();
    std::vector<Item> items;
    int section = 0;
    const int halfRoom = (SliderW - Margin) / 2 / Px - r.buttonInset;
    for (const PluginPort* p : inputs) {
        if (p->toggled) {
            const bool fitsHalf = widthOf(r.button, p->name) <= halfRoom;
            const bool startsSection = items.empty() || items.back().kind != Item::Toggles;
            if (startsSection && !items.empty()) ++section;
            // Two to a row where both names fit half a slider's width.
            if (!startsSection && fitsHalf && items.back().ports.size() == 1 && !items.back().fullWidth) {
                items.back().ports.push_back(p);
                continue;
            }
            items.push_back({Item::Toggles, {p}, ButtonPitch, section, false, !fitsHalf});
            continue;
        }
        const form::FormParameter& fp = *parameter.at(p);
        const int readout = widestReadout(fp, r.value);
        if (readout <= r.valueRoom) {
            items.push_back({Item::Slider, {p}, SliderPitch, section});
            continue;
        }
        // The caption and the read-out on one line where both fit whole.
        const int line = (SliderW - 2 * sliderPart("LabelCaption").left) / Px;
        const bool oneLine = widthOf(r.caption, p->name) + TextGap + readout <= line;
        items.push_back({Item::WideSlider, {p}, SliderPitch + (oneLine ? 0 : ReadoutH), section, !oneLine});
    }
    return items;
}

// The read-outs of a port group's outputs, with as many cells to a slider's
// width as their names and values allow.
Readouts readoutsOf(const std::vector<const PluginPort*>& outputs, const ParameterOf& parameter)
{
    const Rooms& r = rooms();
    Readouts out;
    out.ports = outputs;
    if (outputs.empty()) return out;
    int value = 0, name = 0;
    for (const PluginPort* p : outputs) {
        value = std::max(value, widestReadout(*parameter.at(p), r.label));
        name = std::max(name, widthOf(r.label, p->name));
    }
    out.valueW = (value + TextGap) * Px;
    for (out.cells = 3; out.cells > 1 && (out.nameW() < name * Px || out.valueW > MaxValueW(out.cellW()));
         --out.cells) {}
    // A value wider than one cell leaves the name a third of it at least
    // (labels wider than that are shortened).
    out.valueW = std::min(out.valueW, MaxValueW(out.cellW()));
    return out;
}

// Splits a frame that cannot fit a page into frames that each do, at the
// end of a section where one falls within the page, and the read-outs in
// runs of whole rows.
std::vector<Frame> split(Frame f, int pageHeight)
{
    const int most = pageHeight - FrameTitle - FrameEnd;
    f.fit(most);
    if (f.columns <= f.maxColumns && f.height() <= pageHeight) return {std::move(f)};
    std::vector<Frame> parts;
    const auto part = [&] {
        Frame p;
        p.caption = f.caption;
        p.maxColumns = f.maxColumns;
        p.readouts = f.readouts;
        p.readouts.ports.clear();
        return p;
    };
    // The items, a page's worth of columns at a time.
    for (size_t start = 0; start < f.items.size();) {
        Frame p = part();
        const std::span<Item> rest(f.items.data() + start, f.items.size() - start);
        flow(rest, most);
        size_t n = 0;
        while (n < rest.size() && rest[n].column < f.maxColumns) ++n;
        // Back to the start of the section the cut falls in, where that
        // leaves the page half full at least.
        if (n < rest.size()) {
            size_t s = n;
            while (s > 0 && rest[s - 1].section == rest[n].section) --s;
            if (s >= (n + 1) / 2) n = s;
        }
        p.items.assign(rest.begin(), rest.begin() + long(n));
        p.fit(most);
        parts.push_back(std::move(p));
        start += n;
    }
    // The read-outs, as many rows as a page holds across its columns.
    if (!f.readouts.ports.empty()) {
        const size_t perPart =
            size_t(std::max(1, most / ReadoutPitch)) * size_t(f.maxColumns) * size_t(f.readouts.cells);
        const std::vector<const PluginPort*>& all = f.readouts.ports;
        size_t start = 0;
        // The last part of items takes read-outs below them where they fit.
        if (!parts.empty()) {
            Frame& last = parts.back();
            const int room = pageHeight - last.height();
            const size_t fit = size_t(std::max(0, room / ReadoutPitch)) * size_t(last.columns * f.readouts.cells);
            start = std::min(all.size(), fit);
            last.readouts.ports.assign(all.begin(), all.begin() + long(start));
        }
        for (; start < all.size(); start += perPart) {
            Frame p = part();
            p.readouts.ports.assign(all.begin() + long(start),
                                    all.begin() + long(std::min(all.size(), start + perPart)));
            p.fit(most);
            parts.push_back(std::move(p));
        }
    }
    for (size_t i = 1; i < parts.size(); ++i) parts[i].caption += " (" + std::to_string(i + 1) + ")";
    return parts;
}

// Places frames on pages of `width` × `height` twips: down a column while
// they fit, then in a column to the right, then on a new page. Returns the
// number of pages and the width and height the frames take.
int place(std::vector<Frame>& frames, int width, int height, int& usedW, int& usedH)
{
    int page = 1, x = 0, y = 0, columnW = 0;
    usedW = usedH = 0;
    for (Frame& f : frames) {
        if (y > 0 && y + f.height() > height) {
            x += columnW + Margin;
            y = 0;
            columnW = 0;
        }
        if (x > 0 && x + f.width() > width) {
            ++page;
            x = y = columnW = 0;
        }
        f.page = page;
        f.left = x;
        f.top = y;
        columnW = std::max(columnW, f.width());
        usedW = std::max(usedW, x + f.width());
        usedH = std::max(usedH, y + f.height());
        y += f.height() + Margin;
    }
    return page;
}

// ---- The controls ----------------------------------------------------------------

void addItem(std::vector<form::FormControl>& out, const Item& item, int x, int y, const form::FormParameter& fp)
{
    const Rooms& r = rooms();
    const PluginPort& p = *item.ports.front();
    if (item.kind == Item::Toggles) {
        const int w = item.fullWidth ? SliderW : (SliderW - Margin) / 2;
        for (size_t i = 0; i < item.ports.size(); ++i) {
            const PluginPort& t = *item.ports[i];
            form::FormControl b = control("P_" + t.symbol, "Button1", x + int(i) * (w + Margin), y, w, ButtonH);
            b.properties.set("Caption", Variant::String(form::fitCaption(r.button, t.name, w / Px - r.buttonInset)));
            b.properties.set("ToggleFlag", Variant::Boolean(true));
            b.parameter = t.symbol;
            out.push_back(std::move(b));
        }
        return;
    }
    if (item.kind == Item::Slider) {
        // The range and grid are the parameter's, given at run time.
        form::FormControl s = control("P_" + p.symbol, "DSPSlider1", x, y, SliderW, SliderH);
        s.properties.set("Caption", Variant::String(form::fitCaption(r.caption, p.name, r.captionRoom)));
        s.parameter = p.symbol;
        out.push_back(std::move(s));
        return;
    }
    // A wide slider: the labelled slider's white face, caption and track,
    // with a read-out as wide as its line (or the line below the caption).
    const host::ChildDesign &face = sliderPart("Group11"), &caption = sliderPart("LabelCaption"),
                            &value = sliderPart("LabelValue"), &track = sliderPart("Slider11");
    const int below = item.twoLines ? ReadoutH : 0;
    form::FormControl f =
        control("F_" + p.symbol, "Group1", x + face.left, y + face.top, face.width, face.height + below);
    setAll(f, face);
    out.push_back(std::move(f));
    const int line = SliderW - 2 * caption.left;
    const int readout = widestReadout(fp, r.value) * Px;
    const int captionW = item.twoLines ? line : line - readout - TextGap * Px;
    form::FormControl c =
        control("C_" + p.symbol, "Label1", x + caption.left, y + caption.top, captionW, caption.height);
    setAll(c, caption);
    c.properties.set("Caption", Variant::String(form::fitCaption(r.caption, p.name, captionW / Px)));
    out.push_back(std::move(c));
    const int valueRight = value.left + value.width;
    const int valueW = item.twoLines ? line : readout;
    form::FormControl v =
        control("V_" + p.symbol, "Label1", x + valueRight - valueW, y + value.top + below, valueW, value.height);
    setAll(v, value);
    v.parameter = p.symbol;
    out.push_back(std::move(v));
    form::FormControl s = control("P_" + p.symbol, "Slider1", x + face.left + track.left, y + track.top + below,
                                  track.width, track.height);
    setAll(s, track);
    s.parameter = p.symbol;
    out.push_back(std::move(s));
}

void addFrame(std::vector<form::FormControl>& out, const Frame& f, int index, int originX, int originY,
              const ParameterOf& parameter, bool pages)
{
    const Rooms& r = rooms();
    const size_t first = out.size();
    const int left = originX + f.left, top = originY + f.top;
    form::FormControl frame = control("Frame" + std::to_string(index), "Group1", left, top, f.width(), f.height());
    const host::FontRef font = host::makeFont("MS Sans Serif", 8.25f, true);
    frame.properties.set("Font", Variant::Font(font));
    frame.properties.set("ForeColor", Variant::Long(0x777777));
    frame.properties.set("Caption", Variant::String(form::fitCaption(*font, f.caption, f.width() / Px - 8)));
    out.push_back(std::move(frame));
    const int inner = left + Inset, y0 = top + FrameTitle;
    for (const Item& item : f.items)
        addItem(out, item, inner + item.column * Column, y0 + item.y, *parameter.at(item.ports.front()));
    const Readouts& ro = f.readouts;
    const int perRow = f.columns * ro.cells, ry0 = y0 + f.itemsHeight;
    for (size_t i = 0; i < ro.ports.size(); ++i) {
        const PluginPort& p = *ro.ports[i];
        const int cell = int(i % size_t(perRow)), row = int(i / size_t(perRow));
        const int x = inner + cell / ro.cells * Column + cell % ro.cells * (ro.cellW() + Margin);
        const int y = ry0 + row * ReadoutPitch;
        form::FormControl n = control("N_" + p.symbol, "Label1", x, y, ro.nameW(), ReadoutH);
        n.properties.set("Caption", Variant::String(form::fitCaption(r.label, p.name, ro.nameW() / Px)));
        out.push_back(std::move(n));
        form::FormControl v = control("P_" + p.symbol, "Label1", x + ro.nameW(), y, ro.valueW, ReadoutH);
        v.properties.set("Alignment", Variant::Integer(1));  // right
        v.parameter = p.symbol;
        out.push_back(std::move(v));
    }
    if (pages)
        for (size_t i = first; i < out.size(); ++i) out[i].page = f.page;
}

// Page buttons along the top of a form `width` twips wide, with Reset at
// the end of the first row.
int pageButtonsPerRow(int width, int buttonW)
{
    const int row = width - 2 * Margin - ButtonW - Margin;
    return std::max(1, (row + Margin) / (buttonW + Margin));
}

}  // namespace

form::FormDescription generateForm(const PluginInfo& plugin, const Screen& screen)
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

    std::vector<const PluginPort*> shown;
    std::vector<std::vector<const PluginPort*>> inputs(groups.size()), outputs(groups.size());
    for (const PluginPort& p : plugin.ports) {
        if (!p.control || p.notOnGui) continue;
        d.parameters.push_back(parameterOf(p));
        shown.push_back(&p);
        const size_t g = size_t(std::find(groups.begin(), groups.end(), p.group) - groups.begin());
        (p.input ? inputs : outputs)[g].push_back(&p);
    }
    // Labels wider than the widest read-out are shortened (none of the
    // installed plugins has one; the port keeps its own): a slider's line,
    // an output's most of a cell.
    const Rooms& r = rooms();
    const int line = (SliderW - 2 * sliderPart("LabelCaption").left) / Px;
    for (form::FormParameter& fp : d.parameters)
        for (auto* list : {&fp.labels, &fp.points})
            for (form::ParameterLabel& l : *list)
                l.label = fp.output ? form::fitCaption(r.label, l.label, MaxValueW(SliderW) / Px - TextGap)
                                    : form::fitCaption(r.value, l.label, line);

    const int screenW = std::clamp(screen.width, 1, form::MaxFormTwips / Px) * Px;
    const int screenH = std::clamp(screen.height, 1, form::MaxFormTwips / Px) * Px;
    const int framesW = std::max(Column + FrameRight, screenW - 2 * Margin);
    ParameterOf parameter;
    for (size_t i = 0; i < shown.size(); ++i) parameter.emplace(shown[i], &d.parameters[i]);
    std::vector<Frame> groupFrames;
    for (size_t g = 0; g < groups.size(); ++g) {
        Frame f;
        f.maxColumns = std::max(1, (framesW - FrameRight) / Column);
        f.caption = groups[g].empty() ? (groups.size() == 1 ? "Controls" : "Other") : groups[g];
        f.items = itemsOf(inputs[g], parameter);
        f.readouts = readoutsOf(outputs[g], parameter);
        groupFrames.push_back(std::move(f));
    }

    // The frames' room on the screen, with the caption bar above, and the
    // Reset button below them (or, with pages, beside the page buttons
    // along the top).
    std::vector<Frame> frames;
    int pages = 1, buttonRows = 0, usedW = 0, usedH = 0, pageButtonW = 0;
    std::vector<std::string> pageCaptions;
    for (;;) {
        const int framesTop = TitleH + Margin + buttonRows * ButtonPitch;
        const int framesH = std::max(FrameTitle + SliderPitch + FrameEnd,
                                     screenH - framesTop - Margin - (buttonRows ? 0 : ButtonPitch));
        frames.clear();
        for (const Frame& f : groupFrames)
            for (Frame& part : split(f, framesH)) frames.push_back(std::move(part));
        pages = place(frames, framesW, framesH, usedW, usedH);
        if (pages == 1) break;
        // The page buttons: named after their frames where every name fits a
        // button of two widths, else numbered.
        pageCaptions.assign(size_t(pages), "");
        for (const Frame& f : frames) {
            std::string& c = pageCaptions[size_t(f.page - 1)];
            c += (c.empty() ? "" : ", ") + f.caption;
        }
        int widest = 0;
        for (const std::string& c : pageCaptions) widest = std::max(widest, widthOf(r.button, c));
        const bool named = widest + ButtonPadding <= 2 * ButtonW / Px;
        if (!named)
            for (size_t i = 0; i < pageCaptions.size(); ++i) pageCaptions[i] = std::to_string(i + 1);
        widest = 0;
        for (const std::string& c : pageCaptions) widest = std::max(widest, widthOf(r.button, c));
        pageButtonW = std::max(named ? ButtonW : PageNumberW * Px, (widest + ButtonPadding) * Px);
        const int perRow = pageButtonsPerRow(framesW + 2 * Margin, pageButtonW);
        const int rows = (pages + perRow - 1) / perRow;
        if (rows <= buttonRows) break;
        buttonRows = rows;
    }
    const bool paged = pages > 1;

    // The form's width: the frames', widened for the plugin's name and the
    // page buttons where the screen has room.
    int width = usedW + 2 * Margin;
    width = std::max(width, std::min(screenW, (widthOf(r.title, plugin.name) + r.titleInset) * Px));
    if (paged) width = std::max(width, std::min(screenW, 2 * Margin + pages * (pageButtonW + Margin) + ButtonW));
    d.width = std::min(width, form::MaxFormTwips);

    const int framesTop = TitleH + Margin + buttonRows * ButtonPitch;
    std::vector<form::FormControl> body;
    for (size_t i = 0; i < frames.size(); ++i)
        addFrame(body, frames[i], int(i) + 1, Margin, framesTop, parameter, paged);

    form::FormControl title = control("Title", "Gradient1", 0, 0, d.width, TitleH);
    title.properties.set("BackColor", Variant::Long(0x9B9B9B));
    title.properties.set("BackStyle", Variant::Integer(1));
    title.properties.set("Caption",
                         Variant::String(form::fitCaption(r.title, plugin.name, d.width / Px - r.titleInset)));
    d.controls.push_back(std::move(title));
    int resetTop = framesTop + usedH + Margin;
    if (paged) {
        const int perRow = pageButtonsPerRow(d.width, pageButtonW);
        for (int n = 1; n <= pages; ++n) {
            const int x = Margin + (n - 1) % perRow * (pageButtonW + Margin);
            const int y = TitleH + Margin + (n - 1) / perRow * ButtonPitch;
            form::FormControl b = control("Page" + std::to_string(n), "Button1", x, y, pageButtonW, ButtonH);
            b.properties.set("Caption", Variant::String(pageCaptions[size_t(n - 1)]));
            b.properties.set("ToggleFlag", Variant::Boolean(true));
            b.action = form::pageAction(n);
            d.controls.push_back(std::move(b));
        }
        resetTop = TitleH + Margin;
    }
    for (form::FormControl& c : body) d.controls.push_back(std::move(c));
    form::FormControl reset = control("Reset", "Button1", d.width - Margin - ButtonW, resetTop, ButtonW, ButtonH);
    reset.properties.set("Caption", Variant::String("Reset"));
    reset.action = "reset";
    d.controls.push_back(std::move(reset));
    d.height = paged ? framesTop + usedH + Margin : resetTop + ButtonH + Margin;
    return d;
}

}  // namespace lv2ui
