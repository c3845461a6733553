#include "app/Subcommands.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "app/Form.h"
#include "app/ScriptContainer.h"
#include "app/Window.h"
#include "ctl/TovraCtl.h"
#include "host/Error.h"
#include "host/Runtime.h"
#if TOVRA_HAVE_LV2
#include "lv2/Bundle.h"
#endif

namespace app {

namespace {

constexpr int MaxTwips = host::StdPicture::MaxSide * host::TwipsPerPixel;

int twipsArgument(const std::string& text, std::string_view name)
{
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < 1 || v > MaxTwips)
        throw UsageError(std::string(name) + " must be a whole number of twips from 1 to " + std::to_string(MaxTwips) +
                         ", got \"" + text + "\"");
    return v;
}

const ProgramCommand commands[] = {
    {"script", "[FILE]", "runs container commands from FILE, or from standard input", &scriptCommand},
    {"render", "(FORM | PROGID) -o FILE.png [--size W H]",
     "draws a form, or a new instance (W and H in twips), into a PNG file", &renderCommand},
    {"show", "[FORM | PROGID] [--save] [-o FILE.png]",
     "runs a form (default: one TovraCtl.TovraPanel) in a window until Escape, Ctrl+W or a close; --save "
     "writes the form back then; with no display, draws it into FILE.png (FORM.png or tovra-show.png)",
     &showCommand},
    {"describe", "[PROGID] [--json] | --bitmap ID -o FILE.bmp | --colors",
     "prints the library catalogue, writes a toolbox bitmap as a .bmp file, or prints the system colours",
     &describeCommand},
#if TOVRA_HAVE_LV2
    {"lv2", "bundle PLUGIN_URI [--form FORM] -o DIR",
     "writes an LV2 bundle that gives an installed plugin a TovraCtl UI: FORM, or a form made from its ports",
     &lv2ui::lv2Command},
#endif
    {"register", "", "registers the library linked into this program", &registerCommand},
    {"unregister", "", "removes the library's registration", &unregisterCommand},
};

const ProgramCommand* findCommand(std::string_view name)
{
    for (const ProgramCommand& c : commands)
        if (c.name == name) return &c;
    return nullptr;
}

bool isHelp(std::string_view a) { return a == "--help" || a == "-h"; }

}  // namespace

std::span<const ProgramCommand> programCommands() { return commands; }

void printUsage(std::ostream& out)
{
    out << "usage: tovra COMMAND [ARGUMENTS]\n\ncommands:\n";
    for (const ProgramCommand& c : commands) {
        const std::string line = "  tovra " + std::string(c.name) + " " + std::string(c.arguments);
        out << line << std::string(line.size() < 48 ? 48 - line.size() : 1, ' ') << c.summary << "\n";
    }
    out << "  tovra --help                                  shows this text\n";
}

int runProgram(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err)
{
    if (args.empty()) {
        printUsage(err);
        return 2;
    }
    if (isHelp(args[0]) || args[0] == "help") {
        printUsage(out);
        return 0;
    }
    const ProgramCommand* cmd = findCommand(args[0]);
    if (!cmd) {
        err << "tovra: unknown command \"" << args[0] << "\" (tovra --help lists the commands)\n";
        return 2;
    }
    const std::span<const std::string> rest = args.subspan(1);
    const std::string usage = "usage: tovra " + std::string(cmd->name) + " " + std::string(cmd->arguments) + "\n";
    if (rest.size() == 1 && isHelp(rest[0])) {
        out << usage << "  " << cmd->summary << "\n";
        return 0;
    }
    try {
        return cmd->run(rest, in, out, err);
    } catch (const UsageError& e) {
        err << "tovra " << cmd->name << ": " << e.what() << "\n" << usage;
        return 2;
    }
}

int scriptCommand(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream&)
{
    if (args.size() > 1) throw UsageError("one script file at most, got \"" + args[1] + "\" too");
    ScriptContainer container;
    if (args.empty() || args[0] == "-") return container.run(in, out);
    std::ifstream file(args[0], std::ios::binary);
    if (!file) throw UsageError("cannot open \"" + args[0] + "\": " + std::strerror(errno));
    return container.run(file, out);
}

RenderedSize renderNew(const host::ClassInfo& cls, const std::string& file, int widthTwips, int heightTwips)
{
    host::Runtime runtime;
    const std::unique_ptr<host::UserControl> c = runtime.create(cls, std::string(cls.name), widthTwips, heightTwips);
    runtime.initProperties(*c);
    runtime.resize(*c, static_cast<int>(c->Width()), static_cast<int>(c->Height()));
    runtime.showFirstTime(*c);
    const host::Bitmap image = host::Desktop::compose(*c);
    host::writePngFile(file, image.pixels().data(), image.width(), image.height());
    return {image.width(), image.height()};
}

int renderCommand(std::span<const std::string> args, std::istream&, std::ostream& out, std::ostream& err)
{
    std::string progId, file;
    int width = 0, height = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o") {
            if (i + 1 == args.size()) throw UsageError("-o needs a file name");
            file = args[++i];
        } else if (a == "--size") {
            if (i + 2 >= args.size()) throw UsageError("--size needs a width and a height");
            width = twipsArgument(args[++i], "W");
            height = twipsArgument(args[++i], "H");
        } else if (a.starts_with("-")) {
            throw UsageError("unknown option \"" + a + "\"");
        } else if (progId.empty()) {
            progId = a;
        } else {
            throw UsageError("one PROGID only, got \"" + a + "\" too");
        }
    }
    if (progId.empty()) throw UsageError("which form or class? give a FORM file or a PROGID such as TovraCtl.Slider1");
    if (file.empty()) throw UsageError("-o FILE.png is required");
    if (isFormArgument(progId)) {
        if (width || height) throw UsageError("--size is for a PROGID; a form has its own size");
        try {
            host::Runtime runtime;
            Form form(runtime, readFormFile(progId), progId);
            const RenderedSize size = renderShown(form, file);
            out << "wrote " << file << " (" << size.width << "\u00D7" << size.height << " pixels)\n";
            return 0;
        } catch (const FormError& e) {
            err << "tovra render: " << e.what() << "\n";
            return 1;
        } catch (const host::Error& e) {
            err << "tovra render: error " << e.number() << " " << e.what() << "\n";
            return 1;
        }
    }
    const host::ClassInfo* cls = TovraCtl::findClass(progId);
    if (!cls) throw UsageError("no class \"" + progId + "\" in the library");
    try {
        const RenderedSize size = renderNew(*cls, file, width, height);
        out << "wrote " << file << " (" << size.width << "\u00D7" << size.height << " pixels)\n";
        return 0;
    } catch (const host::Error& e) {
        err << "tovra render: error " << e.number() << " " << e.what() << "\n";
        return 1;
    }
}

RenderedSize renderShown(Form& form, const std::string& file)
{
    form.show();
    const host::Bitmap image = form.compose();
    host::writePngFile(file, image.pixels().data(), image.width(), image.height());
    return {image.width(), image.height()};
}

int showCommand(std::span<const std::string> args, std::istream&, std::ostream& out, std::ostream& err)
{
    std::string target, png;
    bool save = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--save") {
            save = true;
        } else if (a == "-o") {
            if (i + 1 == args.size()) throw UsageError("-o needs a file name");
            png = args[++i];
        } else if (a.starts_with("-")) {
            throw UsageError("unknown option \"" + a + "\"");
        } else if (target.empty()) {
            target = a;
        } else {
            throw UsageError("one FORM or PROGID only, got \"" + a + "\" too");
        }
    }
    if (target.empty()) target = "TovraCtl.TovraPanel";
    const bool isForm = isFormArgument(target);
    const host::ClassInfo* cls = isForm ? nullptr : TovraCtl::findClass(target);
    if (!isForm && !cls) throw UsageError("no form file or class \"" + target + "\"");
    if (save && !isForm) {
        err << "tovra show: " << target << " is a class, not a form file: there is no file to save to, so --save is "
            << "ignored\n";
        save = false;
    }
    try {
        host::Runtime runtime;
        const std::unique_ptr<Form> form = isForm ? std::make_unique<Form>(runtime, readFormFile(target), target)
                                                  : std::make_unique<Form>(runtime, *cls);
        const std::string title = form->title().empty() ? "TovraCtl" : form->title();
        std::string noDisplay;
        if (runWindow(*form, title, noDisplay, err)) {
            if (save) {
                writeFileAtomically(target, formText(form->save()));
                out << "saved " << target << "\n";
            }
            return 0;
        }
        // No window: the form as it looks right after being shown.
        if (png.empty() && isForm) {
            png = std::filesystem::path(target).replace_extension(".png").string();
            if (png == target) png += ".png";
        }
        if (png.empty()) png = "tovra-show.png";
        const RenderedSize size = renderShown(*form, png);
        out << "no display (" << noDisplay << "): wrote " << png << " (" << size.width << "\u00D7" << size.height
            << " pixels)\n";
        return 0;
    } catch (const FormError& e) {
        err << "tovra show: " << e.what() << "\n";
        return 1;
    } catch (const host::Error& e) {
        err << "tovra show: error " << e.number() << " " << e.what() << "\n";
        return 1;
    }
}

}  // namespace app
