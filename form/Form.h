// A running form: the instances of a form file's description, placed on one
// runtime.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "form/FormFile.h"
#include "host/runtime/Compose.h"
#include "host/runtime/Runtime.h"

namespace form {

class Bindings;

// Refuses a description whose form area, controls' surfaces and pictures,
// with the surfaces the runtime holds already, would pass the runtime's
// bound: a FormError naming `file` and the control that crosses it (or the
// form's area). A running form, and anything else that shows a form whole
// (the designer), checks it before it makes anything.
void checkSurfaces(const host::Runtime& runtime, const FormDescription& d, std::string_view file);

// A running form: its instances, made on a runtime the caller owns and that
// outlives the form, each at its place on the form's area.
class Form {
public:
    struct Instance {
        std::string name;  // the control's name in the form
        std::unique_ptr<host::UserControl> control;
        int left, top;  // twips, as the file gives them
        int x, y;       // the same in pixels of the form's image
        int page = 0;   // the page it is on, or 0: every page
        int shows = 0;  // a page button: the page it shows
    };

    // Makes every control of a description: created at its size with
    // Initialize, ReadProperties from its set, then Resize. The form's font
    // becomes the runtime's ambient font first. Each instance is named
    // `prefix` + its control name.
    //
    // Before anything is made, the pixels of the form's area and of every
    // control's surfaces (its children's included) are added up with those
    // the runtime holds already: a form past the runtime's bound is refused
    // with a FormError naming the control that crosses it.
    //
    // A control whose own restore code fails on a stored value of the right
    // type (an Overflow, an Invalid property value, ...) keeps what it
    // restored before the failure and the form opens: warnings() then names
    // the file, the control, the key it was reading and the error. A value
    // that cannot be read as its key's type (error 13), a class that cannot
    // be made or a failing Resize throws FormError naming `file` and the
    // control; nothing is kept then.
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
    // "FILE: controls[2] (\"Size\"): key \"Value\": error 6 Overflow", one
    // for each control that failed to restore part of its set.
    const std::vector<std::string>& warnings() const { return warnings_; }
    host::UserControl* find(std::string_view name) const;  // by control name, without regard to case

    // The first showing: Show at every instance's tree, back to front, then a
    // host repaint of every window. Each instance takes its place on the
    // desktop, whose top left is the form's.
    void show();
    // The form's image: BackColor, then each instance's composed image at its
    // place, back to front.
    host::Bitmap compose() const;
    // The same for one rectangle of the form, into pixels of the form's area.
    void composeInto(const host::PixelView& target, const host::Rect& r) const;
    // Pointer input at (x, y) in pixels of the form, handed to the desktop,
    // which routes it (the form's top left is the desktop's). Nothing happens
    // over the bare form.
    void pointer(host::PointerAction action, int16_t button, int x, int y);

    // Pages (form/FormFile.h): every page a control is on or a page button
    // shows, in order (none for a form without pages), and the page shown,
    // the first until another is asked for (0 without pages).
    const std::vector<int>& pages() const { return pages_; }
    int page() const { return page_; }
    // Shows page n: the controls of the other pages are hidden (drawn, hit
    // and given input no more), and of the page buttons those of n latch and
    // the others let go. A page button's Click shows its page. A page the
    // form lacks is refused (false) and nothing changes.
    bool showPage(int n);

    // The form's parameter bindings (form/Bindings.h), made with the form when
    // its description declares parameters; null otherwise.
    Bindings* bindings() const { return bindings_.get(); }

    // The description as the form stands: each instance's WriteProperties,
    // its class, place and size; the runtime's ambient font as the form's.
    FormDescription save() const;

private:
    void makePages();

    host::Runtime& runtime_;
    std::string title_;
    host::OLE_COLOR backColor_ = 0x8000000F;
    int width_ = 0, height_ = 0;  // twips
    std::vector<Instance> instances_;
    std::vector<std::string> warnings_;
    std::vector<int> pages_;
    int page_ = 0;
    std::unique_ptr<Bindings> bindings_;  // after the instances: gone before them
};

}  // namespace form
