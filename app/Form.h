// A running form: the instances of a form file's description, placed on one
// runtime.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/FormFile.h"
#include "host/Runtime.h"

namespace app {

class Bindings;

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
    // Pointer input at (x, y) in pixels of the form: routed to the instance
    // holding the capture or the press in progress, else to the topmost
    // instance under the point. Nothing happens over the bare form.
    void pointer(host::PointerAction action, int16_t button, int x, int y);
    // The buttons held down (1 left, 2 right, 4 middle), as pointer saw them.
    int16_t buttons() const { return buttons_; }

    // The form's parameter bindings (app/Bindings.h), made with the form when
    // its description declares parameters; null otherwise.
    Bindings* bindings() const { return bindings_.get(); }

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
    std::unique_ptr<Bindings> bindings_;  // after the instances: gone before them
    Instance* pressed_ = nullptr;  // the instance a held button went down on
    int16_t buttons_ = 0;
};

}  // namespace app
