// `tovra describe`, `tovra register` and `tovra unregister`: the library as a
// container sees it, and its registration.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "a11y/Tree.h"
#include "app/Subcommands.h"
#include "ctl/TovraCtl.h"
#include "ctl/TovraCtlServer.h"
#include "form/Form.h"
#include "form/Libraries.h"
#include "form/Screen.h"
#include "host/com/ClassFactory.h"
#include "host/com/Registry.h"
#include "host/runtime/Runtime.h"
#include "host/value/AtomicFile.h"
#include "host/value/Color.h"
#include "host/value/Error.h"

namespace app {

namespace {

using Json = nlohmann::ordered_json;

// Pads with zeros to eight digits: 5 gives "0x00000005". The ten characters and their closing NUL
// fit the 16-byte buffer.
std::string hex8(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// `digits` is the least number of digits, not a limit: 9 at three digits gives "0x009", while a
// value needing more keeps them all. A width above 13 would not fit the buffer, and snprintf would
// cut the text short.
std::string hex(uint32_t v, int digits)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

// "_Slider1", "__Slider1": the names of a class's interfaces.
std::string interfaceName(std::string_view underscores, std::string_view cls)
{
    std::string name(underscores);
    name += cls;
    return name;
}

// Type names as the interfaces declare them.
std::string_view declaredType(host::VarType t)
{
    // Just the types whose declared spelling is set here have a case; the rest fall through to the
    // host's own name. Both the text and the JSON description take their type names from this one
    // place.
    switch (t) {
    case host::VarType::Empty: return "none";
    case host::VarType::Color: return "OLE_COLOR";
    case host::VarType::Font: return "StdFont";
    case host::VarType::Picture: return "StdPicture";
    default: return host::typeName(t);
    }
}

// Rows of cells printed in columns as wide as their widest cell; the last
// cell of a row is not padded.
void printTable(std::ostream& out, std::string_view indent, const std::vector<std::vector<std::string>>& rows)
{
    // Two passes are needed, since the padding of the first row may depend on a wider cell in the
    // last. Rows may differ in length: a short row leaves the later columns' widths as they are.
    // No rows at all print nothing.
    std::vector<size_t> width;
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) {
            // Cells are visited from the left, so `width` is at most one column short here and a
            // single push_back is enough.
            if (width.size() <= i) width.push_back(0);
            width[i] = std::max(width[i], row[i].size());
        }
    for (const auto& row : rows) {
        // The indent is part of the line that is trimmed below, so an empty last cell, such as a
        // member without help, leaves no trailing blanks from the padding before it.
        std::string line(indent);
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Two blanks separate the widest cell from the next column. In the library table the
            // widest label is "library id" with 10 characters, so "kind" gets 10 - 4 + 2 = 8
            // blanks.
            if (i + 1 < row.size()) line += std::string(width[i] - row[i].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << "\n";
    }
}

// Prints the library once, then a block for each class in `classes`, which holds either the whole
// library or the one class asked for. Each table gets its own call to printTable, so columns line
// up within a table and not across classes.
void describeText(std::ostream& out, const host::LibraryInfo& lib, std::span<const host::ClassInfo* const> classes)
{
    out << lib.name << ": " << lib.description << "\n";
    printTable(out, "  ",
               {
                   {"library id", std::string(lib.libid)},
                   {"version", host::versionText(lib)},
                   {"locale", hex(lib.lcid, 3)},
                   {"kind", lib.controlLibrary ? "control library" : "library"},
                   {"threading", std::string(lib.threadingModel)},
               });
    for (const host::ClassInfo* c : classes) {
        out << "\n" << c->progId << "\n";
        printTable(out, "  ",
                   {
                       {"class id", std::string(c->clsid)},
                       {"interface", std::string(c->iid), interfaceName("_", c->name)},
                       {"event interface", std::string(c->eventIid), interfaceName("__", c->name)},
                       {"toolbox bitmap", std::to_string(c->toolboxBitmap)},
                       {"misc status", hex8(c->miscStatus)},
                   });
        // With no members the heading itself says ": none", and the table printed from the empty
        // rows adds no line. The events below work the same way.
        out << "  members" << (c->members.empty() ? ": none" : "") << "\n";
        std::vector<std::vector<std::string>> rows;
        // The cast shows a negative id by its bit pattern, so -1 prints as 0xFFFFFFFF. The JSON
        // form passes the id on as the number it is.
        for (const host::MemberInfo& m : c->members)
            rows.push_back({std::string(m.name), std::string(host::kindName(m.kind)), std::string(declaredType(m.type)),
                            hex8(static_cast<uint32_t>(m.id)), std::string(m.help)});
        printTable(out, "    ", rows);
        out << "  events" << (c->events.empty() ? ": none" : "") << "\n";
        rows.clear();
        for (const host::EventInfo& e : c->events)
            rows.push_back({std::string(e.name), std::to_string(e.id), std::string(e.help)});
        printTable(out, "    ", rows);
    }
}

// Builds the same description as describeText, but as data: ids and flags stay numbers instead of
// hex text. Json is the ordered variant, so the order in which keys are added here is the order in
// which they are written.
Json describeJson(const host::LibraryInfo& lib, std::span<const host::ClassInfo* const> classes)
{
    Json doc;
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
    // an array. An element of another shape added here would turn the whole list into an array.
    doc["library"] = {
        {"name", lib.name},
        {"description", lib.description},
        {"libid", lib.libid},
        {"version", host::versionText(lib)},
        {"lcid", lib.lcid},
        {"kind", lib.controlLibrary ? "control" : "library"},
        {"threading", lib.threadingModel},
    };
    // `list` refers into `doc`, and ordered_json keeps an object's entries in a vector. Adding
    // another key to `doc` while `list` is in use could move the entries and leave the reference
    // dangling, so "classes" comes last.
    Json& list = doc["classes"] = Json::array();
    for (const host::ClassInfo* c : classes) {
        // Starting from explicit arrays makes a class without members or events give [] where a
        // default Json would give null.
        Json members = Json::array(), events = Json::array();
        for (const host::MemberInfo& m : c->members)
            members.push_back({{"name", m.name},
                               {"kind", host::kindName(m.kind)},
                               {"type", declaredType(m.type)},
                               {"id", m.id},
                               {"help", m.help}});
        for (const host::EventInfo& e : c->events) events.push_back({{"name", e.name}, {"id", e.id}, {"help", e.help}});
        list.push_back({
            {"name", c->name},
            {"progId", c->progId},
            {"clsid", c->clsid},
            {"interface", {{"name", interfaceName("_", c->name)}, {"iid", c->iid}}},
            {"eventInterface", {{"name", interfaceName("__", c->name)}, {"iid", c->eventIid}}},
            {"toolboxBitmap", c->toolboxBitmap},
            {"miscStatus", c->miscStatus},
            {"members", std::move(members)},
            {"events", std::move(events)},
        });
    }
    return doc;
}

// Lists the system colours by their position in the host's table. A colour's OLE_COLOR value is
// its index with the top bit set: index 15 gives 0x8000000F, written in JSON as the number
// 2147483663.
void describeColors(std::ostream& out, bool json)
{
    const auto colors = host::systemColors();
    if (json) {
        Json list = Json::array();
        for (size_t i = 0; i < colors.size(); ++i)
            list.push_back(
                {{"index", i}, {"value", 0x80000000u | i}, {"color", colors[i].color}, {"name", colors[i].name}});
        out << list.dump(2) << "\n";
        return;
    }
    // The headings are an ordinary first row, so they count towards the column widths.
    std::vector<std::vector<std::string>> rows{{"index", "OLE_COLOR", "colour", "name"}};
    for (size_t i = 0; i < colors.size(); ++i)
        rows.push_back({std::to_string(i), hex8(0x80000000u | uint32_t(i)), hex(colors[i].color, 6), colors[i].name});
    printTable(out, "", rows);
}

// Writes the toolbox bitmap with the given id to `file`. A bad id is a usage error and is thrown,
// while a failed write is reported on `err` and gives 1.
int writeBitmap(const std::string& idText, const std::string& file, std::ostream& out, std::ostream& err)
{
    const host::LibraryInfo& lib = TovraCtl::library();
    int id = 0;
    const auto r = std::from_chars(idText.data(), idText.data() + idText.size(), id);
    // The number must take up the whole text. For "12x" the parse succeeds but stops at the x, so
    // the span stays empty and the text is refused just as an unknown id is.
    const std::span<const uint8_t> dib = r.ec == std::errc() && r.ptr == idText.data() + idText.size()
                                             ? lib.toolboxBitmap(id)
                                             : std::span<const uint8_t>{};
    if (dib.empty()) {
        std::string ids;
        for (const host::ClassInfo* c : lib.classes())
            ids += (ids.empty() ? "" : ", ") + std::to_string(c->toolboxBitmap);
        throw UsageError("no toolbox bitmap \"" + idText + "\"; the library has " + ids);
    }
    const std::vector<uint8_t> bytes = host::bitmapFile(dib);
    // replaceFile answers with the reason for a failure, and an empty reason means the file was
    // written.
    if (const std::string why =
            host::replaceFile(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        !why.empty()) {
        err << "tovra describe: cannot write \"" << host::printablePath(file) << "\": " << why << "\n";
        return 1;
    }
    out << "wrote " << file << " (toolbox bitmap " << id << ", " << bytes.size() << " bytes)\n";
    return 0;
}

// `describe --accessibility`: the tree a screen reader finds on the bus when
// `tovra show` runs the form and its window has the keyboard, as text
// (a11y/Tree.h).
int describeAccessibility(const std::string& target, int scale, std::ostream& out, std::ostream& err)
{
    // The form test comes first, so an argument that counts as a form file is not looked up as a
    // class. A null `cls` is an error just for the other arguments.
    const bool isForm = form::isFormArgument(target);
    const host::ClassInfo* cls = isForm ? nullptr : form::findClass(target);
    if (!isForm && !cls) throw UsageError("no form file or class \"" + target + "\"");
    try {
        // The screen is made inside the try because reading the form and creating its controls can
        // both fail at run time; such failures give 1, not a usage error.
        const std::unique_ptr<form::Screen> screen =
            isForm ? std::make_unique<form::Screen>(form::readFormFile(target), target)
                   : std::make_unique<form::Screen>(*cls);
        // The tree is built from the live screen, so showing it and giving it the keyboard must
        // come before buildTree, which is also handed the active control.
        screen->show();
        screen->keyboardFocus(true);
        out << a11y::treeText(a11y::buildTree(screen->form(), screen->title(), std::nullopt, scale, screen->active()));
        return 0;
    } catch (const form::FormError& e) {
        err << "tovra describe: " << e.what() << "\n";
        return 1;
    } catch (const host::Error& e) {
        err << "tovra describe: " << programMessage(e) << "\n";
        return 1;
    }
}

}  // namespace

// Reads all arguments first, then refuses combinations that do not go together, and then produces
// one output: an accessibility tree, a bitmap file, the colours or the class description. Bad
// command lines leave as UsageError before any output is written.
int describeCommand(std::span<const std::string> args, std::istream&, std::ostream& out, std::ostream& err)
{
    std::string progId, bitmap, file;
    bool json = false, colors = false;
    bool accessibility = false;
    // 0 stands for "not given": the accessibility branch turns it into 1, and elsewhere any other
    // value is refused.
    int scale = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the option and moves `i` onto it, so the loop's own step goes
        // past both. The value is taken as it stands, even when it starts with "-". An option that
        // is last on the line has no value and throws.
        const auto value = [&](std::string_view what) -> const std::string& {
            if (i + 1 == args.size()) throw UsageError(a + " needs " + std::string(what));
            return args[++i];
        };
        if (a == "--json")
            json = true;
        else if (a == "--colors")
            colors = true;
        else if (a == "--accessibility")
            accessibility = true;
        else if (a == "--scale")
            scale = scaleArgument(value("a number from 1 to " + std::to_string(MaxScale)));
        else if (a == "--bitmap")
            bitmap = value("a bitmap id");
        else if (a == "-o")
            file = value("a file name");
        else if (a.starts_with("-"))
            throw UsageError("unknown option \"" + a + "\"");
        else if (progId.empty())
            progId = a;
        else
            throw UsageError("one PROGID only, got \"" + a + "\" too");
    }
    // Counts the subjects given: "--colors" with "--bitmap 3" makes 0 + 1 + 1 = 2 and is refused.
    // A count of 0 is allowed and describes the whole library.
    if (int(!progId.empty()) + int(!bitmap.empty()) + int(colors) > 1)
        throw UsageError("give one of PROGID, --bitmap and --colors");
    // Handled ahead of the library lookup below, because here `progId` may name a form file, which
    // that lookup would not find.
    if (accessibility) {  // the accessibility tree of a form
        if (progId.empty() || json || colors || !bitmap.empty() || !file.empty())
            throw UsageError("--accessibility takes one FORM or PROGID and nothing else");
        return describeAccessibility(progId, std::max(scale, 1), out, err);
    }
    if (scale) throw UsageError("--scale goes with --accessibility");
    if (!bitmap.empty()) {
        if (file.empty()) throw UsageError("--bitmap needs -o FILE.bmp");
        return writeBitmap(bitmap, file, out, err);
    }
    // The bitmap branch has returned by now, so a file name still set has nothing to be used for.
    if (!file.empty()) throw UsageError("-o goes with --bitmap");
    if (colors) {
        describeColors(out, json);
        return 0;
    }

    const host::LibraryInfo& lib = TovraCtl::library();
    std::span<const host::ClassInfo* const> classes = lib.classes();
    // Declared outside the `if` because `classes` may become a span over this very variable, which
    // must live until the description is printed.
    const host::ClassInfo* one = nullptr;
    if (!progId.empty()) {
        one = TovraCtl::findClass(progId);
        if (!one) throw UsageError("no class \"" + progId + "\" in the library");
        classes = {&one, 1};
    }
    if (json)
        out << describeJson(lib, classes).dump(2) << "\n";
    else
        describeText(out, lib, classes);
    return 0;
}

// The library file a container loads: libTovraCtl.so installed beside the
// program (PREFIX/LIBDIR), or the build tree's (beside the program); empty
// when there is none.
std::string libraryFile()
{
    // The error code keeps a missing /proc link or an unreadable folder from throwing; the caller
    // sees an empty path instead.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    // For a program at /usr/bin/tovra and a library folder "lib", this tries
    // /usr/lib/libTovraCtl.so and then /usr/bin/libTovraCtl.so. The installed place wins when both
    // exist.
    for (const std::filesystem::path& p : {self.parent_path().parent_path() / TOVRA_INSTALL_LIBDIR / "libTovraCtl.so",
                                           self.parent_path() / "libTovraCtl.so"})
        if (std::filesystem::is_regular_file(p, ec)) return std::filesystem::weakly_canonical(p, ec).string();
    return {};
}

int registerCommand(std::span<const std::string> args, std::istream&, std::ostream& out, std::ostream& err)
{
    if (!args.empty()) throw UsageError("no arguments, got \"" + args[0] + "\"");
    const host::LibraryInfo& lib = TovraCtl::library();
    // The registry names the library file containers load, not this program.
    const std::string file = libraryFile();
    // Checked before the registry is touched, so a missing library file leaves any earlier
    // registration as it was.
    if (file.empty()) {
        err << "tovra register: no libTovraCtl.so beside the program (in " << TOVRA_INSTALL_LIBDIR
            << "/ of its prefix, or in its own folder) to register\n";
        return 1;
    }
    // bad_alloc derives from std::exception, so its handler must stand first to let it pass
    // through; other failures become a message and 1.
    try {
        host::registerLibrary(lib, host::registryPath(), file);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        err << "tovra register: " << programMessage(e.what()) << "\n";
        return 1;
    }
    out << "registered " << lib.name << " " << host::versionText(lib) << " " << lib.libid << "\n";
    printTable(out, "  ", {{"registry", host::registryPath().string()}, {"library file", file}});
    out << "  classes\n";
    std::vector<std::vector<std::string>> rows;
    for (const host::ClassInfo* c : lib.classes()) rows.push_back({std::string(c->progId), std::string(c->clsid)});
    printTable(out, "    ", rows);
    return 0;
}

int unregisterCommand(std::span<const std::string> args, std::istream&, std::ostream& out, std::ostream& err)
{
    if (!args.empty()) throw UsageError("no arguments, got \"" + args[0] + "\"");
    const host::LibraryInfo& lib = TovraCtl::library();
    // Finding nothing to remove is not a failure: the answer just picks the wording below, and the
    // exit status is 0 either way.
    bool removed = false;
    try {
        // What DllUnregisterServer does, with the answer whether there was anything to remove.
        removed = host::unregisterLibrary(lib, host::registryPath());
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        err << "tovra unregister: " << programMessage(e.what()) << "\n";
        return 1;
    }
    out << (removed ? "unregistered " : "nothing to unregister: the registry holds nothing of ") << lib.name << " "
        << lib.libid << "\n";
    printTable(out, "  ", {{"registry", host::registryPath().string()}});
    return 0;
}

}  // namespace app
