// One TovraCtl slider in a window of this program's own, its value printed as
// it changes. The program is the container: it makes the instance, feeds the
// desktop its mouse input and shows the composed image.
//
//   embed_slider              a window (SDL2); close it or press Escape to end
//   embed_slider --headless   no window: drags the thumb once and exits
#include <cstdio>
#include <cstring>
#include <memory>

#include <SDL.h>

#include "ctl/TovraCtl.h"
#include "host/runtime/Runtime.h"

namespace {

using host::PointerAction;

// Prints the slider's value whenever it raises UpdateValue.
void printValues(host::UserControl& slider)
{
    slider.connect(TovraCtl::Slider1Ids::UpdateValue, [&slider] {
        const host::Variant v = host::invoke(slider, TovraCtl::Slider1Ids::Value, host::InvokeKind::Get);
        std::printf("Value %s\n", v.toString().c_str());
        std::fflush(stdout);
    });
}

// A press on the thumb, a drag to the right and a release: what a user does.
int headless(host::Runtime& runtime, host::UserControl& slider)
{
    const int y = slider.image().height() / 2;
    runtime.desktop().pointer(slider, PointerAction::Move, 0, 4, y);
    runtime.desktop().pointer(slider, PointerAction::Down, 1, 4, y);
    for (int x = 4; x <= slider.image().width(); x += 40)
        runtime.desktop().pointer(slider, PointerAction::Move, 1, x, y);
    runtime.desktop().pointer(slider, PointerAction::Up, 1, slider.image().width(), y);
    return 0;
}

int windowed(host::Runtime& runtime, host::UserControl& slider)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "embed_slider: no window: %s\n", SDL_GetError());
        return 1;
    }
    const host::Bitmap& image = slider.image();
    SDL_Window* window = SDL_CreateWindow("TovraCtl slider", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          image.width(), image.height(), 0);
    bool running = window != nullptr;
    while (running) {
        runtime.updateWindows();
        const host::Bitmap composed = host::Desktop::compose(slider);
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        SDL_Surface* pixels =
            SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(composed.pixels().data()), composed.width(),
                                               composed.height(), 32, composed.width() * 4, SDL_PIXELFORMAT_XRGB8888);
        SDL_BlitSurface(pixels, nullptr, surface, nullptr);
        SDL_FreeSurface(pixels);
        SDL_UpdateWindowSurface(window);

        SDL_Event e;
        if (!SDL_WaitEvent(&e)) break;
        do {
            if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)) running = false;
            if (e.type == SDL_MOUSEMOTION)
                runtime.desktop().pointer(slider, PointerAction::Move, e.motion.state & SDL_BUTTON_LMASK ? 1 : 0,
                                          e.motion.x, e.motion.y);
            if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT)
                runtime.desktop().pointer(slider, PointerAction::Down, 1, e.button.x, e.button.y);
            if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT)
                runtime.desktop().pointer(slider, PointerAction::Up, 1, e.button.x, e.button.y);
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
    host::Runtime runtime;
    const std::unique_ptr<host::UserControl> slider =
        runtime.createNew(*TovraCtl::findClass("TovraCtl.Slider1"), "Slider1", 4800, 450);
    runtime.showFirstTime(*slider);
    printValues(*slider);
    return noWindow ? headless(runtime, *slider) : windowed(runtime, *slider);
}
