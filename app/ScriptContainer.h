// The scriptable container of `tovra script`: it owns a runtime, holds named
// top-level instances and runs one command a line, printing what it observes
// the controls do (changed, event, paint, capture, release, msgbox) as it
// happens, then one result line (ok, value, saved, pixel or error).
//
// A call that fails prints `error N MESSAGE` and the script goes on. A line
// that cannot be run as written (unknown command or instance, a missing, extra
// or bad argument) prints `error 5 line L: WHAT` and makes the exit status 1.
// A line may be 64 MiB long and a string value 16 MiB (form::MaxStringBytes);
// a longer line is refused unread, and a longer string as a bad argument.
//
// Forms: `open NAME FORM` makes every control of a form file as `load` does
// (Initialize, ReadProperties, then Resize to its size, no Show), each a
// top-level instance named NAME.CONTROL (`open f examples/panel.form` gives
// `f.Panel1`, and `f.Panel1.Group11` below it); the form's font becomes the
// container's font; a control whose own restore code fails on a value of the
// right type keeps what it restored, and a `warning FILE: controls[N]
// ("NAME"): key "KEY": error N TEXT` line says so before the result.
// `saveform NAME FILE` writes the form back to FILE with
// each instance's WriteProperties, replacing the file atomically. A form file
// that cannot be read or written fails the line with error 5.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "form/Form.h"
#include "host/runtime/Runtime.h"

namespace app {

class ScriptContainer : public host::Observer {
public:
    ScriptContainer();
    ~ScriptContainer() override;
    ScriptContainer(const ScriptContainer&) = delete;
    ScriptContainer& operator=(const ScriptContainer&) = delete;

    // Runs every line of `in`; returns the exit status (1 if a line was malformed).
    int run(std::istream& in, std::ostream& out);
    // Runs one line, the next of the script: its traces and result go to `out`.
    void runLine(std::string_view line, std::ostream& out);
    int status() const { return malformed_ ? 1 : 0; }

    host::Runtime& runtime() { return runtime_; }
    // The control at a PATH ("s", later "p.Child.Child"), or null.
    host::UserControl* find(std::string_view path) const;

    // What the controls do, printed as it happens.
    void propertyChanged(host::UserControl& c, std::string_view name) override;
    void eventRaised(host::UserControl& c, const host::EventInfo& e) override;
    void painted(host::UserControl& c) override;
    void captureSet(host::UserControl& c) override;
    void captureReleased(host::UserControl& c) override;

private:
    struct Commands;  // the command table and its handlers
    struct OpenForm {
        std::string name;
        std::unique_ptr<form::Form> form;
    };

    // The control at PATH, or null with `problem` naming the part not found.
    host::UserControl* walk(std::string_view path, std::string& problem) const;
    host::UserControl* topLevel(std::string_view name) const;
    const OpenForm* formNamed(std::string_view name) const;
    // The constituent child of `parent` with that name, or null.
    static host::UserControl* child(host::UserControl& parent, std::string_view name);
    void print(std::string_view line);

    host::Runtime runtime_;                                       // declared first: it outlives the instances
    host::Connection observing_, box_;                            // this container hears the runtime
    std::vector<std::unique_ptr<host::UserControl>> instances_;   // in creation order
    std::unordered_map<std::string, host::UserControl*> byName_;  // instances_ by case-folded name
    std::vector<OpenForm> forms_;                                 // in the order opened
    std::ostream* out_ = nullptr;
    long lineNumber_ = 0;
    bool malformed_ = false;
};

}  // namespace app
