#include "app/Subcommands.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/DesignCommand.h"
#include "app/ScriptContainer.h"
#include "app/Window.h"
#include "ctl/TovraCtl.h"
#include "form/Form.h"
#include "host/runtime/Runtime.h"
#include "host/value/Error.h"
#if TOVRA_HAVE_LV2
#include "app/Lv2Command.h"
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

// "-o -" is standard output.
std::string outputFile(const std::string& arg) { return arg == "-" ? "/dev/stdout" : arg; }

// The note about a picture written to standard output goes to stderr, so that
// only the PNG goes down the pipe.
std::ostream& noteStream(const std::string& file, std::ostream& out, std::ostream& err)
{
    struct stat a = {}, b = {};
    const bool same = ::stat(outputFile(file).c_str(), &a) == 0 && ::fstat(STDOUT_FILENO, &b) == 0 &&
                      a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return same ? err : out;
}

// --scale N: every pixel an N × N block.
int scaleArgument(const std::string& text)
{
    if (text.size() != 1 || text[0] < '1' || text[0] > '0' + MaxScale)
        throw UsageError("--scale must be a whole number from 1 to " + std::to_string(MaxScale) + ", got \"" + text +
                         "\"");
    return text[0] - '0';
}

// The picture with every pixel an n × n block, as the window shows it at scale n.
host::Bitmap scaled(host::Bitmap image, int n)
{
    if (n == 1) return image;
    if (image.width() * n > host::StdPicture::MaxSide || image.height() * n > host::StdPicture::MaxSide)
        throw host::Error(host::err::InvalidProcedureCall,
                          "at scale " + std::to_string(n) + " the picture would be " +
                              std::to_string(image.width() * n) + "\u00D7" + std::to_string(image.height() * n) +
                              " pixels, more than " + std::to_string(host::StdPicture::MaxSide) + " a side");
    host::Bitmap out(image.width() * n, image.height() * n);
    host::enlarge(host::PixelView::of(image), image.bounds(), n, host::PixelView::of(out));
    return out;
}

void writePicture(const host::Bitmap& image, const std::string& file, int n, RenderedSize& size)
{
    const host::Bitmap picture = scaled(image, n);
    host::writePngFile(file, picture.pixels().data(), picture.width(), picture.height());
    size = {picture.width(), picture.height()};
}

const ProgramCommand commands[] = {
    {"script", "[FILE]", "runs container commands from FILE, or from standard input", &scriptCommand},
    {"render", "(FORM | PROGID) -o FILE.png [--size W H] [--scale N]",
     "draws a form, or a new instance (W and H in twips), into a PNG file; --scale 2 to 4 makes every pixel an "
     "N\u00D7N block",
     &renderCommand},
    {"show", "[FORM | PROGID] [--save] [--scale N] [-o FILE.png]",
     "runs a form (default: one TovraCtl.TovraPanel) in a window until Escape, Ctrl+W or a close; --save "
     "writes the form back then; --scale N (1 to 4) shows every pixel as an N\u00D7N block (default: the "
     "desktop's GDK_SCALE or Xft.dpi); with no display, draws it into FILE.png (FORM.png or tovra-show.png in "
     "the current directory)",
     &showCommand},
    {"describe", "[PROGID] [--json] | --bitmap ID -o FILE.bmp | --colors | --accessibility (FORM | PROGID)",
     "prints the library catalogue, writes a toolbox bitmap as a .bmp file, prints the system colours, or "
     "prints the accessibility tree a screen reader finds when the form is shown",
     &describeCommand},
    {"design", "[FORM]", "designs FORM (default Form1.form) in the form designer's window", &designCommand},
#if TOVRA_HAVE_LV2
    {"lv2", "bundle PLUGIN_URI [--form FORM] -o DIR",
     "writes an LV2 bundle that gives an installed plugin a TovraCtl UI: FORM, or a form made from its ports",
     &lv2Command},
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

// A form that opened with controls that restored only part of their sets.
void printWarnings(const form::Form& form, std::string_view command, std::ostream& err)
{
    for (const std::string& w : form.warnings()) err << "tovra " << command << ": warning " << w << "\n";
}

}  // namespace

std::span<const ProgramCommand> programCommands() { return commands; }

void printUsage(std::ostream& out)
{
    // One command a line: its name, then its summary in one column, wrapped at
    // 80 characters. `tovra help COMMAND` gives a command's arguments.
    std::vector<std::pair<std::string, std::string_view>> lines;
    for (const ProgramCommand& c : commands) lines.emplace_back("tovra " + std::string(c.name), c.summary);
    lines.emplace_back("tovra help COMMAND", "shows a command's arguments and what it does");
    lines.emplace_back("tovra --help", "shows this text");
    lines.emplace_back("tovra --version", "shows the program's version");
    size_t column = 0;
    for (const auto& [line, summary] : lines) column = std::max(column, line.size() + 4);
    out << "usage: tovra COMMAND [ARGUMENTS]\n\ncommands:\n";
    for (const auto& [line, summary] : lines) {
        out << "  " << line << std::string(column - 2 - line.size(), ' ');
        size_t used = column;
        for (size_t at = 0; at < summary.size();) {
            const size_t end = std::min(summary.find(' ', at), summary.size());
            const std::string_view word = summary.substr(at, end - at);
            if (used > column && used + 1 + word.size() > 80) {
                out << "\n" << std::string(column, ' ');
                used = column;
            }
            out << (used > column ? " " : "") << word;
            used += (used > column ? 1 : 0) + word.size();
            at = end + 1;
        }
        out << "\n";
    }
}

namespace {

// `tovra CMD --help` and `tovra help CMD`.
void printCommandHelp(const ProgramCommand& cmd, std::ostream& out)
{
    out << "usage: tovra " << cmd.name << (cmd.arguments.empty() ? "" : " ") << cmd.arguments << "\n  " << cmd.summary
        << "\n";
}

}  // namespace

int runProgram(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err)
{
    if (args.empty()) {
        printUsage(err);
        return 2;
    }
    if (args[0] == "--version") {
        out << "tovra " << TOVRA_VERSION << "\n";
        return 0;
    }
    if (args[0] == "help" && args.size() >= 2) {
        const ProgramCommand* cmd = findCommand(args[1]);
        if (!cmd || args.size() > 2) {
            err << "tovra help: " << (cmd ? "one command at a time" : "no command \"" + args[1] + "\"")
                << " (tovra --help lists the commands)\n";
            return 2;
        }
        printCommandHelp(*cmd, out);
        return 0;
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
        printCommandHelp(*cmd, out);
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

RenderedSize renderNew(const host::ClassInfo& cls, const std::string& file, int widthTwips, int heightTwips, int scale)
{
    host::Runtime runtime;
    const std::unique_ptr<host::UserControl> c = runtime.createNew(cls, std::string(cls.name), widthTwips, heightTwips);
    runtime.resize(*c, static_cast<int>(c->Width()), static_cast<int>(c->Height()));
    runtime.showFirstTime(*c);
    RenderedSize size{};
    writePicture(host::Desktop::compose(*c), file, scale, size);
    return size;
}

int renderCommand(std::span<const std::string> args, std::istream&, std::ostream& out, std::ostream& err)
{
    std::string progId, file;
    int width = 0, height = 0, scale = 1;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o") {
            if (i + 1 == args.size()) throw UsageError("-o needs a file name");
            file = args[++i];
        } else if (a == "--scale") {
            if (i + 1 == args.size()) throw UsageError("--scale needs a number from 1 to " + std::to_string(MaxScale));
            scale = scaleArgument(args[++i]);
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
    if (form::isFormArgument(progId)) {
        if (width || height) throw UsageError("--size is for a PROGID; a form has its own size");
        try {
            host::Runtime runtime;
            form::Form form(runtime, form::readFormFile(progId), progId);
            printWarnings(form, "render", err);
            std::ostream& note = noteStream(file, out, err);
            const RenderedSize size = renderShown(form, outputFile(file), scale);
            note << "wrote " << file << " (" << size.width << "\u00D7" << size.height << " pixels)\n";
            return 0;
        } catch (const form::FormError& e) {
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
        std::ostream& note = noteStream(file, out, err);
        const RenderedSize size = renderNew(*cls, outputFile(file), width, height, scale);
        note << "wrote " << file << " (" << size.width << "\u00D7" << size.height << " pixels)\n";
        return 0;
    } catch (const host::Error& e) {
        err << "tovra render: error " << e.number() << " " << e.what() << "\n";
        return 1;
    }
}

RenderedSize renderShown(form::Form& form, const std::string& file, int scale)
{
    form.show();
    RenderedSize size{};
    writePicture(form.compose(), file, scale, size);
    return size;
}

int showCommand(std::span<const std::string> args, std::istream&, std::ostream& out, std::ostream& err)
{
    std::string target, png;
    bool save = false;
    WindowOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--save") {
            save = true;
        } else if (a == "--scale") {
            if (i + 1 == args.size()) throw UsageError("--scale needs a number from 1 to " + std::to_string(MaxScale));
            options.scale = scaleArgument(args[++i]);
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
    const bool isForm = form::isFormArgument(target);
    const host::ClassInfo* cls = isForm ? nullptr : TovraCtl::findClass(target);
    if (!isForm && !cls) throw UsageError("no form file or class \"" + target + "\"");
    if (save && !isForm) {
        err << "tovra show: " << target << " is a class, not a form file: there is no file to save to, so --save is "
            << "ignored\n";
        save = false;
    }
    try {
        const std::unique_ptr<form::Screen> screen =
            isForm ? std::make_unique<form::Screen>(form::readFormFile(target), target)
                   : std::make_unique<form::Screen>(*cls);
        form::Form* form = &screen->form();
        printWarnings(*form, "show", err);
        std::string noDisplay;
        if (runWindow(*screen, options, noDisplay, err)) {
            if (save) {
                form::writeFileAtomically(target, form::formText(form->save()));
                out << "saved " << target << "\n";
            }
            return 0;
        }
        // No window: the form as it looks right after being shown, in the
        // current directory (FORM.png by the form's own name) unless -o says.
        if (png.empty() && isForm) {
            png = std::filesystem::path(target).filename().replace_extension(".png").string();
            if (png == std::filesystem::path(target).filename().string()) png += ".png";
        }
        if (png.empty()) png = "tovra-show.png";
        std::ostream& note = noteStream(png, out, err);
        const RenderedSize size = renderShown(*form, outputFile(png), options.scale ? options.scale : 1);
        note << "no display (" << noDisplay << "): wrote " << png << " (" << size.width << "\u00D7" << size.height
             << " pixels)\n";
        return 0;
    } catch (const form::FormError& e) {
        err << "tovra show: " << e.what() << "\n";
        return 1;
    } catch (const host::Error& e) {
        err << "tovra show: error " << e.number() << " " << e.what() << "\n";
        return 1;
    }
}

}  // namespace app
