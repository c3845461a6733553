// The form being designed: its controls on a runtime in design mode
// (Ambient.UserMode False), the selection, every operation of the designer,
// and the undo and redo of each of them.
//
// A control placed from the toolbox is made with Initialize and
// InitProperties; a control of an opened form, and a control that undo,
// redo or paste brings back, with Initialize and ReadProperties from its
// stored set. Controls get no input here: the designer never routes the
// pointer or keys to them.
//
// Places and sizes are twips, as form files hold them. Each operation is one
// undo step; a drag (move or resize) is one step from its start to its end.
// A step keeps what it changed: a move a control's place, a property's put
// the stored keys that differ, a deleted control its whole set. The steps
// kept to undo and redo hold at most MaxUndoBytes (64 MiB) of what they
// keep; past it the oldest steps are dropped (the last step made is always
// kept) and undoNotice() says so. The form's image is recomposed only where
// something changed.
//
// The form's parameters and the controls' bindings to them are edited here
// too; each change is checked as the form reader checks the file, so that
// a form the designer saves always opens again.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "form/Damage.h"
#include "form/FormFile.h"
#include "host/runtime/Runtime.h"

namespace design {

using Id = uint32_t;  // a control's identity while the designer runs; 0 is none

// A change the designer refuses (a name taken or malformed, a size out of
// range); the message says what was wrong. Errors of the controls themselves
// arrive as host::Error with the control's number and message.
class DesignError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The form's own settings.
struct Header {
    std::string title;
    int width = 7200, height = 4800;  // twips
    host::OLE_COLOR backColor = 0x8000000F;
    host::FontRef font;  // the container's font for the form's controls
};

// How several controls are lined up (Format, Align), spaced (Distribute)
// and sized alike (Make same size).
enum class Align { Lefts, Centres, Rights, Tops, Middles, Bottoms };
enum class Axis { Across, Down };
enum class Sides { Width, Height, Both };

// A snap line shown while a drag holds an edge or centre of the moved
// controls on one of another control's (or of the form's): vertical at x =
// `at` from `from` to `to`, or horizontal at y = `at`; twips.
struct Guide {
    bool vertical;
    int at, from, to;
    bool operator==(const Guide&) const = default;
};

// The eight handles of a selected control, as the edges they move.
enum Edge : int { EdgeLeft = 1, EdgeTop = 2, EdgeRight = 4, EdgeBottom = 8 };
constexpr int Handles[8] = {EdgeLeft | EdgeTop,     EdgeTop,    EdgeRight | EdgeTop,   EdgeRight,
                            EdgeRight | EdgeBottom, EdgeBottom, EdgeLeft | EdgeBottom, EdgeLeft};

class Document {
public:
    static constexpr int GridTwips = 120;    // 8 pixels
    static constexpr int MinSideTwips = 15;  // one pixel
    static constexpr int GuideTwips = 60;    // an edge this near another's (4 pixels) snaps to it

    struct Item {
        Id id;
        std::unique_ptr<host::UserControl> control;  // its name is the control's name in the form
        int left, top;                               // twips
        std::string parameter = {};                  // the symbol it is bound to, or empty
        std::string action = {};                     // "reset", "page N" for a page button, or empty
        int page = 0;                                // the page it stands on, or 0: every page
        int width() const { return int(control->Width()); }
        int height() const { return int(control->Height()); }
        const std::string& name() const { return control->name(); }
    };

    // An empty form of the default size, untitled.
    Document();
    // The controls of a form file, each restored from its set. Throws
    // form::FormError naming `file` and the control when one refuses its set,
    // or when the form is past the surface bound that show and render keep.
    Document(const form::FormDescription& form, std::string_view file);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    host::Runtime& runtime() { return runtime_; }
    const Header& header() const { return header_; }
    const std::vector<Item>& items() const { return items_; }  // back to front: creation and Tab order
    const Item* item(Id id) const;
    const Item* item(std::string_view name) const;  // without regard to case
    int indexOf(Id id) const;                       // -1 when absent

    // The form as its file holds it, and the bytes of that file.
    form::FormDescription description() const;
    std::string text() const;

    // ---- Selection (not an undo step) -----------------------------------------------
    const std::vector<Id>& selection() const { return selection_; }
    bool selected(Id id) const;
    // A press on a control: it alone is selected, unless it already is one
    // of several (so that a drag moves them all; a release without a move
    // then selects it alone: release); with Shift it is added to or taken
    // out of the selection.
    void click(Id id, bool shift);
    // The button let go over control `id` where it was pressed, without
    // Shift: of several selected, it alone stays selected.
    void release(Id id);
    // The rubber band: the controls that the rectangle (twips, corners in any
    // order) touches; with Shift they are added to the selection.
    void selectRect(int x0, int y0, int x1, int y1, bool shift);
    void select(std::vector<Id> ids);
    void selectAll();
    // The topmost control at a point of the form (twips), or 0.
    Id hit(int x, int y) const;

    // ---- The grid ---------------------------------------------------------------------
    bool snapping() const { return snap_; }
    void setSnapping(bool on) { snap_ = on; }
    int snapped(int twips) const;
    // The grid's dots drawn on the form's background in image(), beneath the
    // controls (off by default: the image is then the form as it runs).
    bool gridShown() const { return grid_; }
    void setGridShown(bool on);

    // ---- Frames ---------------------------------------------------------------------
    // `ids` and every control a Group1 frame among them carries (those that
    // form::framesOf puts inside it, at any depth), back to front. A frame
    // carries them when it is moved, aligned, copied, deleted or brought to
    // the front or sent to the back; the form file stays flat.
    std::vector<Id> withContents(const std::vector<Id>& ids) const;

    // ---- Operations, each one undo step -------------------------------------------------
    // A new instance of a class with its top left at (left, top), snapped,
    // and kept on the form (at its left or top edge when it is larger than
    // the form); a size of 0 gives the class's design size, on the grid
    // while snapping. It alone is selected.
    Id place(const host::ClassInfo& cls, int left, int top, int width = 0, int height = 0);

    // A move of the selection (and what its frames carry) by the pointer:
    // begin, any number of drags by the distance from where it began, end.
    // An edge or centre of what moves that comes within GuideTwips of one
    // of another control's, or of the form's, snaps to it (guides() shows
    // where); else the top left of the control the drag began on snaps to
    // the grid. The others keep their distance.
    void beginMove(Id grabbed);
    void dragMove(int dx, int dy);
    void endMove();
    // The snap lines of the drag's last step; empty when no drag holds one.
    const std::vector<Guide>& guides() const { return guides_; }
    // The arrow keys: the selection moves by (dx, dy) twips.
    void nudge(int dx, int dy);

    // A resize of one control by a handle (its Edge bits): begin, drags by
    // the distance from where it began, end. The moved edges snap.
    void beginResize(Id id, int edges);
    void dragResize(int dx, int dy);
    void endResize();
    bool dragging() const { return drag_.has_value(); }
    // A new place and size for one control (the property browser's fields).
    void setBounds(Id id, int left, int top, int width, int height);

    // Deletes, copies and duplicates take what the selected frames carry too.
    void deleteSelection();
    // The clipboard holds the selected controls as their stored sets.
    void copy();
    bool canPaste() const { return !clipboard_.empty(); }
    // The clipboard's controls, placed one grid step further on each time,
    // renamed where their names are taken, and selected.
    void paste();
    void duplicate();  // copy and paste without touching the clipboard

    // The selection lined up, two or more: lefts on the leftmost left,
    // rights on the rightmost right, centres on the centre of all of them
    // (and tops, bottoms and middles the same way down).
    void align(Align how);
    // Three or more spaced evenly: the outermost stay, the gaps between
    // them all become equal.
    void distribute(Axis axis);
    // Two or more given the width, height or both of the first selected.
    void makeSameSize(Sides sides);

    // The selection to the front (drawn last, last in the Tab order) or the back.
    void bringToFront();
    void sendToBack();
    // One control to another place in the order (0 is the back).
    void moveInOrder(Id id, int index);

    // A new name: a letter or _, then letters, digits or _, not used by
    // another control (without regard to case). Throws DesignError.
    void rename(Id id, const std::string& name);

    // A property by name through dispatch (a put, or a putref for an object
    // property). A value the control refuses throws the control's
    // host::Error, and the control is as it was before the call. A number
    // it takes but could not work with is refused with DesignError all the
    // same: one that is not finite (NaN, an infinity), a Gran not above 0,
    // or a Min, Max or Gran that puts the range's ends more steps of the
    // grid from 0 than a slider's snap can count.
    void setProperty(Id id, std::string_view member, const host::Variant& value);
    // The same property of several controls, one step: each takes it, or
    // none changes and the refusal names the control that refused.
    void setProperty(const std::vector<Id>& ids, std::string_view member, const host::Variant& value);
    // The members a designer can set (Members.h: settable) that every
    // selected control has, with one type, in the first one's order.
    std::vector<const host::MemberInfo*> commonMembers() const;
    // A picture from a PNG or BMP file; an unreadable file throws host::Error
    // 380 naming the file, and nothing changes.
    void setPicture(Id id, std::string_view member, const std::string& path);
    host::Variant property(Id id, std::string_view member) const;

    void setTitle(const std::string& title);
    // Twips, MinSideTwips to form::MaxFormTwips, with the form's area and its
    // controls' surfaces within the runtime's bound, as show and render
    // keep it; DesignError otherwise.
    void setSize(int width, int height);
    void setBackColor(host::OLE_COLOR color);
    void setFont(const host::StdFont& font);

    // ---- Parameters and bindings, each one undo step ---------------------------------
    // Each refuses what the form reader would refuse (a symbol taken or
    // malformed, a default outside the range, a bad format, a binding its
    // control's class cannot have) with DesignError naming the place and
    // the fault, and nothing changes.
    const std::vector<form::FormParameter>& parameters() const { return parameters_; }
    int parameterIndex(std::string_view symbol) const;  // -1 when absent
    // A symbol no parameter has: `base`, else base1, base2...
    std::string freeSymbol(std::string_view base = "parameter") const;
    // A new parameter after the others; its index.
    size_t addParameter(const form::FormParameter& p);
    // Parameter `index` as `p`; the controls bound to it follow a new symbol.
    void setParameter(size_t index, const form::FormParameter& p);
    // Parameter `index` removed; the controls bound to it are unbound in the same step.
    void removeParameter(size_t index);
    // A control bound to the parameter of that symbol (which takes off its
    // action), or unbound (empty).
    void bind(Id id, const std::string& symbol);
    // A push Button1's action: "reset" (every parameter to its default; it
    // is then bound to no parameter) or none (empty).
    void setAction(Id id, const std::string& action);

    // ---- Undo ---------------------------------------------------------------------------
    static constexpr size_t MaxUndoBytes = size_t{64} << 20;
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    std::string undoName() const;
    std::string redoName() const;
    void undo();
    void redo();
    // Names the form as it stands: equal states are equal forms (compare
    // with the state at the last save for unsaved changes).
    uint64_t state() const { return state_; }
    // What the steps kept hold (names, places, stored values: a string its
    // bytes, a picture four bytes a pixel), and their bound.
    size_t undoBytes() const { return undoBytes_; }
    size_t undoLimit() const { return undoLimit_; }
    void setUndoLimit(size_t bytes) { undoLimit_ = bytes; }
    // A line for the user when steps were dropped since the last call
    // ("the oldest 3 steps can no longer be undone ..."), else empty.
    std::string takeUndoNotice() { return std::exchange(undoNotice_, {}); }

    // ---- Bound controls as they will run ------------------------------------------------
    // The symbol of the parameter whose binding sets that member of the
    // control (its range, grid, value or read-out), or empty: the member is
    // the control's own.
    std::string boundBy(Id id, host::DISPID member) const;
    // A member's value as the control will run: a bound control's range,
    // grid, value and read-out are its parameter's, at its default; any
    // other member is the control's own.
    host::Variant shownProperty(Id id, std::string_view member) const;

    // ---- The image --------------------------------------------------------------------
    // The form's image (BackColor, then each control's composed image, back to
    // front), brought up to date where something changed since the last call;
    // `changed`, when given, gets those rectangles (pixels). A bound control
    // is drawn as it will run (boundBy).
    const host::Bitmap& image(std::vector<host::Rect>* changed = nullptr);
    // The pixel rectangle of a control on the image.
    host::Rect pixelRect(const Item& item) const;
    // The pixels the last image() call drew again (empty: none changed).
    host::Rect changed() const { return changed_.empty() ? host::Rect{} : changed_.front(); }

private:
    struct Change {
        Id id;
        std::optional<form::FormControl> before, after;  // nullopt: the control is absent
        // Committed with the control on both sides, each set keeps only the
        // keys whose values differ (`keys`, present on one side or both);
        // the rest is the control's set as it stands when the step is
        // undone or redone.
        bool partial = false;
        std::vector<std::string> keys = {};
    };
    struct Step {
        std::string name;
        std::vector<Change> changes;
        bool geometryOnly = false;  // the changes are of place and size alone
        std::optional<std::vector<Id>> orderBefore, orderAfter;
        std::optional<Header> headerBefore, headerAfter;
        std::optional<std::vector<form::FormParameter>> parametersBefore, parametersAfter;
        std::vector<Id> selectionBefore, selectionAfter;
        uint64_t stateBefore = 0, stateAfter = 0;
        size_t bytes = 0;  // what it keeps, as undoBytes() counts it
    };
    struct Drag {
        bool resize;
        int edges;
        Id grabbed;
        std::vector<std::pair<Id, host::Rect>> start;  // twips: left, top, right, bottom
        std::vector<host::Rect> others;                // what stays, for the snap lines
    };

    Item* find(Id id);
    form::FormControl stored(const Item& item) const;
    std::optional<form::FormControl> snapshot(Id id) const;
    Item make(Id id, const form::FormControl& c);
    void showNew(host::UserControl& c);
    void setGeometry(Item& item, int left, int top, int width, int height);
    std::string freeName(std::string_view wanted, std::string_view base) const;
    std::vector<Id> order() const;
    void reorder(const std::vector<Id>& ids);
    void setHeader(const Header& h);
    void paste(const std::vector<form::FormControl>& controls, int offset);
    // One step of new places and sizes (twips: left, top, right, bottom);
    // what a frame among them carries moves with it.
    void arrange(std::string name, const std::vector<std::pair<Id, host::Rect>>& targets);
    std::vector<const Item*> selectedItems() const;  // back to front
    std::vector<int> holders() const;                // form::framesOf of the controls as they stand
    // A property put on one control within a step being recorded; throws
    // what refuses it, leaving the rollback to the caller.
    void put(Item& item, std::string_view member, const host::Variant& value);
    void dragMoveBy(int dx, int dy, bool guides);
    struct Binding {
        Id id;
        std::string parameter, action;
    };
    // One step of new parameters (when given) and bindings, checked whole first.
    void changeBindings(std::string name, const std::vector<form::FormParameter>* parameters,
                        const std::vector<Binding>& bindings);
    // The form's header, `parameters` and the controls that are bound (with
    // `bindings` applied): what the reader's checks of bindings read.
    form::FormDescription boundForm(const std::vector<form::FormParameter>& parameters,
                                    const std::vector<Binding>& bindings) const;
    // Throws DesignError with the reader's message when the form would not open.
    static void check(const form::FormDescription& form);

    // Recording a step: begin, touch what will change, change it, commit.
    void begin(std::string name, bool geometryOnly = false);
    void touch(Id id);
    void touchOrder();
    void touchHeader();
    void touchParameters();
    void commit();
    void rollback();
    void apply(const Step& step, bool forward);
    // The steps kept within the bound, oldest dropped.
    void keepWithinBound();

    // The form's image composes again through the screen core's damage
    // (form/Damage.h): what the controls draw, and the places the designer
    // moves them from and to, which it adds itself.
    void damage(const host::Rect& pixels) { damage_.add(pixels); }
    void damage(const Item& item) { damage(pixelRect(item)); }
    void damageAll() { damage_.addAll(); }
    // Where a control lies on the form's image, pixels.
    bool located(const host::UserControl& control, int& x, int& y) const;

    host::Runtime runtime_;
    form::Damage damage_{runtime_, [this](const host::UserControl& c, int& x, int& y) { return located(c, x, y); }};
    Header header_;
    std::vector<form::FormParameter> parameters_;
    std::vector<Item> items_;
    std::vector<Id> selection_;
    Id nextId_ = 1;
    bool snap_ = true;

    std::optional<Step> pending_;
    std::deque<Step> undo_, redo_;
    uint64_t state_ = 0, nextState_ = 1;
    size_t undoBytes_ = 0, undoLimit_ = MaxUndoBytes;
    std::string undoNotice_;

    std::optional<Drag> drag_;
    std::vector<Guide> guides_;
    std::vector<form::FormControl> clipboard_;
    int pastes_ = 0;

    host::Bitmap image_;
    std::vector<host::Rect> changed_;  // taken from the damage
    bool grid_ = false;

    // Bound controls as they will run: a second instance of each, made from
    // its stored set and given its parameter's range, grid and default by
    // the one mapping, made again when the set or the parameter changes.
    struct Shown {
        std::string made;  // the control and parameter it was made from, as form text
        std::unique_ptr<host::UserControl> control;
    };
    const host::UserControl& shown(const Item& item) const;
    mutable std::map<Id, Shown> shown_;
};

// Parameter `after`, one field of `before` edited, with the fields the edit
// would leave at odds moved so that it can stand, whatever order the fields
// are edited in: a minimum at or above the maximum takes the maximum along
// (by the range's old span), a maximum at or below the minimum the minimum,
// a default (or value) outside the range the range's nearer end; a default
// or value that was not edited itself comes into the new range (onto its
// nearer end for a toggled parameter). What else is at odds is left for
// the reader's checks to refuse.
form::FormParameter keptConsistent(const form::FormParameter& before, form::FormParameter after);

// A form's file name for the designer's title: the last part of the path.
std::string displayName(const std::string& path);

}  // namespace design
