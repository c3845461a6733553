#include "design/Designer.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <utility>

#include "design/Members.h"
#include "design/PropertyBrowser.h"
#include "host/com/Library.h"
#include "host/gfx/Picture.h"
#include "host/value/Error.h"

extern char** environ;

namespace design {

namespace {

namespace fs = std::filesystem;
using namespace layout;

constexpr int Twips = host::TwipsPerPixel;
constexpr float HandleSize = 6;

// A picture as a texture of the renderer.
SDL_Texture* textureOf(SDL_Renderer* r, const uint32_t* pixels, int w, int h)
{
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (t) SDL_UpdateTexture(t, nullptr, pixels, w * 4);
    return t;
}

// The form as it is now, run by `tovra show` in a process of its own: a
// fresh runtime in run mode, and nothing there reaches the design.
class RunWindows {
public:
    ~RunWindows()
    {
        for (auto& [pid, dir] : running_) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    }

    // Empty, or what went wrong.
    std::string start(const std::string& program, const std::string& text)
    {
        char pattern[] = "/tmp/tovra-run-XXXXXX";
        if (!::mkdtemp(pattern)) return "cannot make a folder for the form to run";
        const std::string dir = pattern;
        const std::string file = dir + "/run.form";
        try {
            form::writeFileAtomically(file, text);
        } catch (const form::FormError& e) {
            fs::remove_all(dir);
            return e.what();
        }
        std::string show = "show";
        char* argv[] = {const_cast<char*>(program.c_str()), show.data(), const_cast<char*>(file.c_str()), nullptr};
        pid_t pid = 0;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
            fs::remove_all(dir);
            return "cannot start " + program;
        }
        running_[pid] = dir;
        return {};
    }

    // Clears up after the windows that have closed.
    void reap()
    {
        for (auto it = running_.begin(); it != running_.end();) {
            if (::waitpid(it->first, nullptr, WNOHANG) == it->first) {
                std::error_code ec;
                fs::remove_all(it->second, ec);
                it = running_.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    std::map<pid_t, std::string> running_;
};

class Designer {
public:
    Designer(Session& session, const std::string& program, SDL_Window* window, SDL_Renderer* renderer)
        : session_(session), program_(program), window_(window), renderer_(renderer)
    {
        // Every library's classes, TovraCtl's first.
        for (const ToolboxClass& tool : toolboxClasses()) {
            Tool t{tool.cls, nullptr};
            try {
                if (tool.library->toolboxBitmap) {
                    const std::vector<uint8_t> bmp =
                        host::bitmapFile(tool.library->toolboxBitmap(tool.cls->toolboxBitmap));
                    const host::PictureRef p = host::decodePicture(bmp, "toolbox bitmap");
                    t.bitmap = textureOf(renderer_, p->pixels().data(), p->width(), p->height());
                }
            } catch (const host::Error&) {
                // A class without its bitmap is listed by name alone.
            }
            tools_.push_back(t);
        }
        if (!session_.openError().empty()) openError_ = session_.openError();
        offerRecovery_ = session_.recoveryOffered();
    }

    ~Designer()
    {
        for (const Tool& t : tools_)
            if (t.bitmap) SDL_DestroyTexture(t.bitmap);
        if (formTexture_) SDL_DestroyTexture(formTexture_);
    }
    Designer(const Designer&) = delete;
    Designer& operator=(const Designer&) = delete;

    void run()
    {
        while (!quit_) {
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, 250)) {
                // The chrome reads keys and buttons as states once a frame:
                // each press and release gets a frame of its own, so that a
                // quick one is not lost.
                do {
                    guarded([&] { handle(e); });
                    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_MOUSEBUTTONDOWN ||
                        e.type == SDL_MOUSEBUTTONUP)
                        guarded([&] { frame(); });
                } while (!quit_ && SDL_PollEvent(&e));
            }
            guarded([&] { frame(); });
            session_.tick(Session::Clock::now());
            runs_.reap();
        }
    }

private:
    struct Tool {
        const host::ClassInfo* cls;
        SDL_Texture* bitmap;
    };
    enum class Mode { None, Move, Resize, Band };

    Document& doc() { return session_.document(); }

    // An operation that fails where no field shows it is reported in a box;
    // the designer goes on. A frame cut short ends ImGui's frame first.
    template <class F> void guarded(F&& f)
    {
        try {
            f();
        } catch (const host::Error& e) {
            message_ = "error " + std::to_string(e.number()) + " " + e.what();
        } catch (const std::exception& e) {
            message_ = e.what();
        }
        if (ImGui::GetCurrentContext() && inFrame_) {
            ImGui::EndFrame();
            inFrame_ = false;
        }
    }

    // ---- Events and shortcuts -------------------------------------------------------------

    void handle(const SDL_Event& e)
    {
        if (settleMarks_ && (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && e.key.keysym.sym == SDLK_F12) {
            if (e.type == SDL_KEYUP) ++marks_;
            return;
        }
        if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
            askClose();
            return;
        }
        if (e.type == SDL_KEYDOWN && shortcut(e.key.keysym)) return;
        pointer(e);
        ImGui_ImplSDL2_ProcessEvent(&e);
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
            // The modifiers as the key event had them, not as they are by now.
            ImGuiIO& io = ImGui::GetIO();
            io.KeyShift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
            io.KeyCtrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
            io.KeyAlt = (e.key.keysym.mod & KMOD_ALT) != 0;
        }
    }

    // The pointer on the form, from SDL's events at their own positions
    // (the chrome's frames sample the pointer less often).
    void pointer(const SDL_Event& e)
    {
        const bool left =
            (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) && e.button.button == SDL_BUTTON_LEFT;
        if (!left && e.type != SDL_MOUSEMOTION) return;
        const int x = e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x;
        const int y = e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y;
        const ImVec2 p{float(x), float(y)};
        const bool over = !blocked_ && p.x >= formOrigin_.x && p.y >= formOrigin_.y &&
                          p.x < formOrigin_.x + formSize_.x && p.y < formOrigin_.y + formSize_.y;
        const int tx = int((p.x - formOrigin_.x) * Twips), ty = int((p.y - formOrigin_.y) * Twips);
        const bool shift = (SDL_GetModState() & KMOD_SHIFT) != 0;
        Document& d = doc();
        if (e.type == SDL_MOUSEBUTTONDOWN) {
            if (over && !dragTool_) press(tx, ty, handleAt(p, formOrigin_), shift);
            return;
        }
        if (mode_ == Mode::Move) d.dragMove(tx - pressX_, ty - pressY_);
        if (mode_ == Mode::Resize) d.dragResize(tx - pressX_, ty - pressY_);
        if (e.type != SDL_MOUSEBUTTONUP) return;
        // A control dragged in from the toolbox lands where the button is let go.
        if (dragTool_ && over) place(*dragTool_, tx, ty);
        dragTool_ = nullptr;
        if (mode_ != Mode::None) release(tx, ty, shift);
    }

    // The designer's own keys; true when the key was one of them.
    bool shortcut(const SDL_Keysym& k)
    {
        const bool ctrl = (k.mod & KMOD_CTRL) != 0, shift = (k.mod & KMOD_SHIFT) != 0;
        const bool typing = ImGui::GetIO().WantTextInput;
        if (blocked_) return false;  // a dialog or popup has the keys
        // A value being typed is taken first, as if its field were left.
        if (ctrl && k.sym == SDLK_s) return later(typing, [this] { save(); }), true;
        if (k.sym == SDLK_F5) return later(typing, [this] { runForm(); }), true;
        if (typing || doc().dragging()) return false;
        if (ctrl && (k.sym == SDLK_y || (shift && k.sym == SDLK_z))) return doc().redo(), true;
        if (ctrl && k.sym == SDLK_z) return doc().undo(), true;
        if (ctrl && k.sym == SDLK_c) return doc().copy(), true;
        if (ctrl && k.sym == SDLK_v) return doc().paste(), true;
        if (ctrl && k.sym == SDLK_d) return doc().duplicate(), true;
        if (ctrl && k.sym == SDLK_a) return doc().selectAll(), true;
        if (k.sym == SDLK_DELETE) return doc().deleteSelection(), true;
        // Arrows move the selection a pixel, or a grid step with Shift.
        const int step = shift ? Document::GridTwips : Twips;
        switch (k.sym) {
        case SDLK_LEFT: return doc().nudge(-step, 0), true;
        case SDLK_RIGHT: return doc().nudge(step, 0), true;
        case SDLK_UP: return doc().nudge(0, -step), true;
        case SDLK_DOWN: return doc().nudge(0, step), true;
        default: return false;
        }
    }

    // Runs `f` now, or when typing: after the field being typed into has
    // been left and has handed over its value (a few frames on).
    void later(bool typing, std::function<void()> f)
    {
        if (!typing) return f();
        leaveField_ = true;
        afterLeaving_ = std::move(f);
        framesToWait_ = 3;
    }

    void save()
    {
        try {
            session_.save();
            status_ = "Saved " + session_.path();
        } catch (const form::FormError& e) {
            message_ = e.what();
        }
    }

    void runForm()
    {
        const std::string why = runs_.start(program_, doc().text());
        status_ = why.empty() ? "Running the form in a window of its own" : why;
    }

    void askClose()
    {
        if (session_.dirty())
            askingClose_ = true;
        else
            quit_ = true;
    }

    // ---- One frame ------------------------------------------------------------------------

    void frame()
    {
        const std::string title = session_.title() + " - tovra design";
        if (title != shownTitle_) SDL_SetWindowTitle(window_, (shownTitle_ = title).c_str());

        ImGui_ImplSDLRenderer_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        inFrame_ = true;
        if (leaveField_) {
            ImGui::SetWindowFocus(nullptr);
            leaveField_ = false;
        }
        menus();
        toolbox();
        form();
        browser();
        dialogs();
        blocked_ = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
        ImGui::Render();
        inFrame_ = false;
        if (afterLeaving_ && --framesToWait_ <= 0) std::exchange(afterLeaving_, nullptr)();
        SDL_SetRenderDrawColor(renderer_, 0xE0, 0xE0, 0xE0, 0xFF);
        SDL_RenderClear(renderer_);
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
        SDL_RenderPresent(renderer_);
        if (marks_ > settled_) std::fprintf(stderr, "tovra design: settled %d\n", settled_ = marks_);
    }

    static void fixedWindow(const char* name, float x, float y, float w, float h, ImGuiWindowFlags more = 0)
    {
        ImGui::SetNextWindowPos({x, y});
        ImGui::SetNextWindowSize({w, h});
        ImGui::Begin(name, nullptr,
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings | more);
    }

    void menus()
    {
        if (!ImGui::BeginMainMenuBar()) return;
        Document& d = doc();
        if (ImGui::BeginMenu("File")) {
            if (ImGui::MenuItem("Save", "Ctrl+S")) save();
            if (ImGui::MenuItem("Run", "F5")) runForm();
            ImGui::Separator();
            if (ImGui::MenuItem("Close")) askClose();
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Edit")) {
            if (ImGui::MenuItem(("Undo " + d.undoName()).c_str(), "Ctrl+Z", false, d.canUndo())) d.undo();
            if (ImGui::MenuItem(("Redo " + d.redoName()).c_str(), "Ctrl+Y", false, d.canRedo())) d.redo();
            ImGui::Separator();
            const bool any = !d.selection().empty();
            if (ImGui::MenuItem("Copy", "Ctrl+C", false, any)) d.copy();
            if (ImGui::MenuItem("Paste", "Ctrl+V", false, d.canPaste())) d.paste();
            if (ImGui::MenuItem("Duplicate", "Ctrl+D", false, any)) d.duplicate();
            if (ImGui::MenuItem("Delete", "Delete", false, any)) d.deleteSelection();
            if (ImGui::MenuItem("Select all", "Ctrl+A")) d.selectAll();
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Format")) {
            const bool any = !d.selection().empty();
            if (ImGui::MenuItem("Bring to front", nullptr, false, any)) d.bringToFront();
            if (ImGui::MenuItem("Send to back", nullptr, false, any)) d.sendToBack();
            bool snap = d.snapping();
            if (ImGui::MenuItem("Snap to grid", nullptr, &snap)) d.setSnapping(snap);
            ImGui::EndMenu();
        }
        if (std::string notice = d.takeUndoNotice(); !notice.empty()) status_ = std::move(notice);
        ImGui::TextDisabled("   %s", status_.c_str());
        ImGui::EndMainMenuBar();
    }

    // ---- The toolbox and the order ------------------------------------------------------------

    void toolbox()
    {
        fixedWindow("Toolbox", ToolboxLeft, MenuHeight, ToolboxWidth, float(WindowHeight - MenuHeight));
        const float top = float(ToolTop - MenuHeight);
        ImGui::SetCursorPos({8, top});
        if (ImGui::Selectable("  Pointer", tool_ == nullptr, 0, {0, float(ToolRowHeight - 4)})) tool_ = nullptr;
        for (size_t i = 0; i < tools_.size(); ++i) {
            const Tool& t = tools_[i];
            ImGui::SetCursorPos({8, top + float(ToolRowHeight) * float(i + 1)});
            ImGui::PushID(int(i));
            const std::string name(t.cls->name);
            if (ImGui::Selectable("##tool", tool_ == t.cls, 0, {0, float(ToolRowHeight - 4)})) tool_ = t.cls;
            // A press on a tool let go over the form is a drag of a new control.
            if (ImGui::IsItemActivated() && (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK)) dragTool_ = t.cls;
            ImGui::SameLine(12);
            if (t.bitmap)
                ImGui::Image(t.bitmap, {16, 15});
            else
                ImGui::Dummy({16, 15});
            ImGui::SameLine();
            ImGui::Text("%s", name.c_str());
            ImGui::PopID();
        }

        // The order of the controls: back to front, which is also the Tab order.
        ImGui::SetCursorPos({8, top + float(ToolRowHeight) * 9});
        ImGui::Separator();
        ImGui::Text("Order (Tab order)");
        Document& d = doc();
        if (ImGui::BeginListBox("##order", {ToolboxWidth - 16, 300})) {
            for (size_t i = 0; i < d.items().size(); ++i) {
                const Document::Item& it = d.items()[i];
                const Id id = it.id;
                ImGui::PushID(int(id));
                if (ImGui::Selectable(it.name().c_str(), d.selected(id))) d.click(id, ImGui::GetIO().KeyShift);
                ImGui::PopID();
            }
            ImGui::EndListBox();
        }
        const bool one = d.selection().size() == 1;
        const int at = one ? d.indexOf(d.selection().front()) : -1;
        if (ImGui::Button("Back") && one) d.moveInOrder(d.selection().front(), at - 1);
        ImGui::SameLine();
        if (ImGui::Button("Forward") && one) d.moveInOrder(d.selection().front(), at + 1);
        ImGui::End();
    }

    // ---- The form ---------------------------------------------------------------------------------

    // The form's texture takes what changed since the last frame.
    void updateTexture()
    {
        std::vector<host::Rect> changed;
        const host::Bitmap& image = doc().image(&changed);
        if (textureWidth_ != image.width() || textureHeight_ != image.height()) {
            if (formTexture_) SDL_DestroyTexture(formTexture_);
            formTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                             image.width(), image.height());
            textureWidth_ = image.width();
            textureHeight_ = image.height();
            changed.assign(1, image.bounds());
        }
        if (!formTexture_) return;
        for (const host::Rect& r : changed) {
            const SDL_Rect part{r.left, r.top, r.width(), r.height()};
            SDL_UpdateTexture(formTexture_, &part, image.row(r.top) + r.left, image.width() * 4);
        }
    }

    // The handle of the selected control under a point of the screen: its Edge bits, or 0.
    int handleAt(ImVec2 p, ImVec2 origin) const
    {
        if (session_.document().selection().size() != 1) return 0;
        const Document::Item* it = session_.document().item(session_.document().selection().front());
        if (!it) return 0;
        for (int edges : Handles) {
            const ImVec2 c = handleCenter(*it, edges, origin);
            if (std::abs(p.x - c.x) <= HandleSize && std::abs(p.y - c.y) <= HandleSize) return edges;
        }
        return 0;
    }

    static ImVec2 handleCenter(const Document::Item& it, int edges, ImVec2 origin)
    {
        const float l = origin.x + float(it.left) / Twips, t = origin.y + float(it.top) / Twips;
        const float r = l + float(it.width()) / Twips, b = t + float(it.height()) / Twips;
        const float x = edges & EdgeLeft ? l : edges & EdgeRight ? r : (l + r) / 2;
        const float y = edges & EdgeTop ? t : edges & EdgeBottom ? b : (t + b) / 2;
        return {x, y};
    }

    void form()
    {
        fixedWindow("Form", FormLeft, FormTop, FormWidth, float(WindowHeight - FormTop),
                    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_HorizontalScrollbar);
        updateTexture();
        const ImVec2 size{float(textureWidth_), float(textureHeight_)};
        ImGui::SetCursorPos({float(FormOrigin), float(FormOrigin)});
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        if (formTexture_)
            ImGui::Image(formTexture_, size);
        else
            ImGui::TextDisabled("The form (%d x %d pixels) is too large for this display to show.", textureWidth_,
                                textureHeight_);
        ImGui::SetCursorPos({float(FormOrigin), float(FormOrigin)});
        ImGui::InvisibleButton("##form", {size.x + HandleSize, size.y + HandleSize});
        formOrigin_ = origin;
        formSize_ = size;
        overlay(origin, size);
        ImGui::End();
    }

    void place(const host::ClassInfo& cls, int x, int y)
    {
        try {
            doc().place(cls, x, y);
        } catch (const host::Error& e) {
            message_ =
                "Cannot place a " + std::string(cls.name) + ": error " + std::to_string(e.number()) + " " + e.what();
        }
    }

    void press(int x, int y, int handle, bool shift)
    {
        Document& d = doc();
        pressX_ = x;
        pressY_ = y;
        if (tool_) {
            place(*tool_, x, y);
            tool_ = nullptr;
            return;
        }
        if (handle && !shift) {
            d.beginResize(d.selection().front(), handle);
            mode_ = Mode::Resize;
            return;
        }
        const Id id = d.hit(x, y);
        if (id) {
            d.click(id, shift);
            if (d.selected(id)) {
                d.beginMove(id);
                mode_ = Mode::Move;
            }
            return;
        }
        if (!shift) d.click(0, false);
        mode_ = Mode::Band;
    }

    void release(int x, int y, bool shift)
    {
        Document& d = doc();
        if (mode_ == Mode::Move) d.endMove();
        if (mode_ == Mode::Resize) d.endResize();
        if (mode_ == Mode::Band && (x != pressX_ || y != pressY_)) d.selectRect(pressX_, pressY_, x, y, shift);
        mode_ = Mode::None;
    }

    // The grid, the selection's frames and handles, and the rubber band, over the form.
    void overlay(ImVec2 origin, ImVec2 size)
    {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        Document& d = doc();
        const float cell = float(Document::GridTwips) / Twips;
        if (d.snapping())
            for (float y = 0; y < size.y; y += cell)
                for (float x = 0; x < size.x; x += cell)
                    draw->AddRectFilled({origin.x + x, origin.y + y}, {origin.x + x + 1, origin.y + y + 1},
                                        IM_COL32(0, 0, 0, 90));
        for (Id id : d.selection()) {
            const Document::Item* it = d.item(id);
            if (!it) continue;
            const ImVec2 tl{origin.x + float(it->left) / Twips, origin.y + float(it->top) / Twips};
            const ImVec2 br{tl.x + float(it->width()) / Twips, tl.y + float(it->height()) / Twips};
            draw->AddRect(tl, br, IM_COL32(0, 90, 200, 255));
            if (d.selection().size() == 1)
                for (int edges : Handles) {
                    const ImVec2 c = handleCenter(*it, edges, origin);
                    draw->AddRectFilled({c.x - 3, c.y - 3}, {c.x + 3, c.y + 3}, IM_COL32(0, 90, 200, 255));
                }
        }
        if (mode_ == Mode::Band) {
            const ImVec2 a{origin.x + float(pressX_) / Twips, origin.y + float(pressY_) / Twips};
            draw->AddRect(a, ImGui::GetIO().MousePos, IM_COL32(60, 60, 60, 255));
        }
    }

    // ---- The property browser and the dialogs ---------------------------------------------------------

    void browser()
    {
        fixedWindow("Properties", BrowserLeft, MenuHeight, BrowserWidth, float(WindowHeight - MenuHeight));
        browser_.draw(doc());
        ImGui::End();
    }

    void dialogs()
    {
        if (!openError_.empty()) {
            ImGui::OpenPopup("The form cannot be opened");
            if (ImGui::BeginPopupModal("The form cannot be opened", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
                ImGui::PushTextWrapPos(600);
                ImGui::TextWrapped("%s", openError_.c_str());
                ImGui::TextWrapped("The file is left as it is. A new form is designed as %s.", session_.path().c_str());
                ImGui::PopTextWrapPos();
                if (ImGui::Button("OK")) {
                    openError_.clear();
                    ImGui::CloseCurrentPopup();
                }
                ImGui::EndPopup();
            }
        } else if (offerRecovery_) {
            ImGui::OpenPopup("Recovery copy");
            if (ImGui::BeginPopupModal("Recovery copy", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
                ImGui::Text("%s holds unsaved changes newer than the form.",
                            Session::recoveryPath(session_.path()).c_str());
                if (ImGui::Button("Open the recovery copy")) {
                    try {
                        session_.openRecovery();
                    } catch (const form::FormError& e) {
                        message_ = e.what();
                    }
                    offerRecovery_ = false;
                    ImGui::CloseCurrentPopup();
                }
                ImGui::SameLine();
                if (ImGui::Button("Open the form")) {
                    offerRecovery_ = false;
                    ImGui::CloseCurrentPopup();
                }
                ImGui::EndPopup();
            }
        } else if (askingClose_) {
            ImGui::OpenPopup("Unsaved changes");
            if (ImGui::BeginPopupModal("Unsaved changes", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
                ImGui::Text("Save the changes to %s?", session_.path().c_str());
                if (ImGui::Button("Save")) {
                    save();
                    quit_ = !session_.dirty();
                    askingClose_ = false;
                    ImGui::CloseCurrentPopup();
                }
                ImGui::SameLine();
                if (ImGui::Button("Don't save")) quit_ = true;
                ImGui::SameLine();
                if (ImGui::Button("Cancel")) {
                    askingClose_ = false;
                    ImGui::CloseCurrentPopup();
                }
                ImGui::EndPopup();
            }
        } else if (!message_.empty()) {
            ImGui::OpenPopup("tovra design");
            if (ImGui::BeginPopupModal("tovra design", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
                ImGui::PushTextWrapPos(600);
                ImGui::TextWrapped("%s", message_.c_str());
                ImGui::PopTextWrapPos();
                if (ImGui::Button("OK")) {
                    message_.clear();
                    ImGui::CloseCurrentPopup();
                }
                ImGui::EndPopup();
            }
        }
    }

    Session& session_;
    std::string program_;
    SDL_Window* window_;
    SDL_Renderer* renderer_;
    std::vector<Tool> tools_;
    const host::ClassInfo* tool_ = nullptr;      // armed: the next press on the form places one
    const host::ClassInfo* dragTool_ = nullptr;  // pressed in the toolbox: dragged onto the form, or clicked
    SDL_Texture* formTexture_ = nullptr;
    int textureWidth_ = 0, textureHeight_ = 0;
    Mode mode_ = Mode::None;
    ImVec2 formOrigin_{-1e6f, -1e6f}, formSize_{0, 0};  // the form's image on the screen, as last drawn
    bool blocked_ = false;                              // a popup or dialog is open: the form takes no pointer input
    int pressX_ = 0, pressY_ = 0;                       // twips of the form
    PropertyBrowser browser_;
    RunWindows runs_;
    std::string shownTitle_, status_, message_, openError_;
    bool offerRecovery_ = false, askingClose_ = false, quit_ = false;
    bool inFrame_ = false;  // between ImGui's NewFrame and Render
    bool leaveField_ = false;
    std::function<void()> afterLeaving_;
    int framesToWait_ = 0;
    // TOVRA_WINDOW_CHECK: a test presses F12 once its input is sent; the
    // designer takes the key for nothing else and answers the Nth press with
    // "tovra design: settled N" on standard error at the end of the frame
    // that follows it. Input reaches the designer in the order it was made:
    // everything before the key has been handled and drawn by then.
    bool settleMarks_ = std::getenv("TOVRA_WINDOW_CHECK") != nullptr;
    int marks_ = 0, settled_ = 0;
};

}  // namespace

bool runDesigner(Session& session, const std::string& program, std::string& noDisplay, std::ostream& err)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        noDisplay = std::string("SDL cannot start its video: ") + SDL_GetError();
        return false;
    }
    // With no display answering, SDL falls back to drawing off the screen: a
    // designer nobody can see would run for good.
    if (const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        driver == "offscreen" || driver == "dummy") {
        noDisplay = "SDL found no display, only its " + driver + " video driver";
        SDL_Quit();
        return false;
    }
    SDL_Window* window = SDL_CreateWindow("tovra design", 0, 0, WindowWidth, WindowHeight, SDL_WINDOW_SHOWN);
    if (!window) {
        noDisplay = std::string("SDL cannot open a window: ") + SDL_GetError();
        SDL_Quit();
        return false;
    }
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        noDisplay = std::string("SDL cannot draw in its window: ") + SDL_GetError();
        SDL_DestroyWindow(window);
        SDL_Quit();
        return false;
    }
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // the layout is fixed; nothing to remember
    ImGui::StyleColorsLight();
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    ImGui_ImplSDLRenderer_Init(renderer);
    {
        Designer d(session, program, window, renderer);
        d.run();
    }
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    (void)err;
    return true;
}

}  // namespace design
