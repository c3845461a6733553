// A program of its own built against the installed package with nothing but
// `c++ package_program.cpp $(pkg-config --cflags --libs tovractl)`: a screen
// read from text, shown in pixels of its own, a value set from outside and
// one set by a drag, and a control of the program's own class in the form.
#include <tovractl/Control.h>
#include <tovractl/Screen.h>

#include <cstdio>
#include <vector>

namespace {

// A bar filled to its Level: a control of the program's own.
class Bar : public tovra::UserControl {
public:
    Bar() : UserControl({.BackColor = 0x000000, .ScaleMode = tovra::ScalePixels, .CanGetFocus = false}) {}
    float Level = 0.5f;

protected:
    void UserControl_Paint() override
    {
        Line(0, 0, ScaleWidth() * Level, ScaleHeight(), 0x00FF00, tovra::LineForm::BF);
    }
};

constexpr tovra::MemberInfo barMembers[] = {
    tovra::property<&Bar::Level, &Bar::Level>("Level", 1, tovra::VarType::Single)};
const tovra::ClassInfo barClass{.name = "Bar",
                                .progId = "Program.Bar",
                                .clsid = "{1D3A6C9E-4B2F-4E71-9A5D-0C8B7E6F5A41}",
                                .members = barMembers,
                                .paints = true,
                                .create = &tovra::make<Bar>};
const tovra::ClassInfo* const programClasses[] = {&barClass};
const tovra::LibraryInfo programLibrary{
    .name = "Program", .classes = [] { return std::span<const tovra::ClassInfo* const>(programClasses); }};

constexpr const char* FormText = R"({"format": "tovra-form", "version": 1, "width": 5055, "height": 1500,
  "parameters": [{"symbol": "gain", "minimum": 0, "maximum": 10, "default": 5, "format": "%.1f dB"}],
  "controls": [
    {"name": "Gain", "class": "TovraCtl.DSPSlider1", "left": 120, "top": 120, "width": 4815, "height": 855,
     "parameter": "gain", "properties": {"Caption": "Gain"}},
    {"name": "Bar", "class": "Program.Bar", "left": 120, "top": 1080, "width": 4815, "height": 300}]})";

}  // namespace

int main()
{
    try {
        tovra::addLibrary(programLibrary);
        tovra::Screen screen(tovra::Form::parse(FormText, "program.form"));
        std::vector<uint32_t> pixels(size_t(screen.width()) * size_t(screen.height()));
        const tovra::Frame frame{pixels.data(), screen.width(), screen.height(), screen.width()};
        const tovra::Connection heard =
            screen.valueSet.connect([&](size_t p, double) { std::printf("set %s\n", screen.readout(p).c_str()); });
        screen.present(frame, true);
        // The bar's left half is its green: the control of the program's own drew.
        const uint32_t bar = pixels[size_t(80) * size_t(screen.width()) + 40];
        std::printf("bar 0x%06X\n", unsigned(bar & 0xFFFFFF));
        screen.set("gain", 2.5);  // from outside: shown, never reported
        std::printf("outside %s\n", screen.readout(0).c_str());
        const int y = 8 + 33;
        screen.input(tovra::Input::press(1, 40, y));
        screen.input(tovra::Input::move(140, y));
        screen.input(tovra::Input::release(1, 140, y));
        screen.present(frame);
        return 0;
    } catch (const tovra::Error& e) {
        std::fprintf(stderr, "package_program: %s\n", e.what());
        return 1;
    }
}
