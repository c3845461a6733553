// Form files: a screen of control instances as a JSON file, and a running
// form, its instances placed on one runtime.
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
// app/PropertyJson.h for the values). `font` is the container's font for the
// form's controls (the default of their "Font" keys). A control names its
// class by "class" (ProgID), "clsid" or both; both must name one class.
//
// A file is checked whole before anything is made: a file that cannot be
// read is refused with one FormError whose message names the file and the
// place (the line and column of a syntax error, or the control and the key).
// Saving writes a new file beside the old one and renames it into place.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/Compose.h"
#include "host/Runtime.h"

namespace app {

// What a form file may hold.
constexpr int MaxFormTwips = host::StdPicture::MaxSide * host::TwipsPerPixel;  // 245760
constexpr uintmax_t MaxFormFileBytes = uintmax_t(64) << 20;
constexpr size_t MaxFormControls = 100000;
constexpr int MaxFormJsonDepth = 64;

// A form file that cannot be read or written; the message names the file.
class FormError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One control of a form as the file describes it.
struct FormControl {
    std::string name;
    const host::ClassInfo* cls = nullptr;
    int left = 0, top = 0, width = 0, height = 0;  // twips
    host::PropertyBag properties;
};

// A form file's contents, checked, with nothing made yet.
struct FormDescription {
    std::string title;  // empty: untitled (the program's title is shown)
    int width = 0, height = 0;  // twips
    host::OLE_COLOR backColor = 0x8000000F;
    host::FontRef font;  // null: the container's default font
    std::vector<FormControl> controls;  // back to front
};

// Parses and checks the text of a form; `file` names it in messages.
FormDescription parseForm(std::string_view text, std::string_view file);
// Reads and checks a form file (at most MaxFormFileBytes).
FormDescription readFormFile(const std::string& path);
// The text of a form file: two-space indents, one property a line.
std::string formText(const FormDescription& form);
// Replaces `path` with `bytes` atomically: a file beside it, written, flushed
// to disk and renamed into place. On failure the old file is left as it was.
void writeFileAtomically(const std::string& path, std::string_view bytes);

// A command-line argument that names a form file rather than a ProgID: an
// existing file, or a name ending in ".form" or ".json".
bool isFormArgument(const std::string& arg);

// A running form: its instances, made on a runtime the caller owns and that
// outlives the form, each at its place on the form's area.
class Form {
public:
    struct Instance {
        std::string name;  // the control's name in the form
        std::unique_ptr<host::UserControl> control;
        int left, top;  // twips, as the file gives them
        int x, y;       // the same in pixels of the form's image
    };

    // Makes every control of a description: created at its size with
    // Initialize, ReadProperties from its set, then Resize. The form's font
    // becomes the runtime's ambient font first. Each instance is named
    // `prefix` + its control name. Throws FormError naming `file` and the
    // control when an instance refuses its set; nothing is kept then.
    Form(host::Runtime& runtime, const FormDescription& description, std::string_view file,
         std::string_view prefix = "");
    // A form holding one new instance of a class (InitProperties) at its
    // design size, named after the class with a 1 ("Slider11").
    Form(host::Runtime& runtime, const host::ClassInfo& cls);
    ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    host::Runtime& runtime() const { return runtime_; }
    const std::string& title() const { return title_; }
    host::OLE_COLOR backColor() const { return backColor_; }
    int widthPixels() const;
    int heightPixels() const;
    const std::vector<Instance>& instances() const { return instances_; }
    host::UserControl* find(std::string_view name) const;  // by control name, without regard to case

    // The first showing: Show at every instance's tree, back to front, then a
    // host repaint of every window.
    void show();
    // The form's image: BackColor, then each instance's composed image at its
    // place, back to front.
    host::Bitmap compose() const;
    // The same for one rectangle of the form, into pixels of the form's area.
    void composeInto(const host::PixelView& target, const host::Rect& r) const;
    // Pointer input at (x, y) in pixels of the form: routed to the instance
    // holding the capture or the press in progress, else to the topmost
    // instance under the point. Nothing happens over the bare form.
    void pointer(host::PointerAction action, int16_t button, int x, int y);
    // The buttons held down (1 left, 2 right, 4 middle), as pointer saw them.
    int16_t buttons() const { return buttons_; }

    // The description as the form stands: each instance's WriteProperties,
    // its class, place and size; the runtime's ambient font as the form's.
    FormDescription save() const;

private:
    Instance* instanceOf(const host::UserControl& w);
    Instance* instanceAt(int x, int y);

    host::Runtime& runtime_;
    std::string title_;
    host::OLE_COLOR backColor_ = 0x8000000F;
    int width_ = 0, height_ = 0;  // twips
    std::vector<Instance> instances_;
    Instance* pressed_ = nullptr;  // the instance a held button went down on
    int16_t buttons_ = 0;
};

}  // namespace app
