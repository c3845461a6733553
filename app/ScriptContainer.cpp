/*
 * Runs a line-based script against a control runtime and prints what happens as text. A line is
 * cut into tokens, matched to an entry of the command table, has its arguments parsed into typed
 * values by the entry's specs, and only then acts on the runtime. Observer callbacks and message
 * boxes print through the same output while the command runs, so their lines come before the
 * command's own result line. Controls are found by dotted paths that start at an instance made by
 * the script or at a form it opened. Syntax errors mark the whole run as malformed, while errors
 * raised by the runtime are printed as ordinary results.
 */
#include "app/ScriptContainer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <istream>
#include <limits>
#include <new>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>

#include "app/ScriptSyntax.h"
#include "ctl/TovraCtl.h"
#include "form/PropertyJson.h"
#include "host/value/Color.h"
#include "host/value/Error.h"
#include "host/value/IgnoringCase.h"

namespace app {

using host::UserControl;
using host::Variant;

namespace {

// Windows up to the largest picture the platform encodes.
constexpr int64_t MaxTwips = int64_t(host::StdPicture::MaxSide) * host::TwipsPerPixel;
// A longer line is refused without being kept; a string value may be as long
// as one in a property set (MaxStringBytes).
constexpr size_t MaxLineBytes = size_t{64} << 20;
// The system colour the container's area shows under its instances.
constexpr host::OLE_COLOR ButtonFace = 0x8000000F;

// ---- Argument grammar ---------------------------------------------------------

enum class Kind {
    NewName,   // a name not yet in use
    Path,      // an instance
    TopLevel,  // an instance that is no child: NAME or FORM.NAME
    Member,    // PATH.MEMBER
    ProgId,    // a class of the library
    Twips,     // a size
    Short,     // a 16-bit whole number (button, shift, key code)
    Coord,     // a Single
    Pixel,     // a pixel coordinate
    Id,        // a member id, hex or decimal
    Millis,    // a time span
    Value,     // VALUE
    Object,    // a font or picture object, or Nothing
    Font,      // a font object
    Bag,       // a property set
    FormName,  // a form opened by `open`
    File,      // a file name, bare or as a JSON string
    Choice,    // one word of `choices`
};

// One argument of a command. Both the parser and the usage text are driven by it, so a change here
// alters what is accepted and what the error message shows.
struct ArgSpec {
    Kind kind;
    std::string_view name;
    bool optionalFromHere = false;  // this argument and the ones after it may be left out together
    std::string_view choices = {};  // for Kind::Choice: "down|move|up"
};

// One parsed argument; the fields its kind fills.
struct Arg {
    std::string text;                // NewName, Member (the member), File
    // TopLevel fills this too, after checking that the control has no container.
    UserControl* control = nullptr;  // Path
    host::Object* object = nullptr;  // Member: a control or an intrinsic label
    const host::ClassInfo* cls = nullptr;
    // For a Choice this is the position in `choices`, not the word, so handlers use it as an array
    // index.
    int64_t integer = 0;  // whole numbers, the index of a Choice
    float coord = 0;
    Variant value;  // Value, Object, Font
    host::PropertyBag bag;
};
using Args = std::vector<Arg>;

// Empty parts are kept: "a..b" gives "a", "" and "b", and an empty string gives one empty part.
// The result therefore has at least one element, which walk relies on when it takes front(). The
// parts are views into `s` and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep)
{
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t end = s.find(sep, start);
        parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// "a, b or c"
std::string alternatives(const std::vector<std::string_view>& words)
{
    // Two words give "usermode or font", three give "down, move or up", and a single word stands
    // alone because the test for the first one comes before the test for the last.
    std::string out;
    for (size_t i = 0; i < words.size(); ++i)
        out += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + std::string(words[i]);
    return out;
}

}  // namespace

// ---- The commands ---------------------------------------------------------------

struct ScriptContainer::Commands {
    // A table entry sets either `act` or `report`. The one left out is null, and execute tests
    // `report` first, so an entry with neither would call a null pointer.
    struct Command {
        std::string_view name;  // "new", or two words: "ambient font"
        std::vector<ArgSpec> args;
        void (*act)(ScriptContainer&, Args&);                      // a command whose result is "ok"
        std::string (*report)(ScriptContainer&, Args&) = nullptr;  // one that returns its result line
    };

    static const std::vector<Command>& table();
    static std::string execute(ScriptContainer& sc, std::string_view text);
    static const Command& lookup(const std::vector<Token>& tokens, size_t& used);
    static Args parseArgs(const ScriptContainer& sc, const Command& cmd, std::span<const Token> tokens);
    static Arg parseArg(const ScriptContainer& sc, const ArgSpec& spec, const Token& t);
    static std::string usage(const Command& cmd);

    // Turns walk's null into a Malformed carrying walk's explanation. It is used while arguments
    // are parsed, so a bad path stops the line before its command has run.
    static UserControl& resolve(const ScriptContainer& sc, std::string_view path)
    {
        std::string problem;
        if (UserControl* c = sc.walk(path, problem)) return *c;
        throw Malformed(problem);
    }

    // A control, or the intrinsic label a control holds under the last name.
    static host::Object& resolveObject(const ScriptContainer& sc, std::string_view path)
    {
        // A control is tried first, so it wins over a label of the same name. If the label lookup
        // fails as well, the message is still the one from the first walk, which names the part of
        // the path that was not found.
        std::string problem;
        if (UserControl* c = sc.walk(path, problem)) return *c;
        const size_t dot = path.rfind('.');
        if (dot != std::string_view::npos)
            if (UserControl* owner = sc.find(path.substr(0, dot)))
                if (host::Label* l = owner->label(path.substr(dot + 1))) return *l;
        throw Malformed(problem);
    }

    // `sizeAt` is the index of W in the command's arguments: 2 for `new`, 3 for `load`, where the
    // property set comes before it. The returned reference stays good when instances_ grows,
    // because the vector holds owning pointers and not the controls themselves.
    static UserControl& add(ScriptContainer& sc, const Args& a, size_t sizeAt)
    {
        // A size left out is passed to create as 0.
        const int w = a.size() > sizeAt ? int(a[sizeAt].integer) : 0;
        const int h = a.size() > sizeAt + 1 ? int(a[sizeAt + 1].integer) : 0;
        std::unique_ptr<UserControl> made = sc.runtime_.create(*a[1].cls, a[0].text, w, h);
        UserControl& c = *made;
        // The key is folded so that topLevel finds the name whatever its case. The map holds a
        // bare pointer; ownership goes to instances_ in the next step.
        sc.byName_.emplace(host::foldedCase(c.name()), &c);
        try {
            sc.instances_.push_back(std::move(made));
        } catch (...) {
            // If the vector cannot grow, `made` still owns the control and destroys it on the way
            // out. The map entry has to go first, or it would point at a dead control.
            sc.byName_.erase(host::foldedCase(c.name()));
            throw;
        }
        return c;
    }

    // get, put, putref and call, once the member id is known.
    static std::string access(host::Object& c, host::DISPID id, host::InvokeKind kind, const Variant& argument)
    {
        // Only a Get shows its result, as type name and literal. A `call` discards whatever invoke
        // returned and answers "ok", like the puts.
        const Variant result = host::invoke(c, id, kind, argument);
        if (kind != host::InvokeKind::Get) return "ok";
        return "value " + std::string(host::typeName(result.type())) + " " + literal(result);
    }
    // The invoke kind is fixed at compile time so that the table can hold a plain function pointer
    // for each command. The member may belong to a control or to a label, hence `object`. Only
    // `put` and `putref` have a second argument; the others pass an empty Variant.
    template <host::InvokeKind K> static std::string byName(ScriptContainer&, Args& a)
    {
        host::Object& c = *a[0].object;
        return access(c, host::idOfName(c.classInfo(), a[0].text), K, a.size() > 1 ? a[1].value : Variant());
    }
    // Here the target and the id are separate arguments, so the value sits at index 2 and not 1.
    // The target is parsed as a Path, which fills `control`, so labels cannot be reached by id.
    template <host::InvokeKind K> static std::string byId(ScriptContainer&, Args& a)
    {
        return access(*a[0].control, static_cast<host::DISPID>(a[1].integer), K, a.size() > 2 ? a[2].value : Variant());
    }

    // The surface events a host delivers only to a window that takes input: a
    // disabled one, or one inside a disabled container, hears none of them.
    static bool takesInput(const UserControl& c) { return host::Desktop::acceptsInput(c); }

    static void mouse(ScriptContainer& sc, Args& a)
    {
        // An event that is not delivered is no error: the script still gets "ok", only without
        // event lines from this call.
        if (!takesInput(*a[0].control)) return;
        using Fire = void (host::Runtime::*)(UserControl&, int16_t, int16_t, float, float);
        // The order must match the choices "down|move|up" in the table, because the parsed
        // position is the subscript: "move" is 1 and selects mouseMove.
        static constexpr Fire fire[] = {&host::Runtime::mouseDown, &host::Runtime::mouseMove, &host::Runtime::mouseUp};
        (sc.runtime_.*fire[a[1].integer])(*a[0].control, int16_t(a[2].integer), int16_t(a[3].integer), a[4].coord,
                                          a[5].coord);
    }

    // The composed image of a window. A top-level instance sits on a container
    // of the button-face colour, as a form's instances sit on the form's
    // default BackColor: a transparent surface shows that, not black.
    static host::Bitmap composed(const UserControl& c)
    {
        // A child is composed by Desktop as it is; only a window without a container needs the
        // background painted in first.
        if (c.container()) return host::Desktop::compose(c);
        host::Bitmap out(c.image().width(), c.image().height(), host::toPixel(ButtonFace));
        host::Desktop::composeInto(c, out, 0, 0, out.bounds());
        return out;
    }

    static std::string pixel(ScriptContainer&, Args& a)
    {
        // The picture is composed before the coordinates are checked, because its size is known
        // only now. The parser lets negative and large numbers through, so for a 10x10 image this
        // is where -1 and 10 are refused, as a failed call and not as a malformed line.
        const host::Bitmap image = composed(*a[0].control);
        const int64_t x = a[1].integer, y = a[2].integer;
        if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
            throw host::Error(host::err::InvalidProcedureCall,
                              "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside the " +
                                  std::to_string(image.width()) + "x" + std::to_string(image.height()) + " image");
        return "pixel " + colorText(host::fromPixel(image.pixel(int(x), int(y))));
    }

    static void png(ScriptContainer&, Args& a)
    {
        const host::Bitmap image = composed(*a[0].control);
        host::writePngFile(a[1].text, image.pixels().data(), image.width(), image.height());
    }

    // Form files fail as calls: the line is well formed, the file is not.
    template <class F> static void formFile(F&& f)
    {
        // The change of type decides how runLine reports it: a host::Error prints its number and
        // leaves malformed_ alone, while a FormError let through would not be reported as a failed
        // call.
        try {
            f();
        } catch (const form::FormError& e) {
            throw host::Error(host::err::InvalidProcedureCall, e.what());
        }
    }

    // Reading the file and building the form both happen before forms_ is touched, so a form that
    // fails to open leaves its name free for another try. Warnings are printed at once and so
    // precede the "ok".
    static void openForm(ScriptContainer& sc, Args& a)
    {
        formFile([&] {
            auto form =
                std::make_unique<form::Form>(sc.runtime_, form::readFormFile(a[1].text), a[1].text, a[0].text + ".");
            // A control that restored part of its set: the form opens, and says so.
            for (const std::string& w : form->warnings()) sc.print("warning " + oneLine(w));
            sc.forms_.push_back({a[0].text, std::move(form)});
        });
    }

    static void saveForm(ScriptContainer& sc, Args& a)
    {
        // formNamed cannot give null here, since the FormName argument was checked against the
        // open forms while parsing. The full text is built before the writer is called, so a
        // failure in save() leaves the target file untouched.
        formFile([&] { form::writeFileAtomically(a[1].text, form::formText(sc.formNamed(a[0].text)->form->save())); });
    }

    // The properties are written into a fresh bag and shown as JSON on the result line, so nothing
    // is stored between calls.
    static std::string save(ScriptContainer& sc, Args& a)
    {
        host::PropertyBag bag;
        sc.runtime_.writeProperties(*a[0].control, bag);
        return "saved " + form::bagToJson(bag);
    }
};

const std::vector<ScriptContainer::Commands::Command>& ScriptContainer::Commands::table()
{
    using K = Kind;
    using IK = host::InvokeKind;
    // Specs shared by several entries. The handlers address arguments by position, so inserting a
    // spec into an entry means renumbering the a[n] in its handler.
    static constexpr ArgSpec path{K::Path, "PATH"}, member{K::Member, "PATH.MEMBER"}, id{K::Id, "ID"},
        value{K::Value, "VALUE"};
    // Only W carries the optional flag. With both left out parsing stops at W, but a W without an
    // H fails with "missing H", because H itself is not marked.
    static constexpr ArgSpec w{K::Twips, "W"}, h{K::Twips, "H"}, optW{K::Twips, "W", true};
    // Built on the first call and kept, so the references lookup returns stay valid for the life
    // of the program.
    static const std::vector<Command> commands = {
        {"ambient usermode",
         {{K::Choice, "MODE", false, "0|1"}},
         [](ScriptContainer& sc, Args& a) {
             // The choices are listed as "0|1", so the position of the word equals the digit
             // typed.
             sc.runtime_.ambient().UserMode = a[0].integer ? host::vbTrue : host::vbFalse;
         }},
        {"ambient font",
         {{K::Font, "JSON"}},
         [](ScriptContainer& sc, Args& a) { sc.runtime_.ambient().Font = a[0].value.toFont(); }},
        {"new",
         {{K::NewName, "NAME"}, {K::ProgId, "PROGID"}, optW, h},
         [](ScriptContainer& sc, Args& a) { sc.runtime_.initProperties(add(sc, a, 2)); }},
        {"load",
         {{K::NewName, "NAME"}, {K::ProgId, "PROGID"}, {K::Bag, "JSON"}, optW, h},
         [](ScriptContainer& sc, Args& a) { sc.runtime_.readProperties(add(sc, a, 3), a[2].bag); }},
        {"show", {path}, [](ScriptContainer& sc, Args& a) { sc.runtime_.showTree(*a[0].control); }},
        {"resize",
         {path, w, h},
         [](ScriptContainer& sc, Args& a) { sc.runtime_.resize(*a[0].control, int(a[1].integer), int(a[2].integer)); }},
        {"refresh", {path}, [](ScriptContainer& sc, Args& a) { sc.runtime_.repaint(*a[0].control); }},
        {"get", {member}, nullptr, &byName<IK::Get>},
        {"put", {member, value}, nullptr, &byName<IK::Put>},
        {"putref", {member, {K::Object, "JSON"}}, nullptr, &byName<IK::PutRef>},
        {"call", {member}, nullptr, &byName<IK::Call>},
        {"getid", {path, id}, nullptr, &byId<IK::Get>},
        {"putid", {path, id, value}, nullptr, &byId<IK::Put>},
        {"callid", {path, id}, nullptr, &byId<IK::Call>},
        {"mouse",
         {path,
          {K::Choice, "ACTION", false, "down|move|up"},
          {K::Short, "BUTTON"},
          {K::Short, "SHIFT"},
          {K::Coord, "X"},
          {K::Coord, "Y"}},
         &mouse},
        {"key",
         {path, {K::Short, "CODE"}},
         [](ScriptContainer& sc, Args& a) {
             int16_t code = int16_t(a[1].integer);
             // A control that takes no input is skipped silently and the line still answers "ok";
             // click and dblclick do the same.
             if (takesInput(*a[0].control)) sc.runtime_.keyPress(*a[0].control, code);
         }},
        {"accesskey",
         {path, {K::Short, "CODE"}},
         [](ScriptContainer& sc, Args& a) {
             int16_t code = int16_t(a[1].integer);
             // Unlike `key`, this is passed on without asking takesInput.
             sc.runtime_.accessKeyPress(*a[0].control, code);
         }},
        {"click",
         {path},
         [](ScriptContainer& sc, Args& a) {
             if (takesInput(*a[0].control)) sc.runtime_.click(*a[0].control);
         }},
        {"dblclick",
         {path},
         [](ScriptContainer& sc, Args& a) {
             if (takesInput(*a[0].control)) sc.runtime_.dblClick(*a[0].control);
         }},
        {"focus", {path}, [](ScriptContainer& sc, Args& a) { sc.runtime_.setFocus(a[0].control); }},
        {"pointer",
         {path, {K::Choice, "ACTION", false, "down|move|up"}, {K::Short, "BUTTON"}, {K::Pixel, "X"}, {K::Pixel, "Y"}},
         [](ScriptContainer& sc, Args& a) {
             // Same order as the choices, which supply the subscript. Unlike `mouse`, which hands
             // Single coordinates straight to the control, this goes through the desktop with
             // whole pixels.
             static constexpr host::PointerAction actions[] = {host::PointerAction::Down, host::PointerAction::Move,
                                                               host::PointerAction::Up};
             sc.runtime_.desktop().pointer(*a[0].control, actions[a[1].integer], int16_t(a[2].integer),
                                           int(a[3].integer), int(a[4].integer));
         }},
        {"keyboard",
         {{K::TopLevel, "NAME"}, {K::Short, "CODE"}, {K::Short, "SHIFT", true}},
         [](ScriptContainer& sc, Args& a) {
             // SHIFT may be left out and then counts as not pressed. Only its lowest bit is looked
             // at: 1 and 3 mean shift, 2 does not.
             const bool shift = a.size() > 2 && (a[2].integer & 1) != 0;
             sc.runtime_.desktop().key(int16_t(a[1].integer), shift, a[0].control);
         }},
        {"wait",
         {{K::Millis, "MS"}},
         [](ScriptContainer& sc, Args& a) { sc.runtime_.desktop().advance(a[0].integer); }},
        {"save", {path}, nullptr, &save},
        {"pixel", {path, {K::Pixel, "X"}, {K::Pixel, "Y"}}, nullptr, &pixel},
        {"png", {path, {K::File, "FILE"}}, &png},
        {"open", {{K::NewName, "NAME"}, {K::File, "FORM"}}, &openForm},
        {"saveform", {{K::FormName, "NAME"}, {K::File, "FILE"}}, &saveForm},
    };
    return commands;
}

// Builds the usage line from the specs. For `new` it gives "new NAME PROGID [W H]": the bracket
// opens at the flagged argument and closes once at the very end, so an entry can have one optional
// group only.
std::string ScriptContainer::Commands::usage(const Command& cmd)
{
    std::string out(cmd.name);
    bool optional = false;
    for (const ArgSpec& spec : cmd.args) {
        optional = optional || spec.optionalFromHere;
        out += spec.optionalFromHere ? " [" : " ";
        // A choice shows its words, as in "down|move|up", since its name alone would not tell what
        // to type.
        out += spec.kind == Kind::Choice ? spec.choices : spec.name;
    }
    return optional ? out + "]" : out;
}

const ScriptContainer::Commands::Command& ScriptContainer::Commands::lookup(const std::vector<Token>& tokens,
                                                                            size_t& used)
{
    // Needs at least one token; execute refuses an empty list before calling.
    const std::string_view word = tokens[0].text;
    std::vector<std::string_view> second;  // of the two-word commands that start with `word`
    for (const Command& cmd : table()) {
        const size_t space = cmd.name.find(' ');
        if (space == std::string_view::npos) {
            if (!host::equalsIgnoringCase(cmd.name, word)) continue;
            // `used` tells the caller how many tokens the command name took, so that the arguments
            // start after it.
            used = 1;
            return cmd;
        }
        if (!host::equalsIgnoringCase(cmd.name.substr(0, space), word)) continue;
        if (tokens.size() > 1 && host::equalsIgnoringCase(cmd.name.substr(space + 1), tokens[1].text)) {
            used = 2;
            return cmd;
        }
        // The first word fitted but the second did not. It is kept for the error message, and the
        // search goes on, since a later entry may share the first word.
        second.push_back(cmd.name.substr(space + 1));
    }
    if (tokens[0].json || second.empty()) throw Malformed("unknown command " + inQuotes(word));
    // With "ambient" alone this reads "ambient: expected usermode or font"; with a wrong second
    // word, that word is quoted after it.
    throw Malformed(std::string(word) + ": expected " + alternatives(second) +
                    (tokens.size() > 1 ? ", got " + inQuotes(tokens[1].text) : ""));
}

// Tokens and specs are matched by position. The result may be shorter than cmd.args when an
// optional tail is left out, so handlers of such commands must test a.size() before reading it.
Args ScriptContainer::Commands::parseArgs(const ScriptContainer& sc, const Command& cmd, std::span<const Token> tokens)
{
    Args args;
    for (size_t i = 0; i < cmd.args.size(); ++i) {
        const ArgSpec& spec = cmd.args[i];
        if (i < tokens.size()) {
            args.push_back(parseArg(sc, spec, tokens[i]));
            continue;
        }
        // Reached when the tokens have run out. Stopping is allowed only at the flagged argument;
        // any later one missing on its own is an error.
        if (spec.optionalFromHere) break;
        throw Malformed("missing " + std::string(spec.name) + "; usage: " + usage(cmd));
    }
    // Surplus tokens are refused, and the first of them is named, so a stray word cannot be
    // ignored unnoticed.
    if (tokens.size() > cmd.args.size())
        throw Malformed("unexpected " + inQuotes(tokens[cmd.args.size()].text) +
                        " after the last argument; usage: " + usage(cmd));
    return args;
}

Arg ScriptContainer::Commands::parseArg(const ScriptContainer& sc, const ArgSpec& spec, const Token& t)
{
    const std::string name(spec.name);
    Arg arg;
    // Each case either fills the fields of its kind or throws Malformed. Nothing in the container
    // is changed here, which lets execute parse the full list before acting.
    switch (spec.kind) {
    case Kind::NewName:
        if (t.json || !form::isName(t.text))
            throw Malformed("expected a name (a letter or _, then letters, digits or _) for " + name + ", got " +
                            inQuotes(t.text));
        // Instances and forms share one set of names, compared without regard to case. A path's
        // first name could otherwise mean either an instance or a form.
        if (sc.topLevel(t.text)) throw Malformed("an instance named " + inQuotes(t.text) + " exists already");
        if (sc.formNamed(t.text)) throw Malformed("a form named " + inQuotes(t.text) + " is open already");
        arg.text = t.text;
        break;
    case Kind::FormName:
        requireWord(t, "a form name", name);
        if (!sc.formNamed(t.text)) throw Malformed("no form named " + inQuotes(t.text) + " (open one first)");
        arg.text = t.text;
        break;
    case Kind::Path:
        requireWord(t, "a path", name);
        arg.control = &resolve(sc, t.text);
        break;
    case Kind::TopLevel:
        requireWord(t, "a top-level instance", name);
        arg.control = &resolve(sc, t.text);
        // A control with a container was reached through its parent, so the path is valid but
        // names a child.
        if (arg.control->container())
            throw Malformed(inQuotes(t.text) + " is a child of " + inQuotes(arg.control->container()->path()) +
                            ", not a top-level instance");
        break;
    case Kind::Member: {
        requireWord(t, "PATH.MEMBER", name);
        // The last dot divides path and member: "f.Panel1.Caption" gives the path "f.Panel1" and
        // the member "Caption". A leading dot leaves an empty path, which walk refuses.
        const size_t dot = t.text.rfind('.');
        if (dot == std::string_view::npos || dot + 1 == t.text.size())
            throw Malformed("expected PATH.MEMBER, got " + inQuotes(t.text));
        arg.object = &resolveObject(sc, t.text.substr(0, dot));
        arg.text = t.text.substr(dot + 1);
        break;
    }
    case Kind::ProgId:
        requireWord(t, "a ProgID", name);
        arg.cls = TovraCtl::findClass(t.text);
        if (!arg.cls) throw Malformed("no class " + inQuotes(t.text) + " in the library");
        break;
    case Kind::Twips: arg.integer = wholeNumber(t, name, 0, MaxTwips, " of twips"); break;
    case Kind::Short: arg.integer = wholeNumber(t, name, -32768, 32767); break;
    case Kind::Pixel:
        // The full 32-bit range is accepted, negative numbers included, so that the later casts to
        // int lose nothing. Whether the point lies inside a picture is left to the command.
        arg.integer = wholeNumber(t, name, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
        break;
    case Kind::Millis: arg.integer = wholeNumber(t, name, 0, int64_t(1) << 53, " of milliseconds"); break;
    case Kind::Id:
        // Hex or decimal, as the 32 bits of a member id: 0xFFFFFE00 and -512 are one id.
        arg.integer = static_cast<int32_t>(static_cast<uint32_t>(
            wholeNumber(t, name, std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max())));
        break;
    case Kind::Coord: {
        // A JSON token is no number here, so a quoted "5" is refused where a bare 5 is accepted.
        const std::optional<Number> n = t.json ? std::nullopt : parseNumber(t.text);
        if (!n) throw Malformed("expected a number for " + name + ", got " + inQuotes(t.text));
        // Tested before the cast, because converting a value outside the range of float is
        // undefined in C++.
        if (host::beyondSingle(n->value))
            throw Malformed(name + " is beyond the range of a Single, got " + inQuotes(t.text));
        arg.coord = static_cast<float>(n->value);
        break;
    }
    case Kind::Value: arg.value = scriptValue(t, name); break;
    case Kind::Object: arg.value = objectValue(t, name); break;
    case Kind::Font:
        // The first character only tells an object from other JSON, giving a clear message early;
        // parseJson and fontFromJson judge the contents.
        if (!t.json || t.text.front() != '{')
            throw Malformed("expected a font object for " + name + ", got " + inQuotes(t.text));
        arg.value = Variant::Font(form::fontFromJson(parseJson(t, name), name));
        break;
    case Kind::Bag:
        if (!t.json || t.text.front() != '{')
            throw Malformed("expected a JSON object of properties for " + name + ", got " + inQuotes(t.text));
        arg.bag = form::bagFromJson(parseJson(t, name), name);
        break;
    case Kind::File:
        if (t.json && t.text.front() != '"')
            throw Malformed("expected a file name for " + name + ", got " + inQuotes(t.text));
        // A bare word is used as it stands, whereas a JSON string is decoded first, so its escapes
        // take effect. That form can decode to an empty name, which the next check catches.
        arg.text = t.json ? parseJson(t, name).get<std::string>() : std::string(t.text);
        if (arg.text.empty()) throw Malformed(name + " is empty");
        break;
    case Kind::Choice: {
        // Words are compared without regard to case, so "MOVE" gives 1 for "down|move|up". A JSON
        // token matches none and runs through to the error.
        const std::vector<std::string_view> words = split(spec.choices, '|');
        size_t i = 0;
        while (i < words.size() && (t.json || !host::equalsIgnoringCase(words[i], t.text))) ++i;
        if (i == words.size())
            throw Malformed("expected " + alternatives(words) + " for " + name + ", got " + inQuotes(t.text));
        arg.integer = int64_t(i);
        break;
    }
    }
    return arg;
}

// Carries one line from text to result. The tokens refer to the line's text, so `text` has to stay
// alive until the command is done.
std::string ScriptContainer::Commands::execute(ScriptContainer& sc, std::string_view text)
{
    const std::vector<Token> tokens = tokenize(text);
    if (tokens.empty()) throw Malformed("no command");  // runLine skips blank lines; this keeps lookup safe
    size_t used = 0;
    const Command& cmd = lookup(tokens, used);
    // Every argument is checked before the command runs, so a malformed line does nothing.
    Args args = parseArgs(sc, cmd, std::span(tokens).subspan(used));
    // This stands for commands that have only `act`. If the command throws, control leaves before
    // updateWindows, and runLine prints the error in place of a result.
    std::string result = "ok";
    if (cmd.report)
        result = cmd.report(sc, args);
    else
        cmd.act(sc, args);
    // Windows whose labels changed are repainted before the result is shown.
    sc.runtime_.updateWindows();
    return result;
}

// ---- The container ----------------------------------------------------------------

ScriptContainer::ScriptContainer()
    : observing_(runtime_.observe(*this)),
      box_(runtime_.messageBox.connect([this](UserControl&, std::string_view prompt, int style, std::string_view) {
          // No dialog waits for an answer: the prompt is printed and the call returns at once, so
          // a script cannot hang here. Writing the prompt as a JSON string escapes its line breaks
          // and keeps the notice on one line.
          print("msgbox " + form::jsonString(prompt) + " " + std::to_string(style));
          return 1;  // OK
      }))
{
}

ScriptContainer::~ScriptContainer()
{
    // The map goes first because it holds bare pointers to what instances_ owns. Controls and
    // forms are released here, in the destructor body, so that the runtime they were created from
    // still exists; members are destroyed only after the body ends. Once a line has finished, out_
    // is null, so notices sent during this teardown are not printed.
    byName_.clear();
    instances_.clear();
    forms_.clear();
}

namespace {
// The next line of `in` without its '\n', as std::getline reads it, but at
// most MaxLineBytes of it: the rest of a longer line is read and dropped, and
// `tooLong` set. False at the end of the input.
bool readLine(std::istream& in, std::string& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    // Reads from the buffer directly so that an overlong line can be counted and dropped without
    // being stored. This bypasses the stream's own state, which is why eofbit is set by hand at
    // the end.
    std::streambuf& buf = *in.rdbuf();
    bool any = false;
    for (int c = buf.sbumpc(); c != std::char_traits<char>::eof(); c = buf.sbumpc()) {
        // Tells an empty line from the end of the input: "a" without a final newline still counts
        // as a line, while nothing after the last newline does not.
        any = true;
        if (c == '\n') return true;
        // A line of exactly the limit is kept whole; the first character beyond it sets `tooLong`.
        if (line.size() < MaxLineBytes)
            line += static_cast<char>(c);
        else
            tooLong = true;
    }
    in.setstate(std::ios::eofbit);
    return any;
}
}  // namespace

int ScriptContainer::run(std::istream& in, std::ostream& out)
{
    std::string line;
    bool tooLong = false;
    for (bool first = true; readLine(in, line, tooLong); first = false) {
        // Only the very first line can carry the mark. Left in place, it would become part of the
        // first word and make the command unknown.
        if (first && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);  // a UTF-8 byte order mark
        if (!tooLong) {
            runLine(line, out);
            continue;
        }
        // Refused unrun, as a malformed line is.
        ++lineNumber_;
        // runLine is not called for such a line, so its bookkeeping is repeated here: the number
        // is counted, the run is marked, and the output is flushed.
        malformed_ = true;
        out << "error 5 line " << lineNumber_ << ": the line is longer than the limit of " << (MaxLineBytes >> 20)
            << " MiB\n";
        out.flush();
    }
    return status();
}

void ScriptContainer::runLine(std::string_view line, std::ostream& out)
{
    // Counted before blank lines and comments are skipped, so the number in an error matches the
    // line's place in the input.
    ++lineNumber_;
    const std::string_view text = trim(line);
    if (text.empty() || text.front() == '#') return;
    // print writes to this stream, and so do the observer callbacks the command sets off. It is
    // set only while a line runs.
    out_ = &out;
    const auto malformed = [&](std::string_view what) {
        malformed_ = true;
        print("error 5 line " + std::to_string(lineNumber_) + ": " + oneLine(std::string(what)));
    };
    try {
        // execute returns before its result is printed, so the notices of the command and of the
        // final window update come first.
        print(Commands::execute(*this, text));
    } catch (const Malformed& e) {
        // The catch blocks run from specific to general. std::exception must stay last, as it
        // would also take bad_alloc and turn "error 7" into an unexpected failure.
        malformed(e.what());
    } catch (const form::PropertyJsonError& e) {
        malformed(e.what());
    } catch (const host::Error& e) {
        // A call the runtime refuses is a normal outcome that a script may want to see, so
        // malformed_ stays as it was.
        print("error " + std::to_string(e.number()) + " " + oneLine(e.what()));
    } catch (const std::bad_alloc&) {
        // What the line asked for is not to be had: the line fails, the
        // memory it held is free again, and the run ends with status 1.
        malformed_ = true;
        print("error 7 Out of memory: line " + std::to_string(lineNumber_) + " asked for more memory than there is");
    } catch (const std::exception& e) {
        malformed(std::string("unexpected failure: ") + e.what());
    }
    // Flushed after every command, so a program driving the script through a pipe can read the
    // answer before it sends the next line.
    out.flush();
    out_ = nullptr;
}

void ScriptContainer::print(std::string_view line)
{
    // Notices that arrive while no line is running have nowhere to go and are dropped.
    if (out_) *out_ << line << '\n';
}

// ---- Paths ---------------------------------------------------------------------

UserControl* ScriptContainer::find(std::string_view path) const
{
    // The explanation is needed by walk but is thrown away here; callers of find only want to know
    // whether the control exists.
    std::string problem;
    return walk(path, problem);
}

UserControl* ScriptContainer::topLevel(std::string_view name) const
{
    // Instances made by the script come first. Their names hold no dot, so a dotted name misses
    // here and goes on to the forms.
    if (const auto it = byName_.find(host::foldedCase(name)); it != byName_.end()) return it->second;
    // A form's instances: "f.Panel1".
    if (const size_t dot = name.find('.'); dot != std::string_view::npos)
        if (const OpenForm* f = formNamed(name.substr(0, dot))) return f->form->find(name.substr(dot + 1));
    return nullptr;
}

const ScriptContainer::OpenForm* ScriptContainer::formNamed(std::string_view name) const
{
    // Returns a pointer into the vector, so it must not be kept across a line that opens another
    // form.
    for (const OpenForm& f : forms_)
        if (host::equalsIgnoringCase(f.name, name)) return &f;
    return nullptr;
}

UserControl* ScriptContainer::child(UserControl& parent, std::string_view name) { return parent.child(name); }

UserControl* ScriptContainer::walk(std::string_view path, std::string& problem) const
{
    // Resolves a dotted path, and on failure returns null with the reason in `problem`. Names are
    // checked for emptiness first, so "a..b" is reported as such and not as a missing child.
    const std::vector<std::string_view> names = split(path, '.');
    for (std::string_view name : names)
        if (name.empty()) {
            problem = "the path " + inQuotes(path) + " has an empty name";
            return nullptr;
        }
    // Only the first name is looked up here, without a dot, so an instance inside a form cannot be
    // found until the next step.
    UserControl* c = topLevel(names.front());
    size_t used = 1;
    if (!c && names.size() > 1 && formNamed(names[0])) {
        // A form's instance goes by two names, the form's and its own.
        c = topLevel(path.substr(0, names[0].size() + 1 + names[1].size()));
        used = 2;
        if (!c) problem = "the form " + inQuotes(names[0]) + " has no control named " + inQuotes(names[1]);
    } else if (!c) {
        // The name of an open form alone ends here too, because a form is not itself a control.
        problem = "no instance named " + inQuotes(names.front());
    }
    // Goes down one child for each remaining name. A missing child sets `c` to null, which ends
    // the loop and is also what gets returned; the message names the last control that was found.
    for (size_t i = used; c && i < names.size(); ++i) {
        UserControl* next = child(*c, names[i]);
        if (!next) problem = inQuotes(c->path()) + " has no child named " + inQuotes(names[i]);
        c = next;
    }
    return c;
}

// ---- What the controls do ------------------------------------------------------

void ScriptContainer::propertyChanged(UserControl& c, std::string_view name)
{
    // Called by the runtime in the middle of a command, so a `put` can show one or more of these
    // lines ahead of its "ok".
    print("changed " + c.path() + " " + std::string(name));
}

void ScriptContainer::eventRaised(UserControl& c, const host::EventInfo& e)
{
    // Only the event's name is shown; its arguments are not printed.
    print("event " + c.path() + " " + std::string(e.name));
}

// These three show the order in which the runtime paints and moves the mouse capture, each with
// the control's full path.
void ScriptContainer::painted(UserControl& c) { print("paint " + c.path()); }
void ScriptContainer::captureSet(UserControl& c) { print("capture " + c.path()); }
void ScriptContainer::captureReleased(UserControl& c) { print("release " + c.path()); }

}  // namespace app
