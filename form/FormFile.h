// Form files: a screen of control instances as a JSON file, read, checked and
// written. The running form is form/Form.h.
//
//   { "format": "tovra-form", "version": 1, "title": "Reverb",
//     "width": 7335, "height": 4740, "backcolor": 2147483663,
//     "font": {"type": "font", "name": "MS Sans Serif", "size": 8.25},
//     "controls": [ { "name": "Panel1", "class": "TovraCtl.TovraPanel",
//                     "clsid": "{...}", "left": 0, "top": 0,
//                     "width": 7335, "height": 4740, "properties": {} } ] }
//
// Sizes and places are twips. `controls` is back to front. `properties` is
// the instance's stored set in the order its WriteProperties wrote it (see
// form/PropertyJson.h for the values). `font` is the container's font for the
// form's controls (the default of their "Font" keys). A control names its
// class by "class" (ProgID), "clsid" or both; both must name one class.
//
// A file is checked whole before anything is made: a file that cannot be
// read is refused with one FormError whose message names the file and the
// place (the line and column of a syntax error, or the control and the key).
// Saving writes a new file beside the old one and renames it into place.
//
// Parameters (optional): the values of an effect that controls are bound to
// (form/Bindings.h), each
//   { "symbol": "decay", "name": "Decay", "minimum": 0.1, "maximum": 10,
//     "default": 1.8, "value": 2.5, "format": "%.1f s", "scale": 1,
//     "points": [{"value": 0.1, "label": "short"}],
//     "toggled": false, "integer": false, "logarithmic": true, "output": false,
//     "sampleRate": false }
// Only "symbol", "minimum" and "maximum" are required ("default" is the
// minimum, "value" the default, "name" the symbol, "scale" 1). "format" is a
// printf-style text with one number (%f %e %g %d %i, flags, width and
// precision; %% for a percent sign) or, for an enumeration, a list of
// labelled values [{"value": 0, "label": "Off"}, ...]. The read-out shows the
// value times "scale", or the label of a point ("points": labelled values of
// a parameter that is not an enumeration) at that very value. A parameter
// with "sampleRate" has its range, default, value and labelled values in
// fractions of the sample rate (0.5 is half of it), and runs in Hz. A control
// may name its parameter ("parameter": "decay"), and a push Button1 may
// carry "action": "reset".
//
// Pages (optional): a control with "page": N (1, 2, ...) is shown only while
// the form shows page N; one without is on every page. A latching Button1
// with "action": "page N" shows page N, latched while that page is shown.
// Both are written only where there are pages.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/runtime/Runtime.h"

namespace host {
struct FileStamp;
}

namespace form {

// What a form file may hold.
constexpr int MaxFormTwips = host::StdPicture::MaxSide * host::TwipsPerPixel;  // 245760
// A form is at least one pixel each way: 8 twips round to one pixel, 7 to none.
constexpr int MinFormTwips = host::TwipsPerPixel / 2 + 1;
constexpr uintmax_t MaxFormFileBytes = uintmax_t(64) << 20;
constexpr size_t MaxFormControls = 100000;
constexpr int MaxFormJsonDepth = 64;

// A form file that cannot be read or written; the message names the file:
// "FILE: PLACE: FAULT", where the place is the line and column of a syntax
// error, or the control and the key ("controls[2] (\"Size\"): key \"Gran\""),
// and is left out for the file as a whole. A refusal of the form reader
// keeps the three parts apart too; any other keeps its message as the fault.
class FormError : public std::runtime_error {
public:
    explicit FormError(const std::string& message) : std::runtime_error(message), fault_(message) {}
    FormError(std::string_view file, std::string_view place, std::string_view fault);

    const std::string& file() const { return file_; }    // empty when not known apart
    const std::string& place() const { return place_; }  // empty for the file as a whole
    const std::string& fault() const { return fault_; }

private:
    std::string file_, place_, fault_;
};

// One labelled value of an enumerated parameter.
struct ParameterLabel {
    double value = 0;
    std::string label;
};

// A parameter that a form's controls are bound to, as the file describes it.
struct FormParameter {
    std::string symbol;
    std::string name;
    double minimum = 0, maximum = 1, defaultValue = 0, value = 0;
    std::string format;                  // printf-style with one number; empty: "%g"
    std::vector<ParameterLabel> labels;  // an enumeration: its values and read-outs
    std::vector<ParameterLabel> points;  // labelled values of a parameter that is no enumeration
    double scale = 1;                    // the read-out shows value * scale
    bool toggled = false, integer = false, logarithmic = false;
    bool output = false;      // the effect's own read-out (a meter): controls follow it only
    bool sampleRate = false;  // the range, default and value are fractions of the sample rate
};

// The most parameters and labelled values a form may hold.
constexpr size_t MaxFormParameters = 4096;
constexpr size_t MaxParameterLabels = 1024;
// The farthest end of a range given in fractions of the sample rate.
constexpr double MaxSampleRateFraction = 1000;

// One control of a form as the file describes it.
struct FormControl {
    std::string name;
    const host::ClassInfo* cls = nullptr;
    int left = 0, top = 0, width = 0, height = 0;  // twips
    host::PropertyBag properties;
    std::string parameter = {};  // the symbol of the parameter it is bound to, or empty
    std::string action = {};     // "reset" for a push Button1, "page N" for a latching one, or empty
    int page = 0;                // the page it is shown on (from 1), or 0: every page
};

// The most pages a form may have: a page a control is on, or a page button's.
constexpr int MaxFormPages = int(MaxFormControls);

// The page an action shows ("page 2": 2), or 0 for any other action.
int pageOfAction(std::string_view action);
// The action of a page button.
std::string pageAction(int page);

// A form file's contents, checked, with nothing made yet.
struct FormDescription {
    std::string title;          // empty: untitled (the program's title is shown)
    int width = 0, height = 0;  // twips
    host::OLE_COLOR backColor = 0x8000000F;
    host::FontRef font;                 // null: the container's default font
    std::vector<FormControl> controls;  // back to front
    std::vector<FormParameter> parameters = {};
};

// A parameter's value as people read it: its label (or the label of a point
// at that value), or its format applied to value * scale ("1.8 s", "30 %"),
// never a negative zero ("0.0", not "-0.0").
std::string formatParameter(const FormParameter& p, double value);

// Parses and checks the text of a form; `file` names it in messages.
FormDescription parseForm(std::string_view text, std::string_view file);
// Reads and checks a form file (at most MaxFormFileBytes). The file is
// opened without blocking and must be a regular file (a FIFO or a device is
// refused, not waited on); with `followLinks` false, a symbolic link is
// refused too. `stamp` receives the state of the file that was read.
FormDescription readFormFile(const std::string& path, host::FileStamp* stamp = nullptr, bool followLinks = true);
// The text of a form file: two-space indents, one property a line.
std::string formText(const FormDescription& form);
// One parameter as the form file's "parameters" hold it, on one line.
std::string parameterToJson(const FormParameter& p);
// Replaces `path` with `bytes` atomically: a file beside it, written, flushed
// to disk and renamed into place. On failure the old file is left as it was.
void writeFileAtomically(const std::string& path, std::string_view bytes);
// Saves `bytes` over `path` as writeFileAtomically does, unless the file has
// changed on disk since `read` was taken (another program saved it) or the
// save is refused (a file its user may not write, a full disk): then the
// file is left as it is and the bytes go to a new file beside it,
// "STEM.conflict-YYYYMMDD-HHMMSS.EXT" or "STEM.unsaved-...", (local time;
// "-2" and so on after it when taken). Nothing of the bytes is lost unless
// that too fails: FormError then, naming both.
struct SavedBeside {
    std::string path;  // the file beside, or empty when the bytes went to `path`
    std::string why;   // why they did not
};
SavedBeside saveUnlessChanged(const std::string& path, std::string_view bytes, const host::FileStamp& read);
// The name of the n-th file beside `path` for a save at `when` (n from 1),
// with a word that says why it is there.
std::string conflictPath(const std::string& path, std::time_t when, int n = 1, std::string_view why = "conflict");

// Where a control stands in a form file, for messages: "controls[2] (\"Size\")"
// once its name is known, "controls[2]" before.
std::string controlPlace(size_t index, std::string_view name);

// A command-line argument that names a form file rather than a ProgID: an
// existing file, or a name ending in ".form" or ".json".
bool isFormArgument(const std::string& arg);

}  // namespace form
