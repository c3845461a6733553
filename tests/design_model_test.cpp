// The designer's document model: every operation, its undo and redo, the
// names, refused values, the incremental image, and the session's files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ctl/TovraCtl.h"
#include "design/Document.h"
#include "design/Members.h"
#include "design/Session.h"
#include "design/Settings.h"
#include "form/Bindings.h"
#include "form/Form.h"
#include "form/Frames.h"
#include "host/value/Error.h"
#include "host/value/IgnoringCase.h"
#include "support.h"
#include "test_library.h"

namespace {

namespace fs = std::filesystem;
using design::Document;
using design::Id;
using host::Variant;

// Drives design::Document as the designer would and compares the form's text before and after, so
// a difference of one byte counts. The table operationCases is used twice: each case alone on a
// freshly opened reverb.form, then all of them in a row on one document that is undone and redone
// step by step. Later groups send refused values, parameters, bindings and drags, and check that a
// refusal leaves text, undo name and state alone. The last groups work with Settings and Session
// on real files in temporary folders, some of them links or FIFOs.
const std::string Examples = std::string(TOVRA_TESTDATA) + "/../../examples";

// The name must be one of TovraCtl's classes: the result of findClass is dereferenced without a
// look.
const host::ClassInfo& cls(std::string_view name) { return *TovraCtl::findClass(name); }

// Reads the file anew on every call, so a test can hold an edited document and an untouched one of
// the same form side by side.
std::unique_ptr<Document> openExample(const std::string& name)
{
    const std::string path = Examples + "/" + name;
    return std::make_unique<Document>(form::readFormFile(path), path);
}

// 0 stands for no control, the same value that click() takes for a click beside every control.
Id idOf(const Document& d, std::string_view name)
{
    const Document::Item* i = d.item(name);
    return i ? i->id : 0;
}

// In the form's order, which is also the drawing order: the first name is the control at the back.
std::vector<std::string> names(const form::FormDescription& f)
{
    std::vector<std::string> out;
    for (const auto& c : f.controls) out.push_back(c.name);
    return out;
}

// The pointer leads into f and holds only while f lives unchanged. Unlike the document's own
// rename check, the comparison minds case.
const form::FormControl* control(const form::FormDescription& f, std::string_view name)
{
    for (const auto& c : f.controls)
        if (c.name == name) return &c;
    return nullptr;
}

// A missing control and a property that is not stored give words in parentheses, so neither can be
// mistaken for a stored empty string.
std::string stored(const form::FormDescription& f, std::string_view name, std::string_view key)
{
    const form::FormControl* c = control(f, name);
    if (!c) return "(no control)";
    const Variant* v = c->properties.find(key);
    return v ? v->toString() : "(default)";
}

// The control's error number, -1 for a refusal of the designer's own, 0 for none.
int errorOf(const std::function<void()>& f)
{
    // Any other exception passes through and fails the test that called.
    try {
        f();
    } catch (const host::Error& e) {
        return e.number();
    } catch (const design::DesignError&) {
        return -1;
    }
    return 0;
}

// ---- Each operation, its undo and its redo ------------------------------------------------

struct OperationCase {
    // Also becomes the test's name with all but letters and digits left out, so two cases must
    // still differ after that.
    const char* name;
    // In the run of all the steps it meets a form the earlier cases have changed, where Size or
    // Room may be gone and idOf gives 0. It must not throw there; changing nothing is fine.
    std::function<void(Document&)> operation;
    // What the operation changed, seen in the form before and after.
    std::function<void(const form::FormDescription& before, const form::FormDescription& after)> expect;
};

// Makes a consistent parameter: the name is the symbol and the current value starts at the
// default. Range and format are not checked here, so that the refusal tests can build bad ones.
form::FormParameter parameter(std::string symbol, double minimum, double maximum, double defaultValue,
                              std::string format = "")
{
    form::FormParameter p;
    // Assignment runs from right to left: the argument is moved into name, and symbol is then
    // copied from name.
    p.symbol = p.name = std::move(symbol);
    p.minimum = minimum;
    p.maximum = maximum;
    p.defaultValue = p.value = defaultValue;
    p.format = std::move(format);
    return p;
}

// Keeps the order given, which matters where the first control selected sets the measure, as in
// makeSameSize. A name that is not on the form adds the id 0.
void selectNamed(Document& d, std::initializer_list<const char*> ns)
{
    std::vector<Id> ids;
    for (const char* n : ns) ids.push_back(idOf(d, n));
    d.select(ids);
}

// The order of the cases matters for the run that applies them all to one document. A failed
// ASSERT in an expect callback leaves that callback alone, so the undo and redo checks after it
// still run.
const OperationCase operationCases[] = {
    {"place a slider", [](Document& d) { d.place(cls("Slider1"), 250, 130); },
     [](const auto& b, const auto& a) {
         ASSERT_EQ(a.controls.size(), b.controls.size() + 1);
         const auto& c = a.controls.back();
         // The class name with the first free number behind it: "Slider1" and "1".
         EXPECT_EQ(c.name, "Slider11");
         EXPECT_EQ(c.cls, &cls("Slider1"));
         EXPECT_EQ(c.left, 0);      // wider than the form (5400): at its left edge
         EXPECT_EQ(c.top, 120);     // snapped to the 120-twip grid
         // 5475 twips are 45.6 grid cells and become 46, which is 5520; 420 are 3.5 cells and
         // become 4, which is 480.
         EXPECT_EQ(c.width, 5520);  // its design size, 5475 x 420, on the grid
         EXPECT_EQ(c.height, 480);
     }},
    {"a control dropped past the form's edge is kept on the form",
     [](Document& d) { d.place(cls("Button1"), 99999, 99999); },
     [](const auto&, const auto& a) {
         const auto& c = a.controls.back();
         // The far edges land exactly on the form's, so the control is pushed back by as much as
         // it stuck out and keeps its size.
         EXPECT_EQ(c.left + c.width, a.width);
         EXPECT_EQ(c.top + c.height, a.height);
         EXPECT_EQ(c.width % Document::GridTwips, 0);
         EXPECT_EQ(c.height % Document::GridTwips, 0);
     }},
    {"move by dragging, on the grid",
     [](Document& d) {
         selectNamed(d, {"Size"});
         d.beginMove(idOf(d, "Size"));
         // Offsets count from where the drag began, not from the last call: after this one and the
         // next the control has moved by 500, not by 600.
         d.dragMove(100, 20);
         d.dragMove(500, 350);  // where no other control's edge is near
         d.endMove();
     },
     [](const auto& b, const auto& a) {
         const auto *x = control(b, "Size"), *y = control(a, "Size");
         // Adding half a cell before the division rounds to the nearest grid line. A left of 300,
         // for example, gives 300 + 500 + 60 = 860, 860 / 120 = 7, and so 840.
         EXPECT_EQ(y->left, Document::GridTwips * ((x->left + 500 + 60) / Document::GridTwips));
         EXPECT_EQ(y->top, Document::GridTwips * ((x->top + 350 + 60) / Document::GridTwips));
         EXPECT_EQ(y->width, x->width);
     }},
    {"move by dragging onto the neighbours' edges",
     [](Document& d) {
         selectNamed(d, {"Size"});
         d.beginMove(idOf(d, "Size"));
         d.dragMove(250, 130);  // its right edge 15 twips past Room's, its bottom 45 above Decay's top
         d.endMove();
     },
     [](const auto&, const auto& a) {
         const auto *size = control(a, "Size"), *room = control(a, "Room"), *decay = control(a, "Decay");
         // An edge of a neighbour within reach wins over the grid, and each direction finds its
         // own: the right edge is pulled back 15 twips to Room's, the bottom 45 down to Decay's
         // top.
         EXPECT_EQ(size->left + size->width, room->left + room->width);
         EXPECT_EQ(size->top + size->height, decay->top);
     }},
    {"a frame moves with what it holds",
     [](Document& d) {
         selectNamed(d, {"Room"});
         d.beginMove(idOf(d, "Room"));
         d.dragMove(-120, 240);
         d.endMove();
     },
     [](const auto& b, const auto& a) {
         // The distance is read back from the frame, because snapping may change the one asked
         // for. What the frame holds must move by just that distance and not snap by itself, or
         // the layout inside would shift.
         const int dx = control(a, "Room")->left - control(b, "Room")->left;
         const int dy = control(a, "Room")->top - control(b, "Room")->top;
         EXPECT_NE(dy, 0);
         for (const char* n : {"Size", "Decay", "PreDelay", "Mix"}) {
             EXPECT_EQ(control(a, n)->left, control(b, n)->left + dx) << n;
             EXPECT_EQ(control(a, n)->top, control(b, n)->top + dy) << n;
         }
         // Controls outside the frame stay where they were.
         for (const char* n : {"Title", "Bypass", "Reset"}) EXPECT_EQ(control(a, n)->top, control(b, n)->top) << n;
     }},
    {"move two with the arrow keys",
     [](Document& d) {
         selectNamed(d, {"Size", "Decay"});
         // One pixel is 15 twips. The arrow keys leave the grid out, so the controls end exactly
         // this far from where they were.
         d.nudge(15, -15);
     },
     [](const auto& b, const auto& a) {
         for (const char* n : {"Size", "Decay"}) {
             EXPECT_EQ(control(a, n)->left, control(b, n)->left + 15) << n;
             EXPECT_EQ(control(a, n)->top, control(b, n)->top - 15) << n;
         }
     }},
    {"resize by the bottom right handle",
     [](Document& d) {
         // Names the control by its id; a resize needs no selection made before it.
         d.beginResize(idOf(d, "Size"), design::EdgeRight | design::EdgeBottom);
         d.dragResize(-600, 240);
         d.endResize();
     },
     [](const auto& b, const auto& a) {
         const auto *x = control(b, "Size"), *y = control(a, "Size");
         EXPECT_EQ(y->left, x->left);
         EXPECT_EQ(y->top, x->top);
         // The edge that moved is what snaps, so the sum of left and width is a multiple of the
         // grid, while the width alone need not be.
         EXPECT_EQ((y->left + y->width) % Document::GridTwips, 0);
         EXPECT_LT(y->width, x->width);
         EXPECT_GT(y->height, x->height);
     }},
    {"delete two",
     [](Document& d) {
         selectNamed(d, {"Size", "Title"});
         d.deleteSelection();
     },
     [](const auto& b, const auto& a) {
         EXPECT_EQ(a.controls.size(), b.controls.size() - 2);
         EXPECT_EQ(control(a, "Size"), nullptr);
         EXPECT_EQ(control(a, "Title"), nullptr);
     }},
    {"delete a frame and what it holds",
     [](Document& d) {
         selectNamed(d, {"Room"});
         d.deleteSelection();
     },
     [](const auto&, const auto& a) {
         // The frame was the one control selected; Size, Decay, PreDelay and Mix go with it
         // because they lie inside.
         EXPECT_EQ(names(a), (std::vector<std::string>{"Title", "Bypass", "Reset"}));
     }},
    {"copy and paste a frame with what it holds",
     [](Document& d) {
         selectNamed(d, {"Room"});
         d.copy();
         d.paste();
     },
     [](const auto& b, const auto& a) {
         // Five more: the frame Room and the four controls inside it.
         ASSERT_EQ(a.controls.size(), b.controls.size() + 5);
         // The copies in a frame of their own: inside the new frame, by their rectangles.
         const std::vector<int> frames = form::framesOf(a);
         // The copy of the frame is the first new control, at index b.controls.size(), so the loop
         // starts one after it. framesOf gives for each control the index of the frame that holds
         // it.
         for (size_t i = b.controls.size() + 1; i < a.controls.size(); ++i)
             EXPECT_EQ(frames[i], int(b.controls.size())) << a.controls[i].name;
     }},
    {"send a frame to the back with what it holds",
     [](Document& d) {
         selectNamed(d, {"Room"});
         d.sendToBack();
     },
     [](const auto&, const auto& a) {
         // The contents follow right after their frame in their old order. Sent back without them,
         // or after them, the frame would change place against what it holds.
         EXPECT_EQ(names(a),
                   (std::vector<std::string>{"Room", "Size", "Decay", "PreDelay", "Mix", "Title", "Bypass", "Reset"}));
     }},
    {"copy and paste",
     [](Document& d) {
         selectNamed(d, {"Size"});
         d.copy();
         d.paste();
     },
     [](const auto& b, const auto& a) {
         ASSERT_EQ(a.controls.size(), b.controls.size() + 1);
         const auto& c = a.controls.back();
         EXPECT_EQ(c.name, "DSPSlider11");  // "Size" is taken: the class's next name
         // A copy is set off by one grid cell, so it does not hide the original exactly beneath
         // it.
         EXPECT_EQ(c.left, control(b, "Size")->left + Document::GridTwips);
         EXPECT_EQ(stored(a, c.name, "Caption"), stored(b, "Size", "Caption"));
     }},
    {"duplicate",
     [](Document& d) {
         selectNamed(d, {"Title"});
         d.duplicate();
     },
     [](const auto& b, const auto& a) {
         ASSERT_EQ(a.controls.size(), b.controls.size() + 1);
         EXPECT_EQ(a.controls.back().name, "Gradient11");
     }},
    {"send to back",
     [](Document& d) {
         selectNamed(d, {"Size"});
         d.sendToBack();
     },
     [](const auto& b, const auto& a) {
         EXPECT_EQ(a.controls.front().name, "Size");
         EXPECT_EQ(a.controls.size(), b.controls.size());
     }},
    {"bring to front",
     [](Document& d) {
         selectNamed(d, {"Title"});
         d.bringToFront();
     },
     [](const auto& b, const auto& a) {
         EXPECT_EQ(a.controls.back().name, "Title");
         EXPECT_EQ(a.controls.size(), b.controls.size());
     }},
    {"move in the Tab order", [](Document& d) { d.moveInOrder(idOf(d, "Title"), 2); },
     [](const auto&, const auto& a) { EXPECT_EQ(names(a)[2], "Title"); }},
    {"rename", [](Document& d) { d.rename(idOf(d, "Size"), "RoomSize"); },
     [](const auto& b, const auto& a) {
         EXPECT_EQ(control(a, "Size"), nullptr);
         ASSERT_NE(control(a, "RoomSize"), nullptr);
         // The new name is all that changes; the stored properties stay with the control.
         EXPECT_EQ(stored(a, "RoomSize", "Caption"), stored(b, "Size", "Caption"));
     }},
    {"set a number", [](Document& d) { d.setProperty(idOf(d, "Size"), "max", Variant::Double(250)); },
     [](const auto&, const auto& a) { EXPECT_EQ(stored(a, "Size", "Max"), "250"); }},
    {"set a string", [](Document& d) { d.setProperty(idOf(d, "Title"), "Caption", Variant::String("Hall")); },
     [](const auto&, const auto& a) { EXPECT_EQ(stored(a, "Title", "Caption"), "Hall"); }},
    {"set a colour", [](Document& d) { d.setProperty(idOf(d, "Title"), "BackColor", Variant::Color(0x80000002)); },
     [](const auto&, const auto& a) { EXPECT_EQ(stored(a, "Title", "BackColor"), "2147483650"); }},
    {"set a font",
     [](Document& d) {
         d.setProperty(idOf(d, "Title"), "Font", Variant::Font(host::makeFont("DejaVu Sans", 12, true)));
     },
     [](const auto&, const auto& a) {
         const Variant* f = control(a, "Title")->properties.find("Font");
         ASSERT_NE(f, nullptr);
         EXPECT_EQ(f->toFont()->Name(), "DejaVu Sans");
         EXPECT_TRUE(f->toFont()->Bold());
     }},
    {"set a picture",
     [](Document& d) {
         d.setPicture(idOf(d, "Room"), "Picture", std::string(TOVRA_TESTDATA) + "/../../docs/slider.png");
     },
     [](const auto&, const auto& a) {
         const Variant* p = control(a, "Room")->properties.find("Picture");
         ASSERT_NE(p, nullptr);
         EXPECT_EQ(p->type(), host::VarType::Picture);
     }},
    {"set a number of several at once",
     [](Document& d) {
         selectNamed(d, {"Bypass", "Reset"});
         // One call for the whole selection makes one step, so the single undo of the test that
         // runs this takes back both captions.
         d.setProperty(d.selection(), "Caption", Variant::String("Off"));
     },
     [](const auto&, const auto& a) {
         EXPECT_EQ(stored(a, "Bypass", "Caption"), "Off");
         EXPECT_EQ(stored(a, "Reset", "Caption"), "Off");
     }},
    {"align lefts",
     [](Document& d) {
         selectNamed(d, {"Reset", "Bypass", "Mix"});
         d.align(design::Align::Lefts);
     },
     [](const auto&, const auto& a) {
         // Mix is read after the operation as well: the check is that the lefts agree, not where
         // they end up.
         for (const char* n : {"Reset", "Bypass"}) EXPECT_EQ(control(a, n)->left, control(a, "Mix")->left) << n;
     }},
    {"align rights",
     [](Document& d) {
         selectNamed(d, {"Bypass", "Title"});
         d.align(design::Align::Rights);
     },
     [](const auto&, const auto& a) {
         // The caption bar spans the form from 0 to 5400, so its right edge is the outermost, and
         // it stays where it is while Bypass moves.
         EXPECT_EQ(control(a, "Bypass")->left + control(a, "Bypass")->width, 5400);
         EXPECT_EQ(control(a, "Title")->left, 0);
     }},
    {"align centres",
     [](Document& d) {
         selectNamed(d, {"Bypass", "Title"});
         d.align(design::Align::Centres);
     },
     [](const auto&, const auto& a) {
         const auto* b = control(a, "Bypass");
         // The middle of the caption bar is 5400 / 2 = 2700, and Bypass is centred on it.
         EXPECT_EQ(b->left + b->width / 2, 2700);
     }},
    {"align tops, and a frame carries what it holds",
     [](Document& d) {
         selectNamed(d, {"Room", "Bypass"});
         d.align(design::Align::Tops);
     },
     [](const auto& b, const auto& a) {
         EXPECT_EQ(control(a, "Bypass")->top, control(a, "Room")->top);
         EXPECT_EQ(control(a, "Room")->top, control(b, "Room")->top);
         // Room already lies on the common line and does not move, so its contents must not move
         // either, although the frame took part.
         EXPECT_EQ(control(a, "Size")->top, control(b, "Size")->top);
     }},
    {"align bottoms",
     [](Document& d) {
         selectNamed(d, {"Size", "Decay"});
         d.align(design::Align::Bottoms);
     },
     [](const auto&, const auto& a) {
         EXPECT_EQ(control(a, "Size")->top + control(a, "Size")->height,
                   control(a, "Decay")->top + control(a, "Decay")->height);
     }},
    {"align middles",
     [](Document& d) {
         selectNamed(d, {"Bypass", "Reset", "Mix"});
         d.align(design::Align::Middles);
     },
     [](const auto&, const auto& a) {
         EXPECT_EQ(control(a, "Bypass")->top, control(a, "Reset")->top);
         // The middle of a control of odd height falls on half a twip, which a whole left or top
         // cannot hold; hence the tolerance of one twip.
         EXPECT_NEAR(control(a, "Mix")->top + control(a, "Mix")->height / 2.0,
                     control(a, "Bypass")->top + control(a, "Bypass")->height / 2.0, 1);
     }},
    {"distribute down",
     [](Document& d) {
         selectNamed(d, {"Size", "Decay", "Mix"});
         d.distribute(design::Axis::Down);
     },
     [](const auto& b, const auto& a) {
         EXPECT_EQ(control(a, "Size")->top, control(b, "Size")->top);
         EXPECT_EQ(control(a, "Mix")->top, control(b, "Mix")->top);
         // The gaps run from the bottom of one control to the top of the next. A free space that
         // does not divide evenly leaves them one twip apart at most.
         const int gap1 = control(a, "Decay")->top - (control(a, "Size")->top + control(a, "Size")->height);
         const int gap2 = control(a, "Mix")->top - (control(a, "Decay")->top + control(a, "Decay")->height);
         EXPECT_LE(std::abs(gap1 - gap2), 1);
     }},
    {"make the same size as the first selected",
     [](Document& d) {
         selectNamed(d, {"Bypass", "Title"});
         d.makeSameSize(design::Sides::Both);
     },
     [](const auto& b, const auto& a) {
         EXPECT_EQ(control(a, "Title")->width, control(b, "Bypass")->width);
         EXPECT_EQ(control(a, "Title")->height, control(b, "Bypass")->height);
         // The size is taken over but not the place: the top left corner stays.
         EXPECT_EQ(control(a, "Title")->left, control(b, "Title")->left);
     }},
    {"make the same width",
     [](Document& d) {
         selectNamed(d, {"Bypass", "Size"});
         d.makeSameSize(design::Sides::Width);
     },
     [](const auto& b, const auto& a) {
         EXPECT_EQ(control(a, "Size")->width, control(b, "Bypass")->width);
         EXPECT_EQ(control(a, "Size")->height, control(b, "Size")->height);
     }},
    {"form title", [](Document& d) { d.setTitle("Hall"); },
     [](const auto&, const auto& a) { EXPECT_EQ(a.title, "Hall"); }},
    {"form size", [](Document& d) { d.setSize(6000, 3000); },
     [](const auto&, const auto& a) {
         EXPECT_EQ(a.width, 6000);
         EXPECT_EQ(a.height, 3000);
     }},
    {"form colour", [](Document& d) { d.setBackColor(0x00336699); },
     [](const auto&, const auto& a) { EXPECT_EQ(a.backColor, 0x00336699u); }},
    {"form font", [](Document& d) { d.setFont(host::StdFont("DejaVu Sans", 10)); },
     [](const auto&, const auto& a) {
         ASSERT_TRUE(a.font);
         EXPECT_EQ(a.font->Name(), "DejaVu Sans");
     }},
    {"add a parameter", [](Document& d) { d.addParameter(parameter("width", 0, 1, 0.5, "%.2f")); },
     [](const auto& b, const auto& a) {
         ASSERT_EQ(a.parameters.size(), b.parameters.size() + 1);
         EXPECT_EQ(a.parameters.back().symbol, "width");
         EXPECT_EQ(a.parameters.back().format, "%.2f");
     }},
    {"change a parameter's range and format",
     [](Document& d) {
         // setParameter replaces a parameter whole, so the edit starts from a copy of the present
         // one; fields not touched here keep their values.
         form::FormParameter p = d.parameters()[size_t(d.parameterIndex("mix"))];
         p.maximum = 50;
         p.format = "%.1f %%";
         d.setParameter(size_t(d.parameterIndex("mix")), p);
     },
     [](const auto&, const auto& a) {
         EXPECT_EQ(a.parameters[3].maximum, 50);
         EXPECT_EQ(a.parameters[3].format, "%.1f %%");
     }},
    {"a parameter's new symbol takes its controls with it",
     [](Document& d) {
         form::FormParameter p = d.parameters()[size_t(d.parameterIndex("decay"))];
         p.symbol = "time";
         d.setParameter(size_t(d.parameterIndex("decay")), p);
     },
     [](const auto&, const auto& a) {
         EXPECT_EQ(a.parameters[1].symbol, "time");
         // Controls refer to a parameter by its symbol. The rename has to reach them within the
         // same step, or the form would name a parameter it no longer has, which is refused.
         EXPECT_EQ(control(a, "Decay")->parameter, "time");
     }},
    {"remove a parameter and unbind its controls",
     [](Document& d) { d.removeParameter(size_t(d.parameterIndex("predelay"))); },
     [](const auto& b, const auto& a) {
         EXPECT_EQ(a.parameters.size(), b.parameters.size() - 1);
         // The binding is cleared in the same step, for the same reason: a control bound to a
         // missing parameter makes a form that does not open.
         EXPECT_EQ(control(a, "PreDelay")->parameter, "");
         EXPECT_EQ(control(a, "Size")->parameter, "size");
     }},
    {"bind a control to another parameter", [](Document& d) { d.bind(idOf(d, "Mix"), "size"); },
     [](const auto&, const auto& a) { EXPECT_EQ(control(a, "Mix")->parameter, "size"); }},
    {"unbind a control", [](Document& d) { d.bind(idOf(d, "Bypass"), ""); },
     [](const auto&, const auto& a) { EXPECT_EQ(control(a, "Bypass")->parameter, ""); }},
    {"a parameter's minimum above its default takes the default along",
     [](Document& d) {
         const size_t i = size_t(d.parameterIndex("mix"));  // 0 to 100, default 30
         form::FormParameter p = d.parameters()[i];
         p.minimum = 40;
         // With the minimum at 40 the default of 30 would lie outside the range, and setParameter
         // refuses that. keptConsistent compares old and new and moves the default up to 40 first.
         d.setParameter(i, design::keptConsistent(d.parameters()[i], p));
     },
     [](const auto&, const auto& a) {
         EXPECT_EQ(a.parameters[3].minimum, 40);
         EXPECT_EQ(a.parameters[3].defaultValue, 40);
     }},
    {"take the reset action off a button", [](Document& d) { d.setAction(idOf(d, "Reset"), ""); },
     [](const auto&, const auto& a) { EXPECT_EQ(control(a, "Reset")->action, ""); }},
};

// Found by the test framework through the argument's type; without it a failure would print the
// bytes of the case instead of its name.
void PrintTo(const OperationCase& c, std::ostream* os) { *os << c.name; }

class Operation : public ::testing::TestWithParam<OperationCase> {};

// Undo, redo and undo again: the second undo shows that the redone step can be taken back as well,
// and canUndo() being false after it shows that the whole operation was one step.
TEST_P(Operation, ChangesWhatItShouldAndUndoGivesBackTheSameBytes)
{
    const OperationCase& c = GetParam();
    const auto doc = openExample("reverb.form");
    const form::FormDescription before = doc->description();
    const std::string text0 = doc->text();
    // The undo has to bring back this very number, not just a text that reads the same.
    const uint64_t state0 = doc->state();
    c.operation(*doc);
    const std::string text1 = doc->text();
    // A case that changed nothing would pass the undo checks below without testing them.
    ASSERT_NE(text1, text0) << "the operation changed nothing";
    c.expect(before, doc->description());
    ASSERT_TRUE(doc->canUndo());

    doc->undo();
    EXPECT_EQ(doc->text(), text0);
    EXPECT_EQ(doc->state(), state0);
    doc->redo();
    EXPECT_EQ(doc->text(), text1);
    doc->undo();
    EXPECT_EQ(doc->text(), text0);
    EXPECT_FALSE(doc->canUndo());
    // The image after undo is the image of the form as it was.
    const auto fresh = openExample("reverb.form");
    EXPECT_EQ(doc->image().pixels(), fresh->image().pixels());
}

INSTANTIATE_TEST_SUITE_P(Design, Operation, ::testing::ValuesIn(operationCases), [](const auto& param) {
    // A test name takes letters, digits and underscores, so the rest is dropped: "align lefts"
    // becomes "alignlefts". The cast is needed because isalnum is undefined for negative
    // characters.
    std::string n;
    for (const char* p = param.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
    return n;
});

TEST(Design, EveryStepUndoesInTurnToTheOpenedForm)
{
    const auto doc = openExample("reverb.form");
    std::vector<std::string> texts{doc->text()};
    for (const OperationCase& c : operationCases) {
        c.operation(*doc);
        // A case whose control is gone changes nothing and must record no step either. So texts
        // gains one entry for each step, and the undo loop can rely on the two counts being equal.
        if (doc->text() != texts.back()) texts.push_back(doc->text());
    }
    for (size_t i = texts.size() - 1; i > 0; --i) {
        doc->undo();
        ASSERT_EQ(doc->text(), texts[i - 1]) << "undo of step " << i;
    }
    for (size_t i = 1; i < texts.size(); ++i) {
        doc->redo();
        ASSERT_EQ(doc->text(), texts[i]) << "redo of step " << i;
    }
}

// Random sequences of every operation, with refused ones among them: names
// stay unique, each step undoes to the bytes before it, and the whole
// sequence undoes to the opened form and redoes to where it ended.
TEST(Design, RandomSequencesUndoAndRedoWhole)
{
    // Mixed types on purpose, since any of them may meet any member below. 1e300 is a valid Double
    // that does not fit a Single, and 0x80000012 is a system colour, not an RGB one.
    const Variant values[] = {Variant::Integer(0),        Variant::Integer(-1),
                              Variant::Double(1e300),     Variant::Double(0.5),
                              Variant::String("Hall"),    Variant::String(""),
                              Variant::Boolean(true),     Variant::Color(0x80000012),
                              Variant::Color(0x00123456), Variant::Font(host::makeFont("Tahoma", 9, true)),
                              Variant::Nothing()};
    const char* members[] = {"Caption",   "Max",  "Min",     "Value", "Gran",       "Enabled",  "BackColor",
                             "ForeColor", "Font", "Picture", "Down",  "ToggleFlag", "Alignment"};
    for (unsigned seed = 1; seed <= 12; ++seed) {
        // The generator gives the same numbers for a seed on every platform, and the remainder is
        // used instead of a library distribution, whose method may differ. A failure can be
        // repeated from the seed and step it prints.
        std::mt19937 random(seed);
        // n must be above 0, so the empty lists of items and parameters are tested for before a
        // pick.
        const auto pick = [&](size_t n) { return size_t(random() % n); };
        const auto doc = openExample("reverb.form");
        std::vector<std::string> texts{doc->text()};
        for (int step = 0; step < 60; ++step) {
            const auto& items = doc->items();
            // With no control left the id is 0, and the operations have to cope with that too.
            const Id any = items.empty() ? 0 : items[pick(items.size())].id;
            // x runs from -500 to 5499 and y from -500 to 4499, so some places lie off the form.
            const int x = int(pick(6000)) - 500, y = int(pick(5000)) - 500;
            try {
                // Numbers 0 to 16; 13 has no case of its own and reaches the default, which sets
                // the font.
                switch (pick(17)) {
                case 0: doc->place(*TovraCtl::classes()[pick(TovraCtl::classes().size())], x, y); break;
                case 1:
                    doc->click(any, pick(2) == 0);
                    doc->beginMove(any);
                    doc->dragMove(x, y);
                    doc->endMove();
                    break;
                case 2:
                    doc->beginResize(any, design::Handles[pick(8)]);
                    doc->dragResize(x, y);
                    doc->endResize();
                    break;
                case 3:
                    doc->click(any, true);
                    doc->deleteSelection();
                    break;
                case 4:
                    doc->click(any, false);
                    doc->copy();
                    doc->paste();
                    break;
                case 5:
                    doc->click(any, true);
                    doc->duplicate();
                    break;
                case 6:
                    doc->click(any, false);
                    pick(2) ? doc->bringToFront() : doc->sendToBack();
                    break;
                // Often beyond the number of controls, so places past the end of the order are
                // tried.
                case 7: doc->moveInOrder(any, int(pick(12))); break;
                // Just four made-up names and one that the form has from the start, so that
                // clashes come up often.
                case 8: doc->rename(any, pick(2) ? "Knob" + std::to_string(pick(4)) : "Size"); break;
                case 9:
                    doc->setProperty(any, members[pick(std::size(members))], values[pick(std::size(values))]);
                    break;
                case 10: doc->nudge(x % 100, y % 100); break;
                case 11:
                    pick(2) ? doc->setTitle("T" + std::to_string(step)) : doc->setBackColor(uint32_t(random()));
                    break;
                case 12: doc->setSize(1 + int(pick(9000)), 1 + int(pick(9000))); break;
                case 14: {
                    // The empty symbol unbinds; "nothere" is no parameter and has to be refused.
                    const char* symbols[] = {"size", "decay", "bypass", "mix", "", "nothere"};
                    doc->bind(any, symbols[pick(std::size(symbols))]);
                    break;
                }
                case 15: doc->setAction(any, pick(2) ? "reset" : ""); break;
                case 16:
                    if (pick(2) && !doc->parameters().empty())
                        doc->removeParameter(pick(doc->parameters().size()));
                    else
                        doc->addParameter(parameter(doc->freeSymbol(pick(2) ? "decay" : "gain"), 0, 1, 1));
                    break;
                default: doc->setFont(host::StdFont(pick(2) ? "DejaVu Sans" : "Tahoma", 6 + float(pick(10)))); break;
                }
            } catch (const host::Error&) {
            } catch (const design::DesignError&) {
            }
            // Tells a step from a refusal or an operation without effect by the text alone. A step
            // is undone to the text before it and redone, and the sequence goes on from there.
            if (doc->text() != texts.back()) {
                const std::string now = doc->text();
                doc->undo();
                // Compares inside ASSERT_TRUE, which keeps two whole forms out of the message when
                // it fails.
                ASSERT_TRUE(doc->text() == texts.back())
                    << "seed " << seed << " step " << step << ": " << doc->redoName();
                doc->redo();
                ASSERT_TRUE(doc->text() == now) << "seed " << seed << " step " << step;
                texts.push_back(now);
            }
            // Checked after every step, since pasting, duplicating, placing and renaming all give
            // names. Names that differ in case alone count as equal.
            for (size_t i = 0; i < doc->items().size(); ++i)
                for (size_t j = 0; j < i; ++j)
                    ASSERT_FALSE(host::equalsIgnoringCase(doc->items()[i].name(), doc->items()[j].name()));
        }
        // One undo for each text recorded, so the loop reaches the opened form only if no
        // operation left an extra step without a change of text.
        for (size_t i = texts.size() - 1; i > 0; --i) doc->undo();
        ASSERT_TRUE(doc->text() == texts.front()) << "seed " << seed;
        for (size_t i = 1; i < texts.size(); ++i) doc->redo();
        ASSERT_TRUE(doc->text() == texts.back()) << "seed " << seed;
        // And the form opens as the designer shows it.
        const Document reopened(form::parseForm(doc->text(), "saved"), "saved");
        EXPECT_TRUE(reopened.text() == doc->text()) << "seed " << seed;
    }
}

// ---- Bound controls as they will run ---------------------------------------------------------------

// A labelled slider bound to a plain parameter from 0 to 1 read in percent:
// the design view draws it as the running form does (its default, its
// read-out), the browser's members of the binding come from the parameter,
// while the control's own stored set stays as it was.
TEST(Design, BoundControlsAreShownAsTheyWillRun)
{
    Document doc;
    const Id id = doc.place(cls("DSPSlider1"), 0, 0);
    // The stored value 0.3 times the scale 100, printed with no decimals, gives the read-out "30
    // %". The scale is for the read-out: the slider itself shows a maximum of 1, not 100.
    form::FormParameter mix = parameter("mix", 0, 1, 0.3, "%.0f %%");
    mix.scale = 100;
    doc.addParameter(mix);
    doc.bind(id, "mix");

    EXPECT_EQ(doc.boundBy(id, TovraCtl::DSPSlider1Ids::Max), "mix");
    // Gives the symbol of the parameter that rules the member, or an empty string where the
    // control's own value counts, as for Caption.
    EXPECT_EQ(doc.boundBy(id, TovraCtl::DSPSlider1Ids::ValueText), "mix");
    EXPECT_EQ(doc.boundBy(id, TovraCtl::DSPSlider1Ids::Caption), "");
    EXPECT_EQ(doc.shownProperty(id, "Max").toSingle(), 1.0f);
    // Gran counts steps per unit, so a range as small as 0 to 1 needs a large one: 1000 puts the
    // positions 0.001 apart.
    EXPECT_EQ(doc.shownProperty(id, "Gran").toSingle(), 1000.0f);
    EXPECT_EQ(doc.shownProperty(id, "Value").toSingle(), 0.3f);
    EXPECT_EQ(doc.shownProperty(id, "ValueText").toString(), "30 %");
    EXPECT_EQ(doc.property(id, "Max").toSingle(), 100.0f);  // the control's own, as stored
    EXPECT_EQ(doc.shownProperty(id, "Caption").toString(), doc.property(id, "Caption").toString());

    // The design view's pixels of the control are the running form's.
    const form::FormDescription d = form::parseForm(doc.text(), "designed.form");
    // The saved text is opened the way a container runs it, with a runtime of its own, so nothing
    // of the design document reaches these pixels.
    host::Runtime runtime;
    form::Form running(runtime, d, "designed.form");
    running.show();
    const host::Bitmap ran = running.compose();
    const host::Bitmap& shown = doc.image();
    const host::Rect r = doc.pixelRect(*doc.item(id));
    // Counts differing pixels inside the control's rectangle; each comparison adds 0 or 1.
    size_t differing = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) differing += shown.pixel(x, y) != ran.pixel(x, y);
    EXPECT_EQ(differing, 0u);

    // A new range shows at once, and undo takes it back.
    mix.maximum = 2;
    // The binding passes the new range on without the control being touched, and the one undo
    // below takes parameter and shown value back together.
    doc.setParameter(0, mix);
    EXPECT_EQ(doc.shownProperty(id, "Max").toSingle(), 2.0f);
    doc.undo();
    EXPECT_EQ(doc.shownProperty(id, "Max").toSingle(), 1.0f);
    // Unbound, the control is its own again.
    doc.bind(id, "");
    EXPECT_EQ(doc.boundBy(id, TovraCtl::DSPSlider1Ids::Max), "");
    // The 100 stored before the binding, which shows that the parameter's range was laid over the
    // control's property and never written into it.
    EXPECT_EQ(doc.shownProperty(id, "Max").toSingle(), 100.0f);
}

TEST(DesignUndo, AStepKeepsWhatItChangedAndNoMore)
{
    // A label with a caption of 4 MiB: fifty nudges and ten colours keep
    // places and colours, not fifty times the caption.
    Document d;
    const Id label = d.place(cls("Label1"), 120, 120);
    const std::string caption(size_t{4} << 20, 'c');
    d.setProperty(label, "Caption", Variant::String(caption));
    // Measured after the caption was set, so that the steps to come can be counted by themselves.
    const size_t held = d.undoBytes();
    EXPECT_GT(held, caption.size());  // the caption's own step keeps it
    const std::string before = d.text();
    // Moves right by 15 each time and down on every other turn: 50 x 15 = 750 to the right, 25 x
    // 15 = 375 down.
    for (int i = 0; i < 50; ++i) d.nudge(15, i % 2 ? 0 : 15);
    const uint32_t colours[] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00808080, 0x00FFFFFF,
                                0x00102030, 0x00405060, 0x00708090, 0x00A0B0C0, 0x00D0E0F0};
    for (const uint32_t c : colours) d.setProperty(label, "BackColor", Variant::Color(c));
    // 60 x 4096 is 245760 bytes, about a seventeenth of the caption. A single step that kept the
    // whole caption would break the limit.
    EXPECT_LT(d.undoBytes() - held, size_t{60} * 4096) << "60 steps of a few hundred bytes each";
    EXPECT_EQ(d.item(label)->left, 120 + 50 * 15);
    EXPECT_EQ(d.property(label, "BackColor").toColor(), 0x00D0E0F0u);

    const std::string after = d.text();
    for (int i = 0; i < 60; ++i) d.undo();
    EXPECT_TRUE(d.text() == before);
    EXPECT_EQ(d.property(label, "Caption").toString(), caption);
    for (int i = 0; i < 60; ++i) d.redo();
    EXPECT_TRUE(d.text() == after);
    // Nothing was dropped, since the document's standing bound was not reached, so there is
    // nothing to tell the user.
    EXPECT_EQ(d.takeUndoNotice(), "");
}

TEST(DesignUndo, PastItsBoundTheOldestStepsAreDroppedAndTheUserTold)
{
    Document d;
    // 1048576 bytes. A step keeps the old and the new caption, some 400,000 bytes, so two steps
    // fit and a third does not.
    d.setUndoLimit(size_t{1} << 20);
    const Id label = d.place(cls("Label1"), 0, 0);
    std::vector<std::string> texts{d.text()};
    for (char c = 'a'; c < 'k'; ++c) {  // ten steps of 2 x 200 KB
        d.setProperty(label, "Caption", Variant::String(std::string(200000, c)));
        texts.push_back(d.text());
        // The bound holds after each step, not just at the end: old steps are dropped as the new
        // one is recorded.
        EXPECT_LE(d.undoBytes(), d.undoLimit()) << c;
    }
    const std::string notice = d.takeUndoNotice();
    EXPECT_TRUE(notice.starts_with("Undo keeps at most 1 MiB of changes: the oldest ")) << notice;
    EXPECT_TRUE(notice.ends_with("can no longer be undone")) << notice;
    // The notice is handed out once; a second call gives an empty string.
    EXPECT_EQ(d.takeUndoNotice(), "");

    // What is kept undoes in turn to the oldest state it still holds.
    size_t undone = 0;
    // Stops at the oldest step still kept. texts has 11 entries, so after one undo the document
    // must equal entry 9, after two entry 8.
    while (d.canUndo()) {
        d.undo();
        ++undone;
        ASSERT_TRUE(d.text() == texts[texts.size() - 1 - undone]) << undone;
    }
    // At least the two steps that fit the bound, and fewer than the ten made.
    EXPECT_GE(undone, 2u);
    EXPECT_LT(undone, 10u);

    // A step larger than the bound is still kept, alone.
    d.setUndoLimit(100000);
    // The caption it replaces has 200000 characters and the new one 150000, so this step alone
    // exceeds the bound of 100000. Dropping it too would leave the latest change without an undo.
    d.setProperty(label, "Caption", Variant::String(std::string(150000, 'z')));
    EXPECT_TRUE(d.canUndo());
    // The undos above left steps waiting to be redone; a new change drops them.
    EXPECT_FALSE(d.canRedo());
    d.undo();
    EXPECT_FALSE(d.canUndo());
    EXPECT_TRUE(d.text() == texts[texts.size() - 1 - undone]);
}

// ---- Placing in design mode -------------------------------------------------------------------------

TEST(Design, ControlsAreMadeInDesignModeAndANewOneWithItsInitialProperties)
{
    Document doc;
    const Id id = doc.place(cls("Slider1"), 0, 0);
    // UserMode False is how a control learns that it sits in a designer and not in a running form.
    EXPECT_EQ(doc.runtime().ambient().UserMode, host::vbFalse);
    // Focused may only be set at design time by the control itself: 387.
    EXPECT_EQ(errorOf([&] { doc.setProperty(id, "Focused", Variant::Boolean(true)); }), 387);
    // The values the class gives itself when it is first placed, not empty ones.
    EXPECT_EQ(doc.property(id, "Max").toSingle(), 100.0f);
    EXPECT_EQ(doc.property(id, "Gran").toSingle(), 1.0f);
}

// A control of another library (the tests' own meter, tests/test_library.h):
// in the toolbox after TovraCtl's classes, placed, changed through its member
// rows, saved and opened again like any other.
TEST(Design, AControlOfAnotherLibraryIsInTheToolboxAndOnTheFormLikeOurs)
{
    const host::LibraryInfo& lib = test_library::testLibrary();
    const std::vector<design::ToolboxClass> tools = design::toolboxClasses();
    ASSERT_GT(tools.size(), TovraCtl::classes().size());
    // TovraCtl's classes come first and in their own order, whatever other libraries are there.
    for (size_t i = 0; i < TovraCtl::classes().size(); ++i) EXPECT_EQ(tools[i].cls, TovraCtl::classes()[i]);
    const auto meter = std::find_if(tools.begin(), tools.end(),
                                    [](const design::ToolboxClass& t) { return t.cls == &test_library::meterClass; });
    ASSERT_NE(meter, tools.end());
    EXPECT_EQ(meter->library, &lib);

    Document doc;
    const Id id = doc.place(*meter->cls, 120, 240);
    EXPECT_EQ(doc.item(id)->name(), "Meter1");
    doc.setProperty(id, "Level", Variant::Single(0.5f));
    // Error 380 is an invalid property value. It comes from the control, and errorOf would give -1
    // for a refusal by the designer.
    EXPECT_EQ(errorOf([&] { doc.setProperty(id, "Level", Variant::Single(2)); }), 380) << "the control's own refusal";
    const std::string text = doc.text();
    // The form stores the class by its ProgID, which is how it is found again when the text is
    // parsed below.
    EXPECT_NE(text.find("\"Test.Meter\""), std::string::npos) << text;
    const Document again(form::parseForm(text, "meter.form"), "meter.form");
    EXPECT_EQ(again.property(idOf(again, "Meter1"), "Level").toSingle(), 0.5f);
    // The refused put left no step behind, so this one undo takes back the 0.5.
    doc.undo();
    EXPECT_EQ(doc.property(id, "Level").toSingle(), 0.0f);
}

TEST(Design, APlacedControlStaysOnTheForm)
{
    Document doc;
    // Both places are negative and are moved to the form's edge.
    const Id id = doc.place(cls("Button1"), -500, -20);
    EXPECT_EQ(doc.item(id)->left, 0);
    EXPECT_EQ(doc.item(id)->top, 0);
    doc.select({id});
    // The control is in the corner already, so the nudge has no room and must not be recorded as a
    // move.
    doc.nudge(-15, -15);
    EXPECT_EQ(doc.item(id)->left, 0);
    EXPECT_FALSE(doc.canUndo() && doc.undoName() == "Move");
}

// ---- Names ----------------------------------------------------------------------------------------------

TEST(Design, NamesStayUnique)
{
    Document doc;
    const Id a = doc.place(cls("Slider1"), 0, 0);
    const Id b = doc.place(cls("Slider1"), 0, 600);
    EXPECT_EQ(doc.item(a)->name(), "Slider11");
    EXPECT_EQ(doc.item(b)->name(), "Slider12");

    const std::string text = doc.text();
    // Names are compared without regard to case, so all three spellings clash with the second
    // slider.
    for (const char* taken : {"Slider12", "SLIDER12", "slider12"})
        EXPECT_THROW(doc.rename(a, taken), design::DesignError) << taken;
    // Empty, starting with a digit, holding a blank, holding a hyphen, and with bytes outside
    // ASCII.
    for (const char* bad : {"", "1st", "a b", "x-y", "\xC3\xA9"})
        EXPECT_THROW(doc.rename(a, bad), design::DesignError) << bad;
    EXPECT_EQ(doc.text(), text);

    doc.rename(a, "Master");
    const Id c = doc.place(cls("Slider1"), 0, 1200);
    EXPECT_EQ(doc.item(c)->name(), "Slider11");  // the first free one

    doc.select({a, b, c});
    doc.copy();
    doc.paste();
    doc.paste();
    std::vector<std::string> seen;
    for (const auto& i : doc.items()) {
        for (const std::string& s : seen) EXPECT_FALSE(host::equalsIgnoringCase(s, i.name())) << i.name();
        seen.push_back(i.name());
    }
    // Three controls and two pastes of three.
    EXPECT_EQ(seen.size(), 9u);
}

// ---- Refused values --------------------------------------------------------------------------------------

struct RefusedCase {
    // Plain pointers, so a string whose c_str() goes into a row has to outlive the table.
    const char* control;
    const char* member;
    Variant value;
    int error;
};

TEST(Design, RefusedValuesChangeNothingAndGiveTheControlsError)
{
    // The reverb screen and a slider of Gran 0, as a form file may hold it
    // (the designer refuses to set it so).
    form::FormDescription reverb = form::readFormFile(Examples + "/reverb.form");
    // Goes straight into the description, past the check of setProperty. The later cases need this
    // slider, whose value has no grid to snap to.
    reverb.controls.push_back({"Grid0", &cls("Slider1"), 0, 0, 3000, 300, {}});
    reverb.controls.back().properties.set("Gran", Variant::Integer(0));
    const auto doc = std::make_unique<Document>(reverb, "reverb.form");
    const std::string name = "Grid0";
    // The numbers are the usual Automation errors: 13 for a type mismatch, 6 for an overflow, 438
    // for a member that is not there or cannot be put, 387 for a set not permitted, 424 for an
    // object required. Min, for example, is a Single, which 1e300 does not fit.
    const RefusedCase cases[] = {
        {"Size", "Max", Variant::String("lots"), 13},
        {"Size", "Min", Variant::Double(1e300), 6},
        {"Size", "Nonsense", Variant::Integer(1), 438},
        // DSPSlider1 takes Gran 0 but refuses its own saved set with it (6):
        // a form saved so would open nowhere.
        {"Size", "Gran", Variant::Integer(0), 6},
        {"Size", "Refresh", Variant::Integer(1), 438},
        {"Title", "Caption", Variant::Font(host::makeFont("Tahoma", 8)), 13},
        {name.c_str(), "Hover", Variant::Boolean(true), 438},
        {name.c_str(), "Focused", Variant::Boolean(true), 387},
        {name.c_str(), "Value", Variant::Integer(5), 6},  // Gran 0 cannot snap
        {name.c_str(), "Picture", Variant::String("x.png"), 424},
    };
    for (const RefusedCase& c : cases) {
        // Taken anew for each case, so a case that did slip through is reported once and not again
        // for those after it.
        const std::string text = doc->text();
        const std::string undoName = doc->undoName();
        const uint64_t state = doc->state();
        EXPECT_EQ(errorOf([&] { doc->setProperty(idOf(*doc, c.control), c.member, c.value); }), c.error)
            << c.control << "." << c.member;
        EXPECT_EQ(doc->text(), text) << c.control << "." << c.member;
        EXPECT_EQ(doc->undoName(), undoName);
        EXPECT_EQ(doc->state(), state);
    }
}

// Here the refusal is the designer's own. message is the beginning of the text expected, so a row
// may leave out how it goes on.
struct UnusableCase {
    const char* control;
    const char* member;
    Variant value;
    const char* message;
};

TEST(Design, NumbersAControlCouldNotWorkWithAreRefusedWithAMessage)
{
    // Each of these the slider's own put takes; a form saved with it would
    // open as a slider that a drag cannot move.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Document doc;
    const Id slider = doc.place(cls("Slider1"), 0, 0);
    // The names are copied into strings first, because the table keeps pointers to their
    // characters.
    const std::string s = doc.item(slider)->name(), dsp = doc.item(doc.place(cls("DSPSlider1"), 0, 600))->name();
    // Gran times the value gives the steps from 0. 3e9 x 1 = 3e9 and 100 x 1e8 = 1e10 are too
    // many, while the 2e9 x 0.5 = 1e9 at the end of the test is taken. "step10" is found in any
    // case, and the message gives the declared spelling.
    const UnusableCase cases[] = {
        {s.c_str(), "Min", Variant::Single(nan), "Min must be a finite number, not NaN"},
        {s.c_str(), "Max", Variant::Single(inf), "Max must be a finite number, not Infinity"},
        {s.c_str(), "Step1", Variant::Double(-double(inf)), "Step1 must be a finite number, not -Infinity"},
        {s.c_str(), "step10", Variant::Single(nan), "Step10 must be a finite number, not NaN"},
        {s.c_str(), "Min", Variant::String("NaN"), "Min must be a finite number, not NaN"},
        {s.c_str(), "Gran", Variant::Integer(-1),
         "Gran must be above 0 (the steps per unit of the value's grid), "
         "not -1"},
        {s.c_str(), "Gran", Variant::Integer(0), "Gran must be above 0"},
        {s.c_str(), "Max", Variant::Double(3e9), "Max 3E+09 on a grid of 1 steps per unit is more steps from 0"},
        {s.c_str(), "Gran", Variant::Double(1e8), "Max 100 on a grid of 1E+08 steps per unit is more steps"},
        {dsp.c_str(), "Max", Variant::Single(-inf), "Max must be a finite number, not -Infinity"},
        {dsp.c_str(), "Gran", Variant::Single(-0.5f), "Gran must be above 0"},
    };
    for (const UnusableCase& c : cases) {
        SCOPED_TRACE(std::string(c.control) + "." + c.member);
        const std::string text = doc.text(), undoName = doc.undoName();
        // A DesignError is expected; an error raised by the control would escape this try and fail
        // the test.
        try {
            doc.setProperty(idOf(doc, c.control), c.member, c.value);
            ADD_FAILURE() << "taken";
        } catch (const design::DesignError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << e.what();
        }
        EXPECT_EQ(doc.text(), text);
        EXPECT_EQ(doc.undoName(), undoName);
    }
    // Numbers it can work with are taken, and the form opens as a working slider.
    doc.setProperty(slider, "Min", Variant::Single(-50));
    // Set before the large maximum, which is counted on the grid in force when it is set.
    doc.setProperty(slider, "Gran", Variant::Single(0.5f));
    doc.setProperty(slider, "Max", Variant::Double(2e9));  // 1e9 steps from 0
    const Document reopened(form::parseForm(doc.text(), "saved.form"), "saved.form");
    EXPECT_EQ(reopened.property(idOf(reopened, s), "Max").toSingle(), 2e9f);
}

TEST(Design, AFormPastTheSurfaceBoundIsNeitherMadeNorOpened)
{
    // As show and render refuse it: 64 Mi pixels of surfaces at once, the
    // form's area with its controls'.
    Document doc;
    const std::string text = doc.text();
    try {
        // The largest side allowed is 16384 pixels, so each side passes by itself and it is the
        // area, 16384 x 16384 = 268435456, that is refused.
        doc.setSize(form::MaxFormTwips, form::MaxFormTwips);
        ADD_FAILURE() << "taken";
    } catch (const design::DesignError& e) {
        EXPECT_EQ(std::string(e.what()), "a form of 16384 x 16384 pixels would bring the surfaces, its controls' 0 "
                                         "pixels with it, to 268435456 pixels, beyond the limit of 67108864 for "
                                         "all surfaces at once");
    }
    EXPECT_EQ(doc.text(), text);
    // 8192 x 8192 is 67108864, exactly the limit, which is still allowed.
    doc.setSize(8192 * 15, 8192 * 15);  // the whole bound
    // Made smaller first, so that there is room for the label's surface.
    doc.setSize(4096 * 15, 4096 * 15);
    doc.place(cls("Label1"), 0, 0);
    EXPECT_THROW(doc.setSize(8192 * 15, 8192 * 15), design::DesignError);  // and a label's surface more
    // The refused size left the last good one in place.
    EXPECT_EQ(doc.header().width, 4096 * 15);

    // 150000 twips are 10000 pixels a side, so the area is 100000000 pixels. Opening checks the
    // bound as well, since a form file need not come from the designer, and reports it as a
    // FormError.
    const std::string big = R"({"format": "tovra-form", "version": 1, "width": 150000, "height": 150000,
                                "controls": []})";
    try {
        Document opened(form::parseForm(big, "big.form"), "big.form");
        ADD_FAILURE() << "opened";
    } catch (const form::FormError& e) {
        EXPECT_EQ(std::string(e.what()), "big.form: the form's area of 10000x10000 pixels brings the surfaces to "
                                         "100000000 pixels, beyond the limit of 67108864 for all surfaces at once");
    }
}

// ---- Parameters and bindings ------------------------------------------------------------------------------

// What the form reader refuses, the designer refuses with the reader's
// message and no change.
struct RefusedBindingCase {
    const char* name;
    std::function<void(Document&)> operation;
    const char* message;                       // a part of the message
    // Left out in most rows, which makes it an empty function; the test looks before it calls it.
    std::function<void(Document&)> prepare{};  // a step taken before, which is not refused
};

// Works on its own copy, so a row can take a good parameter, or one from the document, and state
// just what is wrong with it.
form::FormParameter with(form::FormParameter p, const std::function<void(form::FormParameter&)>& change)
{
    change(p);
    return p;
}

// Where a row adds a parameter it is otherwise in order, so that the message can be traced to the
// one thing the row's name tells.
const RefusedBindingCase refusedBindingCases[] = {
    {"a symbol taken", [](Document& d) { d.addParameter(parameter("size", 0, 1, 0)); }, "taken by parameters[0]"},
    {"a symbol that is no name", [](Document& d) { d.addParameter(parameter("2x", 0, 1, 0)); }, "\"symbol\" must be"},
    {"an empty symbol", [](Document& d) { d.addParameter(parameter("", 0, 1, 0)); }, "\"symbol\" must be"},
    {"a minimum above the maximum", [](Document& d) { d.addParameter(parameter("w", 5, 1, 5)); }, "less than"},
    {"a default outside the range", [](Document& d) { d.addParameter(parameter("w", 0, 1, 2)); }, "outside 0 to 1"},
    {"an infinite maximum", [](Document& d) { d.addParameter(parameter("w", 0, INFINITY, 0)); },
     "\"maximum\" must be a finite number"},
    {"a logarithmic one from 0",
     [](Document& d) { d.addParameter(with(parameter("w", 0, 1, 0), [](auto& p) { p.logarithmic = true; })); },
     "above 0"},
    {"a format with no number", [](Document& d) { d.addParameter(parameter("w", 0, 1, 0, "%s")); }, "\"format\""},
    {"a format with two numbers", [](Document& d) { d.addParameter(parameter("w", 0, 1, 0, "%f %f")); },
     "exactly one number"},
    {"a scale of 0", [](Document& d) { d.addParameter(with(parameter("w", 0, 1, 0), [](auto& p) { p.scale = 0; })); },
     "\"scale\" must not be 0"},
    {"an integer with a fraction",
     [](Document& d) { d.addParameter(with(parameter("w", 0, 4, 0.5), [](auto& p) { p.integer = true; })); },
     "must be whole"},
    {"a toggled one between off and on",
     [](Document& d) { d.addParameter(with(parameter("w", 0, 1, 0.5), [](auto& p) { p.toggled = true; })); },
     "toggled parameter must be"},
    {"a value labelled twice",
     [](Document& d) {
         d.addParameter(with(parameter("w", 0, 2, 0), [](auto& p) { p.labels = {{0, "Off"}, {0, "None"}}; }));
     },
     "labelled twice"},
    {"a label outside the range",
     [](Document& d) { d.addParameter(with(parameter("w", 0, 2, 0), [](auto& p) {
                           p.labels = {{3, "Loud"}};
                       })); },
     "outside 0 to 2"},
    {"a range leaving the default out",
     [](Document& d) {
         // Handed over without keptConsistent, so the default is not taken along and falls outside
         // the new range.
         d.setParameter(size_t(d.parameterIndex("decay")), with(d.parameters()[1], [](auto& p) { p.minimum = 3; }));
     },
     "outside 3 to 10"},
    {"a new symbol taken",
     [](Document& d) { d.setParameter(0, with(d.parameters()[0], [](auto& p) { p.symbol = "mix"; })); },
     "taken by parameters[0]"},
    {"a parameter that is not there", [](Document& d) { d.setParameter(99, parameter("w", 0, 1, 0)); },
     "no parameter 99"},
    {"removing one that is not there", [](Document& d) { d.removeParameter(5); }, "no parameter 5"},
    {"a caption bar bound", [](Document& d) { d.bind(idOf(d, "Title"), "size"); },
     "\"Title\": \"parameter\": a Gradient1 cannot be bound"},
    {"a binding to no parameter", [](Document& d) { d.bind(idOf(d, "Size"), "width"); }, "no parameter \"width\""},
    {"a latching button bound to a range", [](Document& d) { d.bind(idOf(d, "Bypass"), "size"); }, "toggled parameter"},
    {"a push button bound", [](Document& d) { d.bind(idOf(d, "Reset"), "bypass"); }, "latching button"},
    {"a push button bound after its action", [](Document& d) { d.bind(idOf(d, "Reset"), "bypass"); }, "latching button",
     [](Document& d) { d.setAction(idOf(d, "Reset"), ""); }},
    {"a slider that resets", [](Document& d) { d.setAction(idOf(d, "Size"), "reset"); }, "only a push Button1"},
    {"a latching button that resets", [](Document& d) { d.setAction(idOf(d, "Bypass"), "reset"); },
     "only a push Button1"},
    {"an action that is not reset", [](Document& d) { d.setAction(idOf(d, "Reset"), "explode"); }, "must be \"reset\""},
    {"a bound latching button made a push button",
     [](Document& d) { d.setProperty(idOf(d, "Bypass"), "ToggleFlag", Variant::Boolean(false)); },
     "ToggleFlag is refused while Bypass is bound: \"Bypass\": \"parameter\": a Button1 is bound only"},
    {"a reset button made latching",
     [](Document& d) { d.setProperty(idOf(d, "Reset"), "ToggleFlag", Variant::Boolean(true)); }, "only a push Button1"},
};

TEST(DesignParameters, WhatTheReaderRefusesIsRefusedWithItsMessageAndNoChange)
{
    for (const RefusedBindingCase& c : refusedBindingCases) {
        SCOPED_TRACE(c.name);
        const auto doc = openExample("reverb.form");
        // Runs before the text, undo name and state are noted, so its own step belongs to the
        // state that must not change.
        if (c.prepare) c.prepare(*doc);
        const std::string text = doc->text();
        const std::string undoName = doc->undoName();
        const uint64_t state = doc->state();
        try {
            c.operation(*doc);
            ADD_FAILURE() << "taken";
        } catch (const design::DesignError& e) {
            // Looks for a part of the message, because the designer may put the control or the
            // parameter in front of the reader's words.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(doc->text(), text);
        EXPECT_EQ(doc->undoName(), undoName);
        EXPECT_EQ(doc->state(), state);
        // What is left after a refusal must still be a form that the reader takes.
        EXPECT_NO_THROW(form::parseForm(doc->text(), "refused"));
    }
}

// Any number or text in any field of a parameter: taken or refused, and the
// form always opens.
TEST(DesignParameters, AnyValueInAnyFieldLeavesAFormThatOpens)
{
    // Both ends and the middle of what a double can hold: no number, the infinities, values close
    // to the largest, both zeros, and 1e-320, which is below the smallest normal double.
    const double numbers[] = {NAN, INFINITY, -INFINITY, 1e308, -1e308, 0, -0.0, 1e-320, 5, 0.5};
    // Empty and plain texts, formats with no number or with a stray percent sign, an extreme field
    // width, a long text, bytes that are not valid UTF-8, and quotes that the saved form has to
    // escape.
    const std::string texts[] = {"",         "x",         "%", "%%", "%d %%", "%.1f s", "%999f", std::string(100, 'W'),
                                 "\xFF\xFE", "\"quoted\""};
    using Edit = std::function<void(form::FormParameter&, size_t)>;
    const Edit edits[] = {
        [&](auto& p, size_t k) { p.minimum = numbers[k % std::size(numbers)]; },
        [&](auto& p, size_t k) { p.maximum = numbers[k % std::size(numbers)]; },
        [&](auto& p, size_t k) { p.defaultValue = p.value = numbers[k % std::size(numbers)]; },
        [&](auto& p, size_t k) { p.scale = numbers[k % std::size(numbers)]; },
        [&](auto& p, size_t k) { p.format = texts[k % std::size(texts)]; },
        [&](auto& p, size_t k) { p.name = texts[k % std::size(texts)]; },
        [&](auto& p, size_t k) { p.symbol = texts[k % std::size(texts)]; },
        [&](auto& p, size_t k) {
            p.labels = {{numbers[k % std::size(numbers)], texts[k % std::size(texts)]}};
        },
        [&](auto& p, size_t k) { p.toggled = k & 1, p.integer = k & 2, p.logarithmic = k & 4, p.output = k & 8; },
    };
    const auto doc = openExample("reverb.form");
    // Sixteen values of k cover each combination of the four flags once; the lists of ten wrap
    // round, so 10 uses the first entry again. With nine edits and five parameters that makes 9 x
    // 16 x 5 = 720 attempts.
    for (const Edit& edit : edits)
        for (size_t k = 0; k < 16; ++k)
            for (size_t index = 0; index < doc->parameters().size(); ++index) {
                // Starts from the parameter as earlier edits left it, so the values taken pile up
                // and meet one another.
                form::FormParameter p = doc->parameters()[index];
                edit(p, k);
                const std::string before = doc->text();
                try {
                    doc->setParameter(index, p);
                } catch (const design::DesignError&) {
                    // A refusal must be complete: no other field of the parameter may have been
                    // taken over.
                    ASSERT_EQ(doc->text(), before);
                }
                const Document reopened(form::parseForm(doc->text(), "edited"), "edited");
                ASSERT_EQ(reopened.text(), doc->text());
            }
    while (doc->canUndo()) doc->undo();
    // However many of the edits were taken, undoing them all leads back to the form as opened.
    EXPECT_EQ(doc->text(), openExample("reverb.form")->text());
}

TEST(DesignParameters, SavedFormsWithParametersOpenWithWorkingReadOuts)
{
    Document doc;
    const Id slider = doc.place(cls("DSPSlider1"), 0, 0);
    const Id label = doc.place(cls("Label1"), 0, 900);
    const Id reset = doc.place(cls("Button1"), 0, 1500);
    // Logarithmic, so the minimum has to be above 0, here 0.1.
    doc.addParameter(with(parameter("decay", 0.1, 10, 1.8, "%.1f s"), [](auto& p) { p.logarithmic = true; }));
    // With labels the read-out shows the words instead of the number: the default 1 reads "Hall".
    doc.addParameter(with(parameter("mode", 0, 2, 1), [](auto& p) {
        p.integer = true;
        p.labels = {{0, "Room"}, {1, "Hall"}, {2, "Plate"}};
    }));
    doc.bind(slider, "decay");
    doc.bind(label, "mode");
    doc.setAction(reset, "reset");
    const std::string text = doc.text();

    host::Runtime runtime;
    form::Form form(runtime, form::parseForm(text, "saved.form"), "saved.form");
    // Asserted, because the bindings are dereferenced further down.
    ASSERT_NE(form.bindings(), nullptr);
    form.show();
    // Reads through dispatch as a container would. Both names must exist: find() is dereferenced,
    // and idOfName throws for an unknown member.
    const auto get = [&](std::string_view name, std::string_view member) {
        host::UserControl& c = *form.find(name);
        return host::invoke(c, host::idOfName(c.classInfo(), member), host::InvokeKind::Get);
    };
    form::Bindings& b = *form.bindings();
    EXPECT_EQ(get("DSPSlider11", "ValueText").toString(), "1.8 s");
    EXPECT_EQ(get("Label11", "Caption").toString(), "Hall");
    // Parameter 0 is decay. 4.25 is exact in binary and lies halfway, so the format's one decimal
    // rounds to the even digit and shows 4.2, not 4.3.
    b.set(0, 4.25);
    EXPECT_EQ(get("DSPSlider11", "ValueText").toString(), "4.2 s");
    // Sets the parameters back to their defaults, which the slider's read-out must follow.
    b.reset();
    EXPECT_EQ(get("DSPSlider11", "ValueText").toString(), "1.8 s");

    // And the designer opens it again as it saved it.
    const Document reopened(form::parseForm(text, "saved.form"), "saved.form");
    EXPECT_EQ(reopened.text(), text);
    EXPECT_EQ(reopened.item("Button11")->action, "reset");
}

TEST(DesignParameters, AnOpenedFormKeepsItsParametersAndBindings)
{
    const auto doc = openExample("reverb.form");
    const form::FormDescription d = form::parseForm(doc->text(), "again");
    ASSERT_EQ(d.parameters.size(), 5u);
    EXPECT_EQ(d.parameters[1].format, "%.1f s");
    EXPECT_TRUE(d.parameters[1].logarithmic);
    EXPECT_EQ(control(d, "Decay")->parameter, "decay");
    EXPECT_EQ(control(d, "Bypass")->parameter, "bypass");
    EXPECT_EQ(control(d, "Reset")->action, "reset");
    // A bound control pasted stays bound; the copy opens too.
    selectNamed(*doc, {"Decay", "Reset"});
    // The copies go to the end in the form's order, Decay's before Reset's. Two controls may share
    // one parameter, so the form still parses.
    doc->duplicate();
    const form::FormDescription pasted = form::parseForm(doc->text(), "pasted");
    EXPECT_EQ(pasted.controls[pasted.controls.size() - 2].parameter, "decay");
    EXPECT_EQ(pasted.controls.back().action, "reset");
}

// A form of pages keeps each control's page and its page buttons through a
// move, its undo and a copy, and opens again as it was.
TEST(Design, AFormOfPagesKeepsThemThroughEditsAndCopies)
{
    // A and B have the same rectangle and are told apart by their pages alone.
    const std::string text = R"({"format": "tovra-form", "version": 1, "width": 3300, "height": 1200,
      "controls": [
        {"name": "One", "class": "TovraCtl.Button1", "left": 0, "top": 0, "width": 1215, "height": 375,
         "action": "page 1", "properties": {"ToggleFlag": true}},
        {"name": "Two", "class": "TovraCtl.Button1", "left": 1320, "top": 0, "width": 1215, "height": 375,
         "action": "page 2", "properties": {"ToggleFlag": true}},
        {"name": "A", "class": "TovraCtl.Slider1", "left": 120, "top": 600, "width": 3000, "height": 255, "page": 1},
        {"name": "B", "class": "TovraCtl.Slider1", "left": 120, "top": 600, "width": 3000, "height": 255, "page": 2}]})";
    Document doc(form::parseForm(text, "pages.form"), "pages.form");
    const std::string opened = doc.text();
    doc.select({idOf(doc, "B")});
    // One twip, less than a pixel: enough to change the saved text and thus to make a step that
    // can be undone.
    doc.nudge(1, 0);
    EXPECT_EQ(control(form::parseForm(doc.text(), "moved"), "B")->page, 2);
    doc.undo();
    EXPECT_EQ(doc.text(), opened);
    doc.select({idOf(doc, "Two"), idOf(doc, "B")});
    doc.duplicate();
    const form::FormDescription copied = form::parseForm(doc.text(), "copied");
    // Four controls and the two copies, which follow at indexes 4 and 5.
    ASSERT_EQ(copied.controls.size(), 6u);
    EXPECT_EQ(copied.controls[4].action, "page 2");
    EXPECT_EQ(copied.controls[5].page, 2);
    EXPECT_EQ(Document(form::parseForm(opened, "again"), "again").text(), opened);
    EXPECT_EQ(control(form::parseForm(opened, "again"), "A")->page, 1);
}

TEST(Design, NothingTypedIntoAFieldBreaksTheForm)
// clang-format off
{
    // What the browser's fields hand over: the text, or the number it reads as.
    const std::string typed[] = {"",     "abc",  "1e400", "-1e400", "nan",  "inf",         "0x",
                                 "-0",   "1e-50", "99999999999", "3.5", "\xFF\xFE", std::string(10000, 'W')};
    for (const host::ClassInfo* c : TovraCtl::classes()) {
        Document doc;
        const Id id = doc.place(*c, 0, 0);
        for (const design::MemberRow& m : design::membersOf(*c)) {
            // Fonts and pictures are not typed as text, and members that cannot be set have no
            // field to type into.
            if (!design::settable(m) || m.type == host::VarType::Font || m.type == host::VarType::Picture) continue;
            for (const std::string& t : typed) {
                std::vector<Variant> values{Variant::String(t)};
                // Where the text reads as a number it is also tried as one, since the control may
                // convert a string differently from a Double.
                if (double d = 0; host::parseNumber(t, d)) values.push_back(Variant::Double(d));
                for (const Variant& v : values) {
                    const std::string before = doc.text();
                    // A value that is taken stays, so later ones meet a control already changed.
                    if (errorOf([&] { doc.setProperty(id, m.name, v); }) != 0) {
                        EXPECT_TRUE(doc.text() == before) << c->name << "." << m.name << " = " << t.substr(0, 20);
                    }
                }
            }
        }
        for (const std::string& t : typed) {
            const std::string before = doc.text();
            try {
                doc.rename(id, t);
            } catch (const design::DesignError&) {
                EXPECT_TRUE(doc.text() == before) << c->name << " renamed " << t.substr(0, 20);
            }
        }
        // Every change undoes back to the new control.
        while (doc.canUndo()) doc.undo();
        // The undos go past the first edit to the placing itself, so no control is left.
        EXPECT_TRUE(doc.items().empty()) << c->name;
    }
}
// clang-format on

TEST(Design, APictureThatCannotBeReadIsRefusedWith380NamingTheFile)
{
    const testing_support::TempDir temp;
    const fs::path& dir = temp.path();
    const std::string notAPicture = (dir / "notes.png").string();
    // The stream is closed at once, so the file is complete when it is read below.
    std::ofstream(notAPicture) << "not a picture";
    const auto doc = openExample("reverb.form");
    const std::string text = doc->text();
    // A file that is no picture and a file that is not there are refused alike, both with the path
    // in the message.
    for (const std::string& path : {notAPicture, (dir / "missing.bmp").string()}) {
        try {
            doc->setPicture(idOf(*doc, "Room"), "Picture", path);
            ADD_FAILURE() << path << " was taken";
        } catch (const host::Error& e) {
            EXPECT_EQ(e.number(), 380);
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        EXPECT_EQ(doc->text(), text);
    }
}

TEST(Design, BadFormSettingsAreRefused)
{
    Document doc;
    const std::string text = doc.text();
    EXPECT_THROW(doc.setSize(0, 100), design::DesignError);
    // One twip past the longest side allowed.
    EXPECT_THROW(doc.setSize(100, form::MaxFormTwips + 1), design::DesignError);
    const Id id = doc.place(cls("Label1"), 0, 0);
    const std::string placed = doc.text();
    EXPECT_THROW(doc.setBounds(id, -1, 0, 100, 100), design::DesignError);
    EXPECT_THROW(doc.setBounds(id, 0, 0, 0, 100), design::DesignError);
    EXPECT_EQ(doc.text(), placed);
    // The placing is the last step on record, so this one undo reaches the blank form; a step left
    // by the refused bounds would show here.
    doc.undo();
    EXPECT_EQ(doc.text(), text);
}

// ---- Selection and the grid --------------------------------------------------------------------------------

TEST(Design, ClicksShiftClicksAndTheRubberBandSelect)
{
    const auto doc = openExample("reverb.form");
    const Id size = idOf(*doc, "Size"), title = idOf(*doc, "Title");
    // The second argument says whether Shift is held.
    doc->click(size, false);
    EXPECT_EQ(doc->selection(), std::vector<Id>{size});
    doc->click(title, true);
    // The selection keeps the order of the clicks.
    EXPECT_EQ(doc->selection(), (std::vector<Id>{size, title}));
    doc->click(size, false);  // a click on one of several keeps them, for a drag
    EXPECT_EQ(doc->selection().size(), 2u);
    // A Shift click on a selected control takes it out again.
    doc->click(size, true);
    EXPECT_EQ(doc->selection(), std::vector<Id>{title});
    doc->click(0, false);
    EXPECT_TRUE(doc->selection().empty());

    const Document::Item& t = *doc->item(title);
    EXPECT_EQ(doc->hit(t.left + 1, t.top + 1), title);
    // Given from the bottom right to the top left, so the corners may come in either order. The
    // band lies inside the caption bar and still selects it: touching a control is enough, it need
    // not be enclosed.
    doc->selectRect(t.left + t.width() - 1, t.top + t.height() - 1, t.left + 5, t.top + 5, false);
    EXPECT_EQ(doc->selection(), std::vector<Id>{title});
    doc->selectRect(0, 0, form::MaxFormTwips, form::MaxFormTwips, false);
    EXPECT_EQ(doc->selection().size(), doc->items().size());
}

TEST(Design, EveryHandleMovesItsEdgesAndSnapsThem)
{
    // All four are multiples of the 120-twip grid, so an edge that is not dragged would stay put
    // even if it were snapped.
    const int left = 1200, top = 600, right = 2400, bottom = 1200;
    const struct {
        int edges;
        // A handle on a side moves one edge, which is then listed twice; a corner lists its two.
        design::Edge moved[2];
    } handles[] = {
        {design::EdgeLeft | design::EdgeTop, {design::EdgeLeft, design::EdgeTop}},
        {design::EdgeTop, {design::EdgeTop, design::EdgeTop}},
        {design::EdgeRight | design::EdgeTop, {design::EdgeRight, design::EdgeTop}},
        {design::EdgeRight, {design::EdgeRight, design::EdgeRight}},
        {design::EdgeRight | design::EdgeBottom, {design::EdgeRight, design::EdgeBottom}},
        {design::EdgeBottom, {design::EdgeBottom, design::EdgeBottom}},
        {design::EdgeLeft | design::EdgeBottom, {design::EdgeLeft, design::EdgeBottom}},
        {design::EdgeLeft, {design::EdgeLeft, design::EdgeLeft}},
    };
    for (const auto& h : handles) {
        Document doc;
        const Id id = doc.place(cls("Label1"), left, top);
        // Placing gives the class's design size, so the rectangle is set outright afterwards.
        doc.setBounds(id, left, top, right - left, bottom - top);
        doc.beginResize(id, h.edges);
        // 1200 + 130 = 1330 snaps to 1320, so an edge that moves goes 120 and not 130.
        doc.dragResize(130, 130);
        doc.endResize();
        const Document::Item& i = *doc.item(id);
        const auto moves = [&](design::Edge e) { return h.moved[0] == e || h.moved[1] == e; };
        EXPECT_EQ(i.left, moves(design::EdgeLeft) ? left + 120 : left) << h.edges;
        EXPECT_EQ(i.top, moves(design::EdgeTop) ? top + 120 : top) << h.edges;
        // Worked out from left plus width: when the left edge moves, the width has to shrink by as
        // much for the right edge to stay.
        EXPECT_EQ(i.left + i.width(), moves(design::EdgeRight) ? right + 120 : right) << h.edges;
        EXPECT_EQ(i.top + i.height(), moves(design::EdgeBottom) ? bottom + 120 : bottom) << h.edges;
    }
    // An edge dragged past the other stops one pixel short of it.
    Document doc;
    const Id id = doc.place(cls("Label1"), left, top);
    doc.beginResize(id, design::EdgeRight);
    doc.dragResize(-100000, 0);
    doc.endResize();
    EXPECT_EQ(doc.item(id)->width(), Document::MinSideTwips);
}

TEST(Design, SnappingCanBeSwitchedOff)
{
    Document doc;
    EXPECT_TRUE(doc.snapping());
    doc.setSnapping(false);
    // 137 and 71 are off the grid. Snapping is switched off before this, because placing snaps as
    // well.
    const Id id = doc.place(cls("Button1"), 137, 71);
    EXPECT_EQ(doc.item(id)->left, 137);
    doc.beginMove(id);
    // 137 + 3 = 140 and 71 + 4 = 75, with no rounding.
    doc.dragMove(3, 4);
    doc.endMove();
    EXPECT_EQ(doc.item(id)->left, 140);
    EXPECT_EQ(doc.item(id)->top, 75);
}

TEST(Design, ADragWithoutMovementIsNoStep)
{
    Document doc;
    const Id id = doc.place(cls("Button1"), 240, 240);
    doc.beginMove(id);
    doc.dragMove(10, -10);  // snaps back to where it was
    doc.endMove();
    // Both 250 and 230 snap back to 240, so the drag ended where it began and the placing is still
    // the last step.
    EXPECT_EQ(doc.undoName(), "Place Button1");

    // A click on a control off the grid (a press and a release at one
    // place) selects it and leaves it there.
    const auto reverb = openExample("reverb.form");
    const std::string text = reverb->text();
    const Id decay = idOf(*reverb, "Decay");  // its top, 1725, is off the grid
    reverb->click(decay, false);
    reverb->beginMove(decay);
    // A drag by nothing must not snap: 1725 lies between grid lines and would otherwise jump to
    // 1680 on a mere click.
    reverb->dragMove(0, 0);
    reverb->endMove();
    EXPECT_EQ(reverb->text(), text);
    EXPECT_FALSE(reverb->canUndo());
}

// ---- The image -----------------------------------------------------------------------------------------------

TEST(Design, TheImageRecomposedWhereItChangedIsTheWholeFormsImage)
{
    const auto doc = openExample("reverb.form");
    (void)doc->image();
    // The image was composed once before this, so what follows is drawn as changes to it and not
    // as a first picture.
    const Id size = idOf(*doc, "Size");
    doc->select({size});
    doc->beginMove(size);
    // The image is asked for after every move, so each place the control has left must be repaired
    // as well as the new one drawn.
    for (int step = 1; step <= 6; ++step) {
        doc->dragMove(step * 170, step * 50);
        (void)doc->image();
    }
    doc->endMove();
    doc->setProperty(idOf(*doc, "Title"), "Caption", Variant::String("Hall"));
    const Document fresh(doc->description(), "fresh");
    Document& f = const_cast<Document&>(fresh);
    // The second document has composed nothing before and draws the whole form, which makes it the
    // measure for the one pieced together.
    EXPECT_EQ(doc->image().pixels(), f.image().pixels());
}

// What a control draws by itself reaches the image too, and only the
// rectangles that changed are handed out for the window to upload.
TEST(Design, WhatAControlDrawsItselfIsComposedAndHandedOutAsChanged)
{
    const auto doc = openExample("reverb.form");
    std::vector<host::Rect> changed;
    (void)doc->image(&changed);
    // The first image is new throughout: one rectangle as wide as the form.
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].width(), doc->image().width());
    (void)doc->image(&changed);
    // The list is replaced by each call, not added to, so it is empty when nothing was drawn.
    EXPECT_TRUE(changed.empty()) << "nothing changed";
    // A caption put straight through dispatch, as a container might: the
    // document is not told, the control repaints, the damage hears it.
    const Document::Item& title = *doc->item(idOf(*doc, "Title"));
    host::invoke(*title.control, TovraCtl::Gradient1Ids::Caption, host::InvokeKind::Put, Variant::String("Hall"));
    (void)doc->image(&changed);
    ASSERT_EQ(changed.size(), 1u);
    const host::Rect place = doc->pixelRect(title);
    // Cutting the changed rectangle to the control's own leaves it as it was, so it lies inside
    // the control and the rest of the form is not handed out again.
    EXPECT_EQ(changed[0].intersected(place).width(), changed[0].width());
    EXPECT_EQ(changed[0].intersected(place).height(), changed[0].height());
    Document fresh(doc->description(), "fresh");
    // The caption came in past the document, yet it shows in its description and in its image.
    EXPECT_EQ(doc->image().pixels(), fresh.image().pixels());
}

// ---- The property browser's rows ---------------------------------------------------------------------------------

TEST(Design, TheBrowserListsEveryMemberInDeclaredOrder)
{
    for (const host::ClassInfo* c : TovraCtl::classes()) {
        const auto rows = design::membersOf(*c);
        // Asserted, so that the index is valid in both lists. Methods and read-only members have
        // rows as well; settable() sorts them out where it matters.
        ASSERT_EQ(rows.size(), c->members.size()) << c->name;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].name, c->members[i].name);
            EXPECT_EQ(rows[i].id, c->members[i].id);
        }
    }
}

// ---- Editing aids ------------------------------------------------------------------------------------------------

TEST(DesignAids, DistributeSpacesEvenlyAndKeepsTheOutermost)
{
    Document doc;
    const Id a = doc.place(cls("Button1"), 0, 0, 600, 375), b = doc.place(cls("Button1"), 4800, 0, 600, 375);
    const Id c = doc.place(cls("Button1"), 600, 120, 600, 375), d = doc.place(cls("Button1"), 1320, 240, 1200, 375);
    const std::string before = doc.text();
    doc.select({b, c});
    doc.distribute(design::Axis::Across);  // two: nothing to space
    EXPECT_EQ(doc.text(), before);
    // Selected out of order: the controls are spaced by where they lie, not by when they were
    // clicked.
    doc.select({b, c, a, d});
    doc.distribute(design::Axis::Across);
    // From 0 to 5400, 3000 of widths: three gaps of 800, in the order of their lefts.
    EXPECT_EQ(doc.item(a)->left, 0);
    // The first ends at 600, so this one starts at 600 + 800 = 1400; the next at 1400 + 600 + 800
    // = 2800, and the last at 2800 + 1200 + 800 = 4800, where it already was.
    EXPECT_EQ(doc.item(c)->left, 1400);
    EXPECT_EQ(doc.item(d)->left, 2800);
    EXPECT_EQ(doc.item(b)->left, 4800);
    EXPECT_EQ(doc.item(d)->top, 240);  // across moves nothing down
    EXPECT_EQ(doc.undoName(), "Distribute across");
    doc.undo();
    EXPECT_EQ(doc.text(), before);
}

// While a drag holds an edge on another control's, the snap line shows
// where; the arrow keys move by what they say and snap to nothing.
TEST(DesignAids, SnapLinesShowWhereADragHoldsAnEdge)
{
    const auto doc = openExample("reverb.form");
    const Id size = idOf(*doc, "Size");
    doc->select({size});
    doc->beginMove(size);
    // The same drag as in the operation table, where both edges find a neighbour; here it is not
    // yet ended, so the lines are still showing.
    doc->dragMove(250, 130);
    const Document::Item& room = *doc->item("Room");
    const Document::Item& decay = *doc->item("Decay");
    const Document::Item& moved = *doc->item(size);
    ASSERT_EQ(doc->guides().size(), 2u);
    const design::Guide& v = doc->guides()[0];
    const design::Guide& h = doc->guides()[1];
    EXPECT_TRUE(v.vertical);
    EXPECT_EQ(v.at, room.left + room.width());
    const Document::Item& reset = *doc->item("Reset");  // whose right edge is Room's too
    EXPECT_EQ(v.from, room.top);                        // along all it lines up with
    EXPECT_EQ(v.to, reset.top + reset.height());
    EXPECT_FALSE(h.vertical);
    EXPECT_EQ(h.at, decay.top);
    // The line reaches from the leftmost of the controls it joins, measured at the dragged one's
    // present place.
    EXPECT_EQ(h.from, std::min(moved.left, decay.left));
    doc->dragMove(500, 350);
    EXPECT_TRUE(doc->guides().empty()) << "no edge near";
    doc->endMove();
    // The lines belong to the drag and go when it ends.
    EXPECT_TRUE(doc->guides().empty());

    // Decay's left is 15 twips off: a nudge of a pixel keeps its distance.
    const int left = doc->item("Decay")->left;
    doc->select({idOf(*doc, "Decay")});
    doc->nudge(-15, 0);
    // The neighbours' edges are within reach, yet the nudge is taken as it is.
    EXPECT_EQ(doc->item("Decay")->left, left - 15);
    EXPECT_TRUE(doc->guides().empty());
}

// A frame carries what lies inside it by rectangles, at any depth; what lies
// behind it or beyond its edges stays.
TEST(DesignAids, AFrameCarriesWhatLiesInsideItAtAnyDepth)
{
    Document doc;
    // Switched off so that the places below hold as written and the drag moves by exactly what it
    // says.
    doc.setSnapping(false);
    // Placed first and so behind the frame. It lies within the frame's rectangle, which shows that
    // the order counts and not the place alone.
    const Id behind = doc.place(cls("Label1"), 240, 240, 600, 300);  // behind the frame: not in it
    const Id outer = doc.place(cls("Group1"), 120, 120, 3600, 3000);
    const Id inner = doc.place(cls("Group1"), 360, 600, 1800, 1500);
    const Id deep = doc.place(cls("Label1"), 480, 840, 600, 300);
    const Id loose = doc.place(cls("Button1"), 2400, 600, 900, 375);     // in the outer frame only
    // It reaches to 4200 and 3255, while the outer frame ends at 3720 and 3120.
    const Id across = doc.place(cls("Button1"), 3000, 2880, 1200, 375);  // past its bottom right
    // The result is in the form's order and goes down into the inner frame, whose label it
    // includes.
    EXPECT_EQ(doc.withContents({outer}), (std::vector<Id>{outer, inner, deep, loose}));
    EXPECT_EQ(doc.withContents({inner}), (std::vector<Id>{inner, deep}));
    // The label is named and also lies in the frame named: it appears once, and in the form's
    // order rather than the one given.
    EXPECT_EQ(doc.withContents({deep, inner}), (std::vector<Id>{inner, deep}));

    const std::string before = doc.text();
    doc.select({outer});
    doc.beginMove(outer);
    doc.dragMove(1500, 900);
    doc.endMove();
    // Each moved by 1500 and 900 once: the inner frame's label goes from 480, 840 to 1980, 1740,
    // not twice as far for lying in two frames.
    for (const auto& [id, left, top] : std::vector<std::tuple<Id, int, int>>{
             {outer, 1620, 1020}, {inner, 1860, 1500}, {deep, 1980, 1740}, {loose, 3900, 1500}})
        EXPECT_EQ(std::pair(doc.item(id)->left, doc.item(id)->top), std::pair(left, top)) << id;
    EXPECT_EQ(doc.item(behind)->left, 240);
    EXPECT_EQ(doc.item(across)->left, 3000);
    doc.undo();
    EXPECT_EQ(doc.text(), before) << "one step";

    doc.select({inner});
    doc.deleteSelection();
    // Deleting the inner frame takes its label along, while the button in the outer frame alone
    // stays.
    EXPECT_EQ(doc.item(deep), nullptr);
    EXPECT_NE(doc.item(loose), nullptr);
    doc.undo();
    EXPECT_EQ(doc.text(), before);

    doc.select({inner});
    doc.duplicate();
    ASSERT_EQ(doc.selection().size(), 2u) << "the frame and what it holds";
    // The copies are what is selected afterwards, the frame first, and the new frame holds the new
    // label rather than the old one.
    EXPECT_EQ(doc.withContents({doc.selection().front()}), doc.selection());
}

// Several selected: the members they all have; a property set on all of
// them is one step, and a refusal by any leaves every one as it was.
TEST(DesignAids, SeveralControlsTakeAPropertyTogetherOrNotAtAll)
{
    Document doc;
    const Id a = doc.place(cls("Slider1"), 0, 0), b = doc.place(cls("Slider1"), 0, 600);
    const Id button = doc.place(cls("Button1"), 0, 1200);
    // Asks for the common members at each call, so it follows the selection as it changes.
    const auto has = [&](std::string_view name) {
        const auto ms = doc.commonMembers();
        return std::any_of(ms.begin(), ms.end(), [&](const host::MemberInfo* m) { return m->name == name; });
    };
    doc.select({a, b});
    EXPECT_TRUE(has("Max"));
    EXPECT_FALSE(has("Hover")) << "read-only";
    EXPECT_FALSE(has("Refresh")) << "a method";
    doc.select({a, button});
    EXPECT_FALSE(has("Max"));
    EXPECT_TRUE(has("Enabled"));
    EXPECT_FALSE(has("BackColor")) << "a Button1 has none";

    // The form of setProperty that takes a list of ids works on those it is given, whatever is
    // selected.
    doc.setProperty({a, b}, "Max", Variant::Double(250));
    EXPECT_EQ(doc.property(a, "Max").toSingle(), 250.0f);
    EXPECT_EQ(doc.property(b, "Max").toSingle(), 250.0f);
    // One undo for both sliders.
    doc.undo();
    EXPECT_EQ(doc.property(a, "Max").toSingle(), 100.0f);
    EXPECT_EQ(doc.property(b, "Max").toSingle(), 100.0f);

    const std::string text = doc.text(), undo = doc.undoName();
    // In the second row the slider could take the value but the button has no such member, so the
    // slider must be left alone too. The message starts with the name of the control that refused.
    const struct {
        std::vector<Id> ids;
        const char* member;
        Variant value;
        std::string message;
    } refused[] = {
        {{a, b}, "Gran", Variant::Integer(-1), doc.item(a)->name() + ": Gran must be above 0"},
        {{a, button}, "Max", Variant::Double(5), doc.item(button)->name() + ": error 438"},
    };
    for (const auto& r : refused) {
        try {
            doc.setProperty(r.ids, r.member, r.value);
            ADD_FAILURE() << r.member << " taken";
        } catch (const design::DesignError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(r.message)) << e.what();
        }
        EXPECT_EQ(doc.text(), text);
        EXPECT_EQ(doc.undoName(), undo);
    }
}

TEST(DesignAids, AClickOnOneOfSeveralSelectsItAlone)
{
    const auto doc = openExample("reverb.form");
    const Id size = idOf(*doc, "Size"), mix = idOf(*doc, "Mix");
    doc->select({size, mix});
    doc->click(mix, false);  // the press keeps both, for a drag
    EXPECT_EQ(doc->selection().size(), 2u);
    // The release after a press without a drag is what settles it: the control pressed stays
    // selected and the others are dropped.
    doc->release(mix);
    EXPECT_EQ(doc->selection(), std::vector<Id>{mix});
    doc->release(mix);
    EXPECT_EQ(doc->selection(), std::vector<Id>{mix});
}

// The grid's dots lie on the form's background, beneath the controls; the
// image says which pixels it drew again.
TEST(DesignAids, TheGridLiesBeneathTheControls)
{
    Document doc;
    const Id id = doc.place(cls("Button1"), 480, 480, 1200, 480);  // pixels 32..112 x 32..64
    // A copy, not a reference: the document goes on drawing into its own image, and the
    // comparisons below need the picture without dots.
    const host::Bitmap plain = doc.image();
    EXPECT_EQ(doc.changed().width(), plain.width());
    EXPECT_EQ(doc.changed().height(), plain.height());
    (void)doc.image();
    EXPECT_TRUE(doc.changed().empty()) << "nothing changed";
    doc.setGridShown(true);
    const host::Bitmap& grid = doc.image();
    // A grid cell of 120 twips is 8 pixels, so a dot falls on 8, 8 and the pixel beside it keeps
    // the background.
    EXPECT_NE(grid.pixel(8, 8), plain.pixel(8, 8)) << "a dot on the background";
    EXPECT_EQ(grid.pixel(9, 8), plain.pixel(9, 8)) << "one pixel a cell";
    for (int y = 32; y < 64; ++y)
        for (int x = 32; x < 112; ++x) ASSERT_EQ(grid.pixel(x, y), plain.pixel(x, y)) << "no dot over the control";
    doc.select({id});
    doc.nudge(15, 0);
    (void)doc.image();
    // The nudge moves the button by one pixel, from 32..112 to 33..113. The pixels drawn again
    // must cover the old place and the new one: 32 to 113.
    EXPECT_EQ(doc.changed().left, 32);
    EXPECT_EQ(doc.changed().right, 113);
    doc.setGridShown(false);
    EXPECT_EQ(doc.image().pixels(), Document(doc.description(), "again").image().pixels());
}

TEST(DesignAids, EveryMemberHasHelp)
{
    for (const host::ClassInfo* c : TovraCtl::classes())
        for (const host::MemberInfo& m : c->members) {
            // Members such as Min publish an empty help string, so for those the designer has to
            // supply a text of its own.
            const std::string_view help = design::memberHelp(*c, m);
            EXPECT_FALSE(help.empty()) << c->name << "." << m.name;
            if (!m.help.empty()) {
                EXPECT_EQ(help, m.help) << "the catalogue's help string first";
            }
        }
}

TEST(DesignFields, TypedNumbersAreNumbersOrSaySo)
{
    const struct {
        const char* text;
        double number;
        const char* refusal;  // or null
    } cases[] = {
        {"2.5", 2.5, nullptr},
        {" 7 ", 7, nullptr},
        {"0x10", 16, nullptr},
        {"-1e3", -1000, nullptr},
        {"nan", 0, "\"nan\" is not a number"},
        {"NaN", 0, "\"NaN\" is not a number"},
        {"inf", 0, "\"inf\" is not a finite number"},
        {"-Infinity", 0, "\"-Infinity\" is not a finite number"},
        {"abc", 0, "\"abc\" is not a number"},
        {"", 0, "\"\" is not a number"},
    };
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(design::numberFromText(c.text), c.number) << c.text;
            // Reached when the text was taken: a row with a refusal then fails here, as no
            // exception came.
            EXPECT_EQ(c.refusal, nullptr) << c.text;
        } catch (const design::DesignError& e) {
            // Where a number was expected there is no refusal to compare with, and the stand-by
            // text makes the test fail with a readable message.
            EXPECT_STREQ(e.what(), c.refusal ? c.refusal : "(taken)") << c.text;
        }
    }
    EXPECT_EQ(design::typedValue("7", host::VarType::Single).toDouble(), 7);
    // The member's type decides how the text is read: for a String "nan" is just three letters,
    // for a Single it is refused.
    EXPECT_EQ(design::typedValue("nan", host::VarType::String).toString(), "nan");
    EXPECT_THROW(design::typedValue("nan", host::VarType::Single), design::DesignError);
}

// A parameter's fields edited one at a time, in any order, each through
// keptConsistent as the browser hands them over, reach any range.
TEST(DesignParameters, FieldsCanBeEditedInAnyOrder)
{
    const struct {
        double minimum, maximum, defaultValue;
    } targets[] = {{0.1, 10, 1.8}, {-5, -2, -3}, {100, 200, 150}, {0, 1, 0}, {-1000, 1000, 0}};
    using Field = double form::FormParameter::*;
    const Field fields[] = {&form::FormParameter::minimum, &form::FormParameter::maximum,
                            &form::FormParameter::defaultValue};
    for (const auto& t : targets) {
        // Starts in ascending order, which next_permutation needs to go through all six orders
        // before it returns false.
        int order[] = {0, 1, 2};
        do {
            Document doc;
            doc.addParameter(parameter("p", 0, 1, 0));
            for (int f : order) {
                form::FormParameter p = doc.parameters()[0];
                // Going from 0..1 to 100..200 with the minimum first puts the minimum, 100, above
                // the maximum, 1. setParameter would refuse that, so keptConsistent has to move
                // the other fields along.
                p.*fields[f] = f == 0 ? t.minimum : f == 1 ? t.maximum : t.defaultValue;
                p = design::keptConsistent(doc.parameters()[0], p);
                p.value = p.defaultValue;
                try {
                    doc.setParameter(0, p);
                } catch (const design::DesignError& e) {
                    // Ends the test at the first refusal, since the later fields would start from
                    // a wrong parameter.
                    FAIL() << t.minimum << " " << t.maximum << ", field " << f << ": " << e.what();
                }
            }
            // Fields moved along on the way must not stick: once all three have been typed, each
            // holds the value typed.
            EXPECT_EQ(doc.parameters()[0].minimum, t.minimum);
            EXPECT_EQ(doc.parameters()[0].maximum, t.maximum);
            EXPECT_EQ(doc.parameters()[0].defaultValue, t.defaultValue);
        } while (std::next_permutation(std::begin(order), std::end(order)));
    }
    // A default typed outside the range takes the range's end along.
    form::FormParameter p = parameter("p", 0, 1, 0);
    form::FormParameter typed = p;
    typed.defaultValue = 5;
    EXPECT_EQ(design::keptConsistent(p, typed).maximum, 5);
    EXPECT_EQ(design::keptConsistent(p, typed).defaultValue, 5);
    typed.defaultValue = -2;
    EXPECT_EQ(design::keptConsistent(p, typed).minimum, -2);
    // A toggled parameter's default goes to the nearer end.
    p.toggled = true;
    p.defaultValue = p.value = 1;
    typed = p;
    typed.maximum = 0.5;
    // A toggled parameter rests at one of its two ends. The old default 1 lies beyond the new
    // range 0 to 0.5, and 0.5 is nearer to it than 0.
    EXPECT_EQ(design::keptConsistent(p, typed).defaultValue, 0.5);
}

// ---- The designer's settings ---------------------------------------------------------------------------------

TEST(DesignSettings, RememberedAndReadBackWithDefaultsForAnythingWrong)
{
    // An array and not a pointer to a literal, because mkdtemp writes the folder's real name into
    // it.
    char pattern[] = "/tmp/tovra-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // The folder "tovra" does not exist yet, so writing the settings has to create it.
    const std::string file = std::string(pattern) + "/tovra/design.json";
    design::Settings s = design::readSettings(file);  // none yet
    EXPECT_EQ(s.width, design::Settings::DefaultWidth);
    EXPECT_TRUE(s.recent.empty());
    s.width = 1000;
    s.height = 700;
    for (int i = 0; i < 10; ++i) s.remember("/forms/f" + std::to_string(i) + ".form");
    // A form remembered again moves to the front and is not listed twice; the list keeps its
    // greatest length.
    s.remember("/forms/f3.form");
    ASSERT_EQ(s.recent.size(), design::Settings::MaxRecent);
    EXPECT_EQ(s.recent.front(), "/forms/f3.form");
    EXPECT_EQ(std::count(s.recent.begin(), s.recent.end(), "/forms/f3.form"), 1);
    s.forget("/forms/f9.form");
    EXPECT_EQ(s.recent.front(), "/forms/f3.form");
    // With f9, the last one added in the loop, forgotten, f8 follows f3.
    EXPECT_EQ(s.recent[1], "/forms/f8.form");
    // Returns the error as a text, and an empty one on success.
    ASSERT_EQ(design::writeSettings(file, s), "");
    const design::Settings back = design::readSettings(file);
    EXPECT_EQ(back.width, 1000);
    EXPECT_EQ(back.height, 700);
    EXPECT_EQ(back.recent, s.recent);

    // Each setting falls back by itself. In the third row the width is a word and gets the
    // default, while the list keeps its one usable entry, dropping the number and the empty
    // string.
    const struct {
        const char* text;
        int width;
        size_t recent;
    } wrong[] = {
        {"not json", 1200, 0},
        {R"({"width": 10, "height": 99999, "recent": "x"})", 1200, 0},
        {R"({"width": "wide", "recent": [1, "", "/a.form"]})", 1200, 1},
        {R"([1, 2])", 1200, 0},
    };
    for (const auto& w : wrong) {
        std::ofstream(file) << w.text;
        const design::Settings r = design::readSettings(file);
        EXPECT_EQ(r.width, w.width) << w.text;
        EXPECT_EQ(r.height, design::Settings::DefaultHeight) << w.text;
        EXPECT_EQ(r.recent.size(), w.recent) << w.text;
    }
    fs::remove_all(pattern);
}

// ---- The session's files
// ---------------------------------------------------------------------------------------------

struct SessionFiles : ::testing::Test {
    const testing_support::TempDir temp;
    // Initialised from temp, which is why temp stands before it.
    fs::path dir = temp.path();
    std::string file(const char* name) const { return (dir / name).string(); }
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(SessionFiles, ARefusedFormIsNeverWrittenOver)
{
    const std::string broken = file("screen.form");
    // Cut off in the middle, so it cannot be parsed.
    std::ofstream(broken) << "{ \"format\": \"tovra-form\", \"version\": 1, \"width\": 10 ";
    const std::string bytes = read(broken);
    design::Session s(broken);
    EXPECT_NE(s.openError().find(broken), std::string::npos) << s.openError();
    // The session goes on with a blank form under a free name beside the refused one, so that
    // saving cannot reach the original.
    EXPECT_EQ(s.path(), file("screen-2.form"));
    EXPECT_TRUE(s.document().items().empty());
    s.document().place(cls("Slider1"), 0, 0);
    s.save();
    EXPECT_EQ(read(broken), bytes);
    EXPECT_NO_THROW(form::readFormFile(s.path()));
}

TEST_F(SessionFiles, AFormPastTheSurfaceBoundIsLeftAloneAndANewOneStartedBesideIt)
{
    const std::string big = file("big.form");
    std::ofstream(big) << R"({"format": "tovra-form", "version": 1, "width": 150000, "height": 150000,
                               "controls": []})";
    design::Session s(big);
    EXPECT_NE(s.openError().find("beyond the limit of 67108864"), std::string::npos) << s.openError();
    EXPECT_EQ(s.path(), file("big-2.form"));
    // The blank form has the size of any new one; nothing is taken over from the file that was
    // refused.
    EXPECT_EQ(s.document().header().width, design::Header{}.width);
}

TEST_F(SessionFiles, SavingClearsUnsavedChangesAndUndoToTheSavedFormToo)
{
    const std::string path = file("new.form");
    design::Session s(path);
    EXPECT_FALSE(s.dirty());
    EXPECT_EQ(s.title(), "new.form");
    s.document().place(cls("Button1"), 0, 0);
    EXPECT_TRUE(s.dirty());
    EXPECT_EQ(s.title(), "new.form *");
    s.save();
    EXPECT_FALSE(s.dirty());
    EXPECT_EQ(read(path), s.document().text());
    s.document().undo();
    // An undo past the save makes the document differ from the file, and the redo makes it equal
    // again. So dirty() goes by whether this is the saved state, not by whether something was done
    // since.
    EXPECT_TRUE(s.dirty());
    s.document().redo();
    EXPECT_FALSE(s.dirty());
    // The saved file opens as the same form.
    design::Session again(path);
    EXPECT_EQ(again.document().text(), s.document().text());
}

TEST_F(SessionFiles, TheRecoveryCopyIsWrittenAtMostEvery30SecondsAndOfferedWhenNewer)
{
    const std::string path = file("reverb.form");
    fs::copy_file(Examples + "/reverb.form", path);
    // Set back an hour, so that a recovery copy written in the same moment still counts as newer
    // than the form.
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
    design::Session s(path);
    // The time is passed in, so the 30 seconds can be tested without waiting.
    const auto t0 = design::Session::Clock::now();
    EXPECT_FALSE(s.tick(t0));  // nothing unsaved
    s.document().setTitle("Hall");
    EXPECT_TRUE(s.tick(t0));
    const std::string recovery = design::Session::recoveryPath(path);
    EXPECT_EQ(read(recovery), s.document().text());
    s.document().setTitle("Room");
    // 29 seconds after the last copy is too early and 30 is just enough, with the new title
    // unsaved in both cases.
    EXPECT_FALSE(s.tick(t0 + std::chrono::seconds(29)));
    EXPECT_TRUE(s.tick(t0 + std::chrono::seconds(30)));
    EXPECT_EQ(read(recovery), s.document().text());

    // A second session on the same file stands for the designer started again with the copy still
    // there.
    design::Session later(path);
    ASSERT_TRUE(later.recoveryOffered());
    later.openRecovery();
    EXPECT_EQ(later.document().header().title, "Room");
    // The recovered form differs from the file on disk, so it is unsaved until the save below,
    // which also removes the copy.
    EXPECT_TRUE(later.dirty());
    EXPECT_EQ(later.path(), path);
    later.save();
    EXPECT_FALSE(fs::exists(recovery));
    EXPECT_FALSE(design::Session(path).recoveryOffered());
}

// ---- Saving as every editor does ---------------------------------------------------------------------------------

// Another designer, a script or `show --save` saved the form since it was
// opened here: the save says so and writes nothing, until the user chooses
// to overwrite.
TEST_F(SessionFiles, AFormChangedOnDiskIsNotOverwrittenWithoutAsking)
{
    const std::string path = file("reverb.form");
    fs::copy_file(Examples + "/reverb.form", path);
    design::Session s(path);
    s.document().setTitle("Hall");
    s.save();  // nothing changed on disk: saved
    // Saves and gives the kind of the refusal as a number, or -1 if the save went through. It also
    // checks that a refusal names the file.
    const auto kindOf = [&](bool overwrite) {
        try {
            s.save(overwrite);
        } catch (const design::SaveError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            return int(e.kind());
        }
        return -1;
    };
    // A valid form, so the refusal is about the file having changed and not about what it holds.
    const std::string theirs = "{\"format\": \"tovra-form\", \"version\": 1, \"width\": 600, \"height\": 600, "
                               "\"controls\": []}\n";
    form::writeFileAtomically(path, theirs);  // replaced by another program
    s.document().setTitle("Room");
    EXPECT_EQ(kindOf(false), int(design::SaveError::Kind::ChangedOnDisk));
    EXPECT_EQ(read(path), theirs);
    EXPECT_TRUE(s.dirty());
    EXPECT_EQ(kindOf(true), -1);  // Overwrite
    EXPECT_EQ(read(path), s.document().text());
    // The session takes note of the file it has just written, so its own save does not count as a
    // change by someone else.
    EXPECT_EQ(kindOf(false), -1) << "saved here last: no question";

    // A change of its mode alone is no save (a read-only form made writable
    // for a Retry); a write in place is.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(kindOf(false), -1);
    // Only the time changes here, not a byte of the content, and that is already taken as a write
    // by another program.
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::seconds(5));
    EXPECT_EQ(kindOf(false), int(design::SaveError::Kind::ChangedOnDisk));

    // A new form whose name another program took meanwhile.
    const std::string fresh = file("fresh.form");
    design::Session n(fresh);
    n.document().place(cls("Button1"), 0, 0);
    // The session began when there was no such file, so one that has appeared since counts as
    // changed as well.
    std::ofstream(fresh) << theirs;
    EXPECT_THROW(n.save(), design::SaveError);
    EXPECT_EQ(read(fresh), theirs);
}

TEST_F(SessionFiles, SaveAsMovesTheSessionToTheNewFile)
{
    const std::string path = file("reverb.form"), other = file("hall.form");
    fs::copy_file(Examples + "/reverb.form", path);
    const std::string original = read(path);
    design::Session s(path);
    s.document().setTitle("Hall");
    // Written beside the old file; Save As has to remove it there although the session moves on to
    // another name.
    ASSERT_TRUE(s.tick(design::Session::Clock::now()));  // a recovery copy of the unsaved title
    s.saveAs(other);
    EXPECT_EQ(s.path(), other);
    EXPECT_EQ(s.title(), "hall.form");
    EXPECT_EQ(read(other), s.document().text());
    // The old file keeps what it held before the session.
    EXPECT_EQ(read(path), original);
    EXPECT_FALSE(fs::exists(design::Session::recoveryPath(path))) << "the changes are saved";
    // The next save goes to the new file, and checks it as its own.
    s.document().setTitle("Room");
    // Goes through without a question: the session now compares with the file that saveAs wrote.
    s.save();
    EXPECT_EQ(read(other), s.document().text());
    EXPECT_EQ(read(path), original);
    // A refused Save As leaves the session on its file.
    EXPECT_THROW(s.saveAs(file("no/such/folder/x.form")), design::SaveError);
    // The folder does not exist. Had the session moved before the write failed, the next save
    // would go astray.
    EXPECT_EQ(s.path(), other);
}

// A loop of links opened as a blank form, with no word of what it was; a link
// to no file yet is a new form saved where the link leads.
TEST_F(SessionFiles, LinksThatLeadNowhereSayWhatTheyAre)
{
    const std::string a = file("a.form"), b = file("b.form");
    // A link can be made before its target exists, so the two can point at each other.
    fs::create_symlink(b, a);
    fs::create_symlink(a, b);
    design::Session loop(a);
    EXPECT_NE(loop.openError().find("loop of symbolic links"), std::string::npos) << loop.openError();
    EXPECT_EQ(loop.path(), file("a-2.form"));
    // Goes to the new name beside the loop, since the loop leads to no file that could be written.
    loop.save();
    EXPECT_TRUE(fs::is_symlink(a)) << "the loop is left as it is";

    const std::string link = file("link.form"), target = file("target.form");
    fs::create_symlink(target, link);
    design::Session dangling(link);
    EXPECT_TRUE(dangling.openError().empty());
    EXPECT_NE(dangling.notice().find(target), std::string::npos) << dangling.notice();
    dangling.document().place(cls("Label1"), 0, 0);
    // The file is made where the link leads. Replacing the name itself would turn the link into a
    // plain file and leave the target unmade.
    dangling.save();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(target), dangling.document().text());

    // A link into a folder that is not there: the save fails, Save As gets out.
    const std::string nowhere = file("nowhere.form");
    fs::create_symlink(file("gone/x.form"), nowhere);
    design::Session lost(nowhere);
    lost.document().place(cls("Label1"), 0, 0);
    try {
        lost.save();
        ADD_FAILURE() << "saved into a folder that is not there";
    } catch (const design::SaveError& e) {
        // Told apart from ChangedOnDisk, because overwriting would not help here; another place
        // does.
        EXPECT_EQ(e.kind(), design::SaveError::Kind::Failed);
    }
    lost.saveAs(file("found.form"));
    EXPECT_FALSE(lost.dirty());
}

// The recovery copy needs a place: where there is none beside the form (a
// read-only folder; here a folder at its name), it goes to the designer's
// own folder, and is offered from there.
TEST_F(SessionFiles, TheRecoveryCopyGoesElsewhereWhenItCannotLieBesideTheForm)
{
    const std::string path = file("reverb.form");
    fs::copy_file(Examples + "/reverb.form", path);
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
    // No file can be put in the place of a folder, whoever runs the test, while a read-only folder
    // would not stop the superuser.
    fs::create_directory(design::Session::recoveryPath(path));
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    // Asked for after the variable is set, since the path is built from it.
    const std::string elsewhere = design::Session::fallbackRecoveryPath(path);
    EXPECT_TRUE(elsewhere.starts_with((dir / "state" / "tovra" / "recovery").string())) << elsewhere;
    {
        // The block ends this session, with its changes unsaved, before the next one looks for a
        // copy.
        design::Session s(path);
        s.document().setTitle("Hall");
        ASSERT_TRUE(s.tick(design::Session::Clock::now()));
        EXPECT_EQ(s.recoveryWritten(), elsewhere);
        EXPECT_EQ(read(elsewhere), s.document().text());
        // The folder is open to its owner alone.
        EXPECT_EQ(fs::status(fs::path(elsewhere).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    design::Session later(path);
    EXPECT_EQ(later.offeredRecovery(), elsewhere);
    later.openRecovery();
    EXPECT_EQ(later.document().header().title, "Hall");
    later.save();
    // Saving clears the copy from the place where it was found, not just from beside the form.
    EXPECT_FALSE(fs::exists(elsewhere));
    ::unsetenv("XDG_STATE_HOME");
}

TEST_F(SessionFiles, OpenAndNewRefuseWhatTheyCannotTake)
{
    const std::string broken = file("broken.form"), good = file("good.form");
    std::ofstream(broken) << "{";
    fs::copy_file(Examples + "/reverb.form", good);
    // open() needs a file that is there and can be read, and create() needs a name that is free;
    // the two refuse the opposite cases.
    EXPECT_THROW(design::Session::open(file("missing.form")), form::FormError);
    try {
        design::Session::open(broken);
        ADD_FAILURE() << "opened";
    } catch (const form::FormError& e) {
        EXPECT_NE(std::string(e.what()).find(broken), std::string::npos) << e.what();
    }
    // The frame Room, the four controls in it, and Title, Bypass and Reset.
    EXPECT_EQ(design::Session::open(good)->document().items().size(), 8u);
    EXPECT_THROW(design::Session::create(good), form::FormError);
    const auto created = design::Session::create(file("new.form"));
    EXPECT_TRUE(created->document().items().empty());
    EXPECT_FALSE(fs::exists(file("new.form"))) << "written by the first save";
    created->save();
    EXPECT_TRUE(fs::exists(file("new.form")));
}

// Runs `body` in a child process that a watchdog ends after 20 s; its exit
// status, or 128 + the signal that ended it (SIGALRM: it hung).
template <class F> int inChild(F&& body)
{
    const pid_t child = ::fork();
    // The child leaves through _exit, so the parent's buffers and exit handlers are not run a
    // second time. A failure noted by an EXPECT in the child would be lost with it, which is why
    // body gives its result as a bool.
    if (child == 0) {
        ::alarm(20);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The shell's way of counting: a child ended by SIGALRM, 14, gives 142, which cannot be
    // mistaken for the 0 or 1 of body.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The recovery copy is the designer's own file: with a link planted at its
// name (by another user, in a shared sticky folder) it replaced the link's
// target, and it was readable by all beside a form only its owner may read.
TEST_F(SessionFiles, TheRecoveryCopyIsMadeNewAndAsPrivateAsTheForm)
{
    fs::create_directory(dir / "shared");
    // Writable by all, with the sticky bit: the way a system's temporary folder is set up.
    fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
    const std::string path = (dir / "shared" / "reverb.form").string(), victim = file("victim.txt");
    fs::copy_file(Examples + "/reverb.form", path);
    // Readable by the owner alone, which is what the copy's mode is compared with below.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(victim) << "someone else's file\n";
    const std::string recovery = design::Session::recoveryPath(path);
    fs::create_symlink(victim, recovery);
    // lchown changes the owner of the link itself and not of the file it leads to. It takes root
    // to give a link away, so in other runs the link stays the user's own.
    if (::geteuid() == 0) ::lchown(recovery.c_str(), 65534, 65534);  // planted by another user

    design::Session s(path);
    EXPECT_FALSE(s.recoveryOffered()) << "a link is no recovery copy";
    s.document().setTitle("Hall");
    ASSERT_TRUE(s.tick(design::Session::Clock::now()));
    EXPECT_EQ(read(victim), "someone else's file\n");
    // symlink_status looks at the name itself; status would follow a link and report its target as
    // a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(recovery)));
    EXPECT_EQ(read(recovery), s.document().text());
    EXPECT_EQ(fs::status(recovery).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Every later copy too, and none left behind under its hidden name.
    s.document().setTitle("Room");
    // Moves the time on by the interval, as a second copy would otherwise not be due yet.
    ASSERT_TRUE(s.tick(design::Session::Clock::now() + design::Session::RecoveryInterval));
    EXPECT_EQ(read(recovery), s.document().text());
    EXPECT_EQ(fs::status(recovery).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The form and its recovery copy, and nothing besides.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "shared"), fs::directory_iterator()), 2);
}

// Offered after a look at its name, the copy was then opened by name: a FIFO
// swapped in between hung the designer for good in open().
TEST_F(SessionFiles, AFifoInPlaceOfTheRecoveryCopyIsRefusedNotWaitedOn)
{
    const std::string path = file("reverb.form");
    fs::copy_file(Examples + "/reverb.form", path);
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
    {
        design::Session s(path);
        s.document().setTitle("Hall");
        ASSERT_TRUE(s.tick(design::Session::Clock::now()));
    }
    design::Session later(path);
    // The offer is made while a real copy is there; the name is given to something else only
    // afterwards.
    ASSERT_TRUE(later.recoveryOffered());
    const std::string recovery = design::Session::recoveryPath(path);
    fs::remove(recovery);
    ASSERT_EQ(::mkfifo(recovery.c_str(), 0600), 0);
    // A session that starts now sees the FIFO and offers nothing.
    EXPECT_FALSE(design::Session(path).recoveryOffered());
    // Opening a FIFO for reading waits until someone writes to it. In a child the wait would end
    // with the alarm and show as a failed status, instead of holding up the whole run.
    EXPECT_EQ(inChild([&] {
                  try {
                      later.openRecovery();
                  } catch (const form::FormError& e) {
                      return std::string(e.what()) == recovery + ": is a FIFO, not a form file";
                  }
                  return false;
              }),
              0);
    // A link swapped in is not followed either.
    fs::remove(recovery);
    // The link leads to a form that would open without trouble, so it is the link itself that is
    // refused.
    fs::create_symlink(path, recovery);
    EXPECT_THROW(later.openRecovery(), form::FormError);
}

// Choosing a FIFO as a picture hung the designer for good in open().
TEST(DesignPictures, AFifoIsRefusedNotWaitedOn)
{
    char pattern[] = "/tmp/tovra-design-fifo-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string fifo = std::string(pattern) + "/picture.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Document doc;
    const Id id = doc.place(cls("Slider1"), 0, 0);
    // The document is made before the fork, and the child works on its own copy of it, so the
    // parent's stays as it was.
    EXPECT_EQ(inChild([&] {
                  try {
                      doc.setPicture(id, "Picture", fifo);
                  } catch (const host::Error& e) {
                      // The control's error has to come back with a message naming the cause; a
                      // setPicture that returns without an error counts as a failure too.
                      return std::string(e.what()).find("Is a FIFO, not a picture file") != std::string::npos;
                  }
                  return false;
              }),
              0);
    fs::remove_all(pattern);
}

}  // namespace
