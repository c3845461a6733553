// A screen in a window of this program's own, through the screen API
// (<tovractl/Screen.h>): a form built in code, one labelled slider bound to a
// parameter, shown in pixels the program owns, with its mouse input handed
// in; the value is printed each time the user sets it.
//
//   embed_slider              a window (SDL2); close it or press Escape to end
//   embed_slider --headless   no window: drags the thumb once and exits
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <SDL.h>
#include <tovractl/Screen.h>

namespace {

tovra::Form sliderForm()
{
    return tovra::FormBuilder(337, 73)
        .title("TovraCtl slider")
        .parameter({.symbol = "volume", .name = "Volume", .minimum = 0, .maximum = 100, .format = "%.0f %%"})
        .add("TovraCtl.DSPSlider1", "Volume", {8, 8, 321, 57}, {{"Caption", "Volume"}})
        .bind("Volume", "volume")
        .build();
}

// The frame the program owns, kept up to date with what changed.
struct Pixels {
    std::vector<uint32_t> pixels;
    tovra::Frame frame;
    explicit Pixels(tovra::Screen& s)
        : pixels(size_t(s.width()) * size_t(s.height())), frame{pixels.data(), s.width(), s.height(), s.width()}
    {
    }
};

// A press on the slider's track, a drag to the right and a release: what a user does.
int headless(tovra::Screen& screen)
{
    Pixels p(screen);
    screen.present(p.frame, true);
    const int y = 40;  // the middle of the slider's track
    screen.input(tovra::Input::move(20, y));
    screen.input(tovra::Input::press(1, 20, y));
    for (int x = 20; x <= screen.width(); x += 40) screen.input(tovra::Input::move(x, y));
    screen.input(tovra::Input::release(1, screen.width(), y));
    screen.present(p.frame);
    return 0;
}

int windowed(tovra::Screen& screen)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "embed_slider: no window: %s\n", SDL_GetError());
        return 1;
    }
    Pixels p(screen);
    SDL_Window* window = SDL_CreateWindow(screen.title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          screen.width(), screen.height(), 0);
    bool running = window != nullptr, all = true;
    while (running) {
        if (all || screen.changed()) {
            screen.present(p.frame, all);
            all = false;
            SDL_Surface* surface = SDL_GetWindowSurface(window);
            SDL_Surface* pixels = SDL_CreateRGBSurfaceWithFormatFrom(p.pixels.data(), p.frame.width, p.frame.height, 32,
                                                                     p.frame.stride * 4, SDL_PIXELFORMAT_XRGB8888);
            SDL_BlitSurface(pixels, nullptr, surface, nullptr);
            SDL_FreeSurface(pixels);
            SDL_UpdateWindowSurface(window);
        }
        SDL_Event e;
        if (!SDL_WaitEvent(&e)) break;
        do {
            if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)) running = false;
            if (e.type == SDL_MOUSEMOTION) screen.input(tovra::Input::move(e.motion.x, e.motion.y));
            if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT)
                screen.input(tovra::Input::press(1, e.button.x, e.button.y));
            if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT)
                screen.input(tovra::Input::release(1, e.button.x, e.button.y));
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) all = true;
        } while (SDL_PollEvent(&e));
    }
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool noWindow = (argc > 1 && std::strcmp(argv[1], "--headless") == 0) || !std::getenv("DISPLAY");
    try {
        tovra::Screen screen(sliderForm());
        const tovra::Connection printed = screen.valueSet.connect([&](size_t p, double) {
            std::printf("Value %s\n", screen.readout(p).c_str());
            std::fflush(stdout);
        });
        return noWindow ? headless(screen) : windowed(screen);
    } catch (const tovra::Error& e) {
        std::fprintf(stderr, "embed_slider: %s\n", e.what());
        return 1;
    }
}
