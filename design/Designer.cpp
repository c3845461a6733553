#include "design/Designer.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>

#include "ctl/TovraCtl.h"
#include "ctl/TovraCtlServer.h"
#include "design/FrameDamage.h"
#include "design/Members.h"
#include "design/PropertyBrowser.h"
#include "design/Settings.h"
#include "host/com/Library.h"
#include "host/gfx/Picture.h"
#include "host/value/Error.h"

extern char** environ;

namespace design {

namespace {

namespace fs = std::filesystem;
using namespace layout;
using Clock = std::chrono::steady_clock;

constexpr int Twips = host::TwipsPerPixel;
constexpr float HandleSize = 6;
// Frames drawn after each batch of events, for the chrome to settle (a
// popup takes a frame to size itself); frames that draw nothing new are
// not shown.
constexpr int SettleFrames = 3;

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

// The file chooser of Open, Save As and New: a folder's forms and folders,
// and a name (or a whole path) typed.
struct Chooser {
    enum class Purpose { Open, SaveAs, New } purpose = Purpose::Open;
    std::string folder, name, error;
    bool replace = false;                               // Save As: the user was told a file is there
    bool focus = true;                                  // the name field takes the keys when it appears
    std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
    std::string listed;                                 // the folder `entries` are of

    const char* title() const
    {
        return purpose == Purpose::Open ? "Open a form" : purpose == Purpose::SaveAs ? "Save the form as" : "New form";
    }
    std::string path() const
    {
        if (!name.empty() && name.front() == '/') return name;
        return (fs::path(folder) / name).lexically_normal().string();
    }
    void list()
    {
        if (listed == folder) return;
        listed = folder;
        entries.clear();
        std::error_code ec;
        for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            const std::string n = it->path().filename().string();
            if (n.starts_with('.')) continue;
            std::error_code e2;
            const bool dir = it->is_directory(e2);
            if (dir || it->path().extension() == ".form" || it->path().extension() == ".json")
                entries.push_back({n, dir});
            if (entries.size() >= 2000) break;
        }
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.second != b.second ? a.second : a.first < b.first; });
    }
};

class Designer {
public:
    Designer(std::unique_ptr<Session> session, const std::string& program, SDL_Window* window, SDL_Renderer* renderer,
             Settings& settings)
        : session_(std::move(session)), program_(program), window_(window), renderer_(renderer), settings_(settings)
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
        SDL_GetWindowSize(window_, &windowWidth_, &windowHeight_);
        SDL_RendererInfo info{};
        software_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
        SDL_DisplayMode mode{};
        if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 && mode.refresh_rate > 0)
            frameInterval_ = std::chrono::microseconds(1000000 / mode.refresh_rate);
        started();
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
            if (waitEvent(e)) {
                // The chrome reads keys and buttons as states once a frame:
                // each press and release gets a frame of its own, so that a
                // quick one is not lost.
                do {
                    guarded([&] { handle(e); });
                    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_MOUSEBUTTONDOWN ||
                        e.type == SDL_MOUSEBUTTONUP)
                        guarded([&] { frame(); });
                } while (!quit_ && SDL_PollEvent(&e));
                framesWanted_ = std::max(framesWanted_, SettleFrames);
            }
            if (framesWanted_ > 0 && Clock::now() >= nextFrame_) {
                --framesWanted_;
                guarded([&] { frame(); });
                // A dialog's dimming of the window fades in over a few frames.
                if (dialogOpen() && ImGui::GetCurrentContext()->DimBgRatio < 1)
                    framesWanted_ = std::max(framesWanted_, 1);
            }
            if (session_->tick(Clock::now()) && session_->recoveryWritten() != Session::recoveryPath(session_->path()))
                status_ = "The form's folder cannot be written: the recovery copy is " + session_->recoveryWritten();
            runs_.reap();
        }
    }

private:
    struct Tool {
        const host::ClassInfo* cls;
        SDL_Texture* bitmap;
    };
    enum class Mode { None, Move, Resize, Band, FormResize };

    Document& doc() { return session_->document(); }
    const Document& doc() const { return session_->document(); }

    // Waits for the next event: for good when nothing is due, else until the
    // next frame or the next recovery copy. False when the time came first.
    bool waitEvent(SDL_Event& e)
    {
        std::optional<Clock::time_point> due = session_->nextTick();
        if (framesWanted_ > 0) due = due ? std::min(*due, nextFrame_) : nextFrame_;
        if (!due) return SDL_WaitEvent(&e) == 1;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
        if (ms <= 0) return SDL_PollEvent(&e) == 1;
        return SDL_WaitEventTimeout(&e, int(std::min<long long>(ms, 1 << 30))) == 1;
    }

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

    // ---- The session and its files ----------------------------------------------------------

    // What the designer shows for a session it has just started on.
    void started()
    {
        openError_ = session_->openError();
        offerRecovery_ = session_->recoveryOffered();
        if (!session_->notice().empty()) status_ = session_->notice();
        std::error_code ec;
        if (openError_.empty() && fs::exists(session_->path(), ec)) remember(session_->path());
    }

    void replaceSession(std::unique_ptr<Session> s)
    {
        session_ = std::move(s);
        browser_ = PropertyBrowser{};
        mode_ = Mode::None;
        tool_ = dragTool_ = nullptr;
        status_.clear();
        started();
    }

    void remember(const std::string& path)
    {
        settings_.remember(path);
        (void)writeSettings(settingsPath(), settings_);  // a designer without its settings still designs
    }

    // Runs `then` once the form's unsaved changes are saved or let go (the
    // user is asked), or at once when there are none.
    void whenSaved(std::function<void()> then)
    {
        if (!session_->dirty()) return then();
        afterSave_ = std::move(then);
        askingUnsaved_ = true;
    }

    void saved(const std::string& how)
    {
        status_ = how + " " + session_->path();
        remember(session_->path());
        if (afterSave_) std::exchange(afterSave_, nullptr)();
    }

    void save(bool overwrite = false)
    {
        try {
            session_->save(overwrite);
            saveProblem_.reset();
            saved("Saved");
        } catch (const SaveError& e) {
            saveProblem_ = SaveProblem{e.kind(), e.what()};
        }
    }

    void choose(Chooser::Purpose purpose)
    {
        Chooser c;
        c.purpose = purpose;
        std::error_code ec;
        const fs::path current = fs::absolute(session_->path(), ec);
        c.folder = current.parent_path().string();
        if (purpose == Chooser::Purpose::SaveAs) c.name = current.filename().string();
        if (purpose == Chooser::Purpose::New) c.name = "Form1.form";
        chooser_ = std::move(c);
    }

    // The chooser's path taken: true when the dialog is done.
    bool chosen(Chooser& c)
    {
        const std::string path = c.path();
        if (c.name.empty()) return c.error = "Type a file name.", false;
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            c.folder = path;
            c.name.clear();
            return false;
        }
        try {
            switch (c.purpose) {
            case Chooser::Purpose::Open: replaceSession(Session::open(path)); return true;
            case Chooser::Purpose::New: replaceSession(Session::create(path)); return true;
            case Chooser::Purpose::SaveAs:
                if (!c.replace && fs::symlink_status(path, ec).type() != fs::file_type::not_found &&
                    fs::absolute(path, ec) != fs::absolute(session_->path(), ec)) {
                    c.replace = true;
                    c.error = path + " is there already: Save again to replace it.";
                    return false;
                }
                session_->saveAs(path);
                saveProblem_.reset();
                saved("Saved as");
                return true;
            }
        } catch (const form::FormError& e) {
            c.error = e.what();
            c.replace = false;
        }
        return false;
    }

    void openRecent(const std::string& path)
    {
        whenSaved([this, path] {
            try {
                replaceSession(Session::open(path));
            } catch (const form::FormError& e) {
                message_ = e.what();
                settings_.forget(path);
                (void)writeSettings(settingsPath(), settings_);
            }
        });
    }

    void runForm()
    {
        const std::string why = runs_.start(program_, doc().text());
        status_ = why.empty() ? "Running the form in a window of its own" : why;
    }

    void askClose()
    {
        whenSaved([this] { quit_ = true; });
    }

    // ---- Events and shortcuts -------------------------------------------------------------

    bool dialogOpen() const
    {
        return !openError_.empty() || offerRecovery_ || askingUnsaved_ || saveProblem_ || chooser_ || !message_.empty();
    }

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
        if (e.type == SDL_WINDOWEVENT) {
            // Shown again, uncovered or resized: drawn whole, even if nothing in it changed.
            const auto w = e.window.event;
            if (w == SDL_WINDOWEVENT_SHOWN || w == SDL_WINDOWEVENT_EXPOSED || w == SDL_WINDOWEVENT_SIZE_CHANGED ||
                w == SDL_WINDOWEVENT_RESTORED || w == SDL_WINDOWEVENT_MAXIMIZED)
                damage_.forget();
            if (w == SDL_WINDOWEVENT_SIZE_CHANGED) {
                windowWidth_ = e.window.data1;
                windowHeight_ = e.window.data2;
                settings_.width = windowWidth_;
                settings_.height = windowHeight_;
            }
        }
        // The pointer where SDL's events put it (SDL's own view of the whole
        // screen's pointer lags behind a pointer that is warped, not moved).
        if (e.type == SDL_MOUSEMOTION) mouse_ = {float(e.motion.x), float(e.motion.y)};
        if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP)
            mouse_ = {float(e.button.x), float(e.button.y)};
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_LEAVE &&
            !(SDL_GetMouseState(nullptr, nullptr)))
            mouse_ = {-FLT_MAX, -FLT_MAX};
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
        const bool button = e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP;
        if (!button && e.type != SDL_MOUSEMOTION) return;
        const int x = e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x;
        const int y = e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y;
        const ImVec2 p{float(x), float(y)};
        const bool over = !blocked_ && p.x >= formOrigin_.x && p.y >= formOrigin_.y &&
                          p.x < formOrigin_.x + formSize_.x && p.y < formOrigin_.y + formSize_.y;
        const int tx = int((p.x - formOrigin_.x) * Twips), ty = int((p.y - formOrigin_.y) * Twips);
        const bool shift = (SDL_GetModState() & KMOD_SHIFT) != 0;
        Document& d = doc();
        if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_RIGHT) {
            if (over && mode_ == Mode::None) {
                // The control under the pointer becomes the selection, unless it is in it.
                const Id id = d.hit(tx, ty);
                if (!d.selected(id)) d.click(id, false);
                openContext_ = true;
                contextX_ = tx;
                contextY_ = ty;
            }
            return;
        }
        if (button && e.button.button != SDL_BUTTON_LEFT) return;
        if (e.type == SDL_MOUSEBUTTONDOWN) {
            const int formEdges = blocked_ || dragTool_ ? 0 : formHandleAt(p);
            if (formEdges) {
                mode_ = Mode::FormResize;
                formEdges_ = formEdges;
                pressX_ = tx;
                pressY_ = ty;
                newFormSize_ = {float(d.header().width), float(d.header().height)};
            } else if (over && !dragTool_) {
                press(tx, ty, handleAt(p, formOrigin_), shift);
            }
            return;
        }
        if (mode_ == Mode::Move) d.dragMove(tx - pressX_, ty - pressY_);
        if (mode_ == Mode::Resize) d.dragResize(tx - pressX_, ty - pressY_);
        if (mode_ == Mode::FormResize) {
            const int w = formEdges_ & EdgeRight ? d.header().width + tx - pressX_ : d.header().width;
            const int h = formEdges_ & EdgeBottom ? d.header().height + ty - pressY_ : d.header().height;
            newFormSize_ = {float(std::max(d.snapped(w), int(Document::GridTwips))),
                            float(std::max(d.snapped(h), int(Document::GridTwips)))};
        }
        if (e.type != SDL_MOUSEBUTTONUP) return;
        // A control dragged in from the toolbox lands where the button is let go.
        if (dragTool_ && over) place(*dragTool_, tx, ty);
        dragTool_ = nullptr;
        if (mode_ != Mode::None) release(tx, ty, shift);
    }

    // The designer's own keys; true when the key was one of them.
    bool shortcut(const SDL_Keysym& k)
    {
        const bool ctrl = (k.mod & KMOD_CTRL) != 0, shift = (k.mod & KMOD_SHIFT) != 0, alt = (k.mod & KMOD_ALT) != 0;
        const bool typing = ImGui::GetIO().WantTextInput;
        if (k.sym == SDLK_ESCAPE) {
            // A dialog takes it as its Cancel, a menu or popup closes, a drag is taken back.
            if (dialogOpen())
                cancelDialog_ = true;
            else if (blocked_)
                closePopups_ = true;
            else if (mode_ == Mode::Move || mode_ == Mode::Resize)
                cancelDrag();
            else if (!typing)
                doc().click(0, false);
            return !typing || dialogOpen();
        }
        const bool undoKey = ctrl && (k.sym == SDLK_z || k.sym == SDLK_y);
        if (dialogOpen()) {
            // A dialog has the keys: its buttons' letters (with Alt, or alone
            // where nothing is being typed) and Enter for the first; the
            // keys for the form say why they wait.
            if (undoKey && !typing) dialogNote_ = "Undo and redo wait until this dialog is closed.";
            if ((k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) && !typing) return dialogKey_ = '\n', true;
            if (k.sym >= SDLK_a && k.sym <= SDLK_z && !ctrl && (alt || !typing))
                return dialogKey_ = char('A' + (k.sym - SDLK_a)), true;
            return false;
        }
        // Menus by their first letters: File, Edit, Format.
        if (alt && !ctrl) {
            const char* menu = k.sym == SDLK_f   ? "File"
                               : k.sym == SDLK_e ? "Edit"
                               : k.sym == SDLK_o ? "Format"
                                                 : nullptr;
            if (menu) return openMenu_ = menu, true;
        }
        // A value being typed is taken first, as if its field were left.
        if (ctrl && k.sym == SDLK_s) return later(typing, [this, shift] { shift ? saveAs() : save(); }), true;
        if (ctrl && k.sym == SDLK_n)
            return later(typing, [this] { whenSaved([this] { choose(Chooser::Purpose::New); }); }), true;
        if (ctrl && k.sym == SDLK_o)
            return later(typing, [this] { whenSaved([this] { choose(Chooser::Purpose::Open); }); }), true;
        if (k.sym == SDLK_F5) return later(typing, [this] { runForm(); }), true;
        // Undo and redo also while a menu is open (its items follow them).
        if (typing || doc().dragging()) return false;
        if (ctrl && (k.sym == SDLK_y || (shift && k.sym == SDLK_z))) return doc().redo(), true;
        if (ctrl && k.sym == SDLK_z) return doc().undo(), true;
        if (blocked_) return false;  // a menu or popup has the other keys
        if (ctrl && k.sym == SDLK_c) return doc().copy(), true;
        if (ctrl && k.sym == SDLK_x) return cut(), true;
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

    void saveAs() { choose(Chooser::Purpose::SaveAs); }

    void cut()
    {
        doc().copy();
        doc().deleteSelection();
    }

    // A move or resize taken back: the controls return to where it began.
    void cancelDrag()
    {
        const uint64_t before = dragState_;
        if (mode_ == Mode::Move) doc().endMove();
        if (mode_ == Mode::Resize) doc().endResize();
        if (doc().state() != before) doc().undo();
        mode_ = Mode::None;
    }

    // Runs `f` now, or when typing: after the field being typed into has
    // been left and has handed over its value (a few frames on).
    void later(bool typing, std::function<void()> f)
    {
        if (!typing) return f();
        leaveField_ = true;
        afterLeaving_ = std::move(f);
        framesToWait_ = 3;
        framesWanted_ = std::max(framesWanted_, framesToWait_ + 1);
    }

    // ---- One frame ------------------------------------------------------------------------

    void frame()
    {
        const std::string title = session_->title() + " - tovra design";
        if (title != shownTitle_) SDL_SetWindowTitle(window_, (shownTitle_ = title).c_str());
        doc().setGridShown(doc().snapping());  // the grid's dots beneath the controls

        ImGui_ImplSDLRenderer_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::GetIO().MousePos = mouse_;
        ImGui::NewFrame();
        inFrame_ = true;
        if (leaveField_) {
            ImGui::SetWindowFocus(nullptr);
            leaveField_ = false;
        }
        if (closePopups_) {
            ImGui::ClosePopupsExceptModals();
            closePopups_ = false;
        }
        menus();
        toolbox();
        form();
        browser();
        dialogs();
        cancelDialog_ = false;
        dialogKey_ = 0;
        blocked_ = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
        ImGui::Render();
        inFrame_ = false;
        if (afterLeaving_ && --framesToWait_ <= 0) std::exchange(afterLeaving_, nullptr)();
        present();
    }

    // Shows what the frame draws otherwise than the window shows, and no
    // more: with SDL's own software renderer only those parts are drawn and
    // pushed to the display. At most one frame a refresh of the screen (a
    // later one is drawn when it is due).
    void present()
    {
        const ImDrawData& data = *ImGui::GetDrawData();
        std::vector<SDL_Rect> changed = damage_.changes(data, formDamage_);
        formDamage_.clear();
        pending_.insert(pending_.end(), changed.begin(), changed.end());
        mergeRects(pending_);
        if (pending_.empty()) return settled();
        const Clock::time_point now = Clock::now();
        if (now < nextFrame_) {
            framesWanted_ = std::max(framesWanted_, 1);
            return;
        }
        SDL_SetRenderDrawColor(renderer_, 0xE0, 0xE0, 0xE0, 0xFF);
        if (software_) {
            for (const SDL_Rect& r : pending_) {
                SDL_RenderSetClipRect(renderer_, &r);
                SDL_RenderFillRect(renderer_, &r);
                renderWithin(renderer_, data, r);
            }
            SDL_RenderFlush(renderer_);
            SDL_UpdateWindowSurfaceRects(window_, pending_.data(), int(pending_.size()));
            if (checkFrames_) checkFrame(data);
        } else {
            SDL_RenderClear(renderer_);
            ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
            SDL_RenderPresent(renderer_);
        }
        pending_.clear();
        nextFrame_ = now + frameInterval_;
        settled();
    }

    // TOVRA_WINDOW_CHECK: the settle marks asked for (F12) are answered
    // once what came before them is drawn.
    void settled()
    {
        if (marks_ > settled_) std::fprintf(stderr, "tovra design: settled %d\n", settled_ = marks_);
    }

    // With TOVRA_WINDOW_CHECK set (the window tests): the window's pixels,
    // drawn in parts, against the whole frame drawn afresh; a difference is
    // a change left out, and said on standard error.
    void checkFrame(const ImDrawData& data)
    {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface || SDL_LockSurface(surface) != 0) return;
        const auto* pixels = static_cast<const uint8_t*>(surface->pixels);
        const std::vector<uint8_t> shown(pixels, pixels + size_t(surface->pitch) * size_t(surface->h));
        SDL_UnlockSurface(surface);
        const SDL_Rect all{0, 0, surface->w, surface->h};
        SDL_RenderSetClipRect(renderer_, nullptr);
        SDL_RenderFillRect(renderer_, &all);
        renderWithin(renderer_, data, all);
        SDL_RenderFlush(renderer_);
        if (SDL_LockSurface(surface) != 0) return;
        const size_t row = size_t(surface->w) * size_t(surface->format->BytesPerPixel);
        long differing = 0;
        for (int y = 0; y < surface->h; ++y)
            differing += std::memcmp(shown.data() + size_t(y) * size_t(surface->pitch),
                                     static_cast<const uint8_t*>(surface->pixels) + size_t(y) * size_t(surface->pitch),
                                     row) != 0;
        SDL_UnlockSurface(surface);
        if (differing)
            std::fprintf(stderr, "tovra design: the window did not show a change (%ld rows differ from the frame)\n",
                         differing);
    }

    static void fixedWindow(const char* name, float x, float y, float w, float h, ImGuiWindowFlags more = 0)
    {
        ImGui::SetNextWindowPos({x, y});
        ImGui::SetNextWindowSize({w, h});
        ImGui::Begin(name, nullptr,
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings | more);
    }

    // A menu of the menu bar, opened by its accelerator (Alt and the letter
    // at `letter` in its name, underlined) too.
    bool beginMenu(const char* name, size_t letter)
    {
        if (openMenu_ && std::string_view(openMenu_) == name) {
            ImGui::OpenPopup(name);
            openMenu_ = nullptr;
        }
        const bool open = ImGui::BeginMenu(name);
        // The title's text lies an item spacing (as the menu bar spaces its
        // titles) into its rectangle, half a spacing down.
        const ImVec2 at = ImGui::GetItemRectMin();
        const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
        const float x0 = at.x + spacing.x + ImGui::CalcTextSize(name, name + letter).x;
        const float x1 = x0 + ImGui::CalcTextSize(name + letter, name + letter + 1).x;
        const float y = at.y + std::floor(spacing.y / 2) + ImGui::GetFont()->Ascent + 1;  // under the baseline
        ImGui::GetForegroundDrawList()->AddLine({x0, y}, {x1, y}, ImGui::GetColorU32(ImGuiCol_Text));
        return open;
    }

    void menus()
    {
        if (!ImGui::BeginMainMenuBar()) return;
        Document& d = doc();
        if (beginMenu("File", 0)) {
            if (ImGui::MenuItem("New...", "Ctrl+N")) whenSaved([this] { choose(Chooser::Purpose::New); });
            if (ImGui::MenuItem("Open...", "Ctrl+O")) whenSaved([this] { choose(Chooser::Purpose::Open); });
            if (ImGui::BeginMenu("Open recent", !settings_.recent.empty())) {
                for (const std::string& path : std::vector<std::string>(settings_.recent))
                    if (ImGui::MenuItem(path.c_str())) openRecent(path);
                ImGui::EndMenu();
            }
            ImGui::Separator();
            if (ImGui::MenuItem("Save", "Ctrl+S")) save();
            if (ImGui::MenuItem("Save as...", "Ctrl+Shift+S")) saveAs();
            if (ImGui::MenuItem("Run", "F5")) runForm();
            ImGui::Separator();
            if (ImGui::MenuItem("Close")) askClose();
            ImGui::EndMenu();
        }
        if (beginMenu("Edit", 0)) {
            if (ImGui::MenuItem(("Undo " + d.undoName()).c_str(), "Ctrl+Z", false, d.canUndo())) d.undo();
            if (ImGui::MenuItem(("Redo " + d.redoName()).c_str(), "Ctrl+Y", false, d.canRedo())) d.redo();
            ImGui::Separator();
            editItems();
            ImGui::EndMenu();
        }
        if (beginMenu("Format", 1)) {
            arrangeItems();
            ImGui::Separator();
            bool snap = d.snapping();
            if (ImGui::MenuItem("Snap to grid", nullptr, &snap)) d.setSnapping(snap);
            ImGui::EndMenu();
        }
        if (std::string notice = d.takeUndoNotice(); !notice.empty()) status_ = std::move(notice);
        ImGui::TextDisabled("   %s", status_.c_str());
        ImGui::EndMainMenuBar();
    }

    // The items of Edit and of the form's context menu.
    void editItems()
    {
        Document& d = doc();
        const bool any = !d.selection().empty();
        if (ImGui::MenuItem("Cut", "Ctrl+X", false, any)) cut();
        if (ImGui::MenuItem("Copy", "Ctrl+C", false, any)) d.copy();
        if (ImGui::MenuItem("Paste", "Ctrl+V", false, d.canPaste())) d.paste();
        if (ImGui::MenuItem("Duplicate", "Ctrl+D", false, any)) d.duplicate();
        if (ImGui::MenuItem("Delete", "Delete", false, any)) d.deleteSelection();
        if (ImGui::MenuItem("Select all", "Ctrl+A")) d.selectAll();
    }

    // The items of Format and of the form's context menu.
    void arrangeItems()
    {
        Document& d = doc();
        const size_t n = d.selection().size();
        if (ImGui::BeginMenu("Align", n >= 2)) {
            const std::pair<const char*, Align> aligns[] = {{"Lefts", Align::Lefts},     {"Centres", Align::Centres},
                                                            {"Rights", Align::Rights},   {"Tops", Align::Tops},
                                                            {"Middles", Align::Middles}, {"Bottoms", Align::Bottoms}};
            for (const auto& [name, how] : aligns)
                if (ImGui::MenuItem(name)) d.align(how);
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Distribute", n >= 3)) {
            if (ImGui::MenuItem("Across")) d.distribute(Axis::Across);
            if (ImGui::MenuItem("Down")) d.distribute(Axis::Down);
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Make same size", n >= 2)) {
            if (ImGui::MenuItem("Width")) d.makeSameSize(Sides::Width);
            if (ImGui::MenuItem("Height")) d.makeSameSize(Sides::Height);
            if (ImGui::MenuItem("Both")) d.makeSameSize(Sides::Both);
            ImGui::EndMenu();
        }
        if (ImGui::MenuItem("Bring to front", nullptr, false, n > 0)) d.bringToFront();
        if (ImGui::MenuItem("Send to back", nullptr, false, n > 0)) d.sendToBack();
    }

    // ---- The toolbox and the order ------------------------------------------------------------

    void toolbox()
    {
        fixedWindow("Toolbox", ToolboxLeft, MenuHeight, ToolboxWidth, float(windowHeight_ - MenuHeight));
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
        const float listHeight = std::max(60.0f, float(windowHeight_) - top - float(ToolRowHeight) * 9 - 110);
        if (ImGui::BeginListBox("##order", {ToolboxWidth - 16, listHeight})) {
            ImGuiListClipper clipper;  // a form of many controls lists only the rows in view
            clipper.Begin(int(d.items().size()));
            while (clipper.Step())
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                    const Document::Item& it = d.items()[size_t(i)];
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

    // The form's image into its texture: only the pixels that changed since
    // the last upload (the whole image when its size changed).
    void uploadFormImage()
    {
        const host::Bitmap& image = doc().image();
        host::Rect changed = doc().changed();
        if (textureWidth_ != image.width() || textureHeight_ != image.height()) {
            if (formTexture_) SDL_DestroyTexture(formTexture_);
            formTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                             image.width(), image.height());
            textureWidth_ = image.width();
            textureHeight_ = image.height();
            changed = image.bounds();
        }
        if (!formTexture_ || changed.empty()) return;
        const SDL_Rect r{changed.left, changed.top, changed.width(), changed.height()};
        SDL_UpdateTexture(formTexture_, &r, image.row(changed.top) + changed.left, image.width() * 4);
        uploaded_ = r;
    }

    // The handle of the selected control under a point of the screen: its Edge bits, or 0.
    int handleAt(ImVec2 p, ImVec2 origin) const
    {
        if (doc().selection().size() != 1) return 0;
        const Document::Item* it = doc().item(doc().selection().front());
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

    // The form's own handles: the middle of its right and bottom edges and
    // its bottom right corner, just outside the form. Their Edge bits, or 0.
    std::array<std::pair<int, ImVec2>, 3> formHandles() const
    {
        const float r = formOrigin_.x + formSize_.x + 3, b = formOrigin_.y + formSize_.y + 3;
        return {{{EdgeRight, {r, formOrigin_.y + formSize_.y / 2}},
                 {EdgeBottom, {formOrigin_.x + formSize_.x / 2, b}},
                 {EdgeRight | EdgeBottom, {r, b}}}};
    }

    int formHandleAt(ImVec2 p) const
    {
        if (formSize_.x <= 0) return 0;
        for (const auto& [edges, c] : formHandles())
            if (std::abs(p.x - c.x) <= HandleSize && std::abs(p.y - c.y) <= HandleSize) return edges;
        return 0;
    }

    void form()
    {
        fixedWindow("Form", FormLeft, FormTop, float(formWidth(windowWidth_)), float(windowHeight_ - FormTop),
                    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_HorizontalScrollbar);
        uploadFormImage();
        const ImVec2 size{float(textureWidth_), float(textureHeight_)};
        ImGui::SetCursorPos({float(FormOrigin), float(FormOrigin)});
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        if (uploaded_) {
            // The texture's new pixels where the window shows them, within the panel.
            SDL_Rect onScreen{int(origin.x) + uploaded_->x, int(origin.y) + uploaded_->y, uploaded_->w, uploaded_->h};
            const SDL_Rect panel{FormLeft, FormTop, formWidth(windowWidth_), windowHeight_ - FormTop};
            if (SDL_IntersectRect(&onScreen, &panel, &onScreen)) formDamage_.push_back(onScreen);
            uploaded_.reset();
        }
        if (formTexture_)
            ImGui::Image(formTexture_, size);
        else
            ImGui::TextDisabled("The form (%d x %d pixels) is too large for this display to show.", textureWidth_,
                                textureHeight_);
        ImGui::SetCursorPos({float(FormOrigin), float(FormOrigin)});
        ImGui::InvisibleButton("##form", {size.x + 2 * HandleSize, size.y + 2 * HandleSize});
        formOrigin_ = origin;
        formSize_ = size;
        overlay(origin, size);
        contextMenu();
        ImGui::End();
    }

    void contextMenu()
    {
        if (openContext_) {
            ImGui::OpenPopup("##canvas");
            openContext_ = false;
        }
        if (!ImGui::BeginPopup("##canvas")) return;
        editItems();
        ImGui::Separator();
        arrangeItems();
        ImGui::Separator();
        if (ImGui::BeginMenu("Place here", !tools_.empty())) {
            for (const Tool& t : tools_)
                if (ImGui::MenuItem(std::string(t.cls->name).c_str())) place(*t.cls, contextX_, contextY_);
            ImGui::EndMenu();
        }
        ImGui::EndPopup();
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
        dragState_ = d.state();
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
                grabbed_ = id;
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
        const bool still = x == pressX_ && y == pressY_;
        if (mode_ == Mode::Move) d.endMove();
        // A click on one of several selected selects it alone.
        if (mode_ == Mode::Move && still && !shift) d.release(grabbed_);
        if (mode_ == Mode::Resize) d.endResize();
        if (mode_ == Mode::Band && !still) d.selectRect(pressX_, pressY_, x, y, shift);
        if (mode_ == Mode::FormResize && !still) {
            try {
                d.setSize(int(newFormSize_.x), int(newFormSize_.y));
            } catch (const DesignError& e) {
                message_ = e.what();
            }
        }
        mode_ = Mode::None;
    }

    // The form's edge and handles, the selection's frames and handles, the
    // snap lines and the rubber band, over the form (the grid is in its image).
    void overlay(ImVec2 origin, ImVec2 size)
    {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        Document& d = doc();
        const ImU32 edge = IM_COL32(110, 110, 110, 255), selection = IM_COL32(0, 90, 200, 255);
        draw->AddRect({origin.x - 1, origin.y - 1}, {origin.x + size.x + 1, origin.y + size.y + 1}, edge);
        for (const auto& [edges, c] : formHandles()) draw->AddRectFilled({c.x - 3, c.y - 3}, {c.x + 3, c.y + 3}, edge);
        if (mode_ == Mode::FormResize)
            draw->AddRect(origin, {origin.x + newFormSize_.x / Twips, origin.y + newFormSize_.y / Twips}, selection, 0,
                          0, 2);
        const std::vector<Id>& sel = d.selection();
        for (size_t k = 0; k < sel.size(); ++k) {
            const Document::Item* it = d.item(sel[k]);
            if (!it) continue;
            const ImVec2 tl{origin.x + float(it->left) / Twips, origin.y + float(it->top) / Twips};
            const ImVec2 br{tl.x + float(it->width()) / Twips, tl.y + float(it->height()) / Twips};
            // The first of several is the one the others take their size from.
            draw->AddRect(tl, br, selection, 0, 0, k == 0 && sel.size() > 1 ? 2.0f : 1.0f);
            if (sel.size() == 1)
                for (int edges : Handles) {
                    const ImVec2 c = handleCenter(*it, edges, origin);
                    draw->AddRectFilled({c.x - 3, c.y - 3}, {c.x + 3, c.y + 3}, selection);
                }
        }
        for (const Guide& g : d.guides()) {
            const float at = float(g.at) / Twips, from = float(g.from) / Twips, to = float(g.to) / Twips;
            if (g.vertical)
                draw->AddLine({origin.x + at, origin.y + from}, {origin.x + at, origin.y + to},
                              IM_COL32(220, 0, 140, 255));
            else
                draw->AddLine({origin.x + from, origin.y + at}, {origin.x + to, origin.y + at},
                              IM_COL32(220, 0, 140, 255));
        }
        if (mode_ == Mode::Band) {
            const ImVec2 a{origin.x + float(pressX_) / Twips, origin.y + float(pressY_) / Twips};
            draw->AddRect(a, ImGui::GetIO().MousePos, IM_COL32(60, 60, 60, 255));
        }
    }

    // ---- The property browser and the dialogs ---------------------------------------------------------

    void browser()
    {
        fixedWindow("Properties", float(browserLeft(windowWidth_)), MenuHeight, BrowserWidth,
                    float(windowHeight_ - MenuHeight));
        browser_.draw(doc());
        ImGui::End();
    }

    // A button of a dialog, pressed by a click or by its letter (underlined
    // as toolkits show it); the first of a dialog also by Enter, a Cancel
    // also by Escape.
    enum class Role { Other, First, Cancel };
    bool dialogButton(const char* label, char letter, Role role = Role::Other)
    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        bool pressed = ImGui::Button(label);
        const std::string_view text(label);
        const size_t i = text.find_first_of(std::string{char(std::tolower(letter)), char(std::toupper(letter))});
        if (i != std::string_view::npos) {
            const ImVec2 pad = ImGui::GetStyle().FramePadding;
            const float x0 = at.x + pad.x + ImGui::CalcTextSize(label, label + i).x;
            const float x1 = x0 + ImGui::CalcTextSize(label + i, label + i + 1).x;
            const float y = at.y + pad.y + ImGui::GetFont()->Ascent + 1;  // under the baseline
            ImGui::GetWindowDrawList()->AddLine({x0, y}, {x1, y}, ImGui::GetColorU32(ImGuiCol_Text));
        }
        if (dialogKey_ && (dialogKey_ == std::toupper(letter) || (role == Role::First && dialogKey_ == '\n'))) {
            dialogKey_ = 0;
            pressed = true;
        }
        if (role == Role::Cancel && cancelDialog_) {
            cancelDialog_ = false;
            pressed = true;
        }
        return pressed;
    }

    // A modal dialog, open while `open`; false when it is not drawn this frame.
    static bool beginDialog(const char* title)
    {
        ImGui::OpenPopup(title);
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, {0.5f, 0.5f});
        return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    }

    void endDialog()
    {
        if (!dialogNote_.empty()) ImGui::TextDisabled("%s", dialogNote_.c_str());
        ImGui::EndPopup();
    }

    void closeDialog()
    {
        dialogNote_.clear();
        ImGui::CloseCurrentPopup();
    }

    static void wrapped(const std::string& text)
    {
        ImGui::PushTextWrapPos(600);
        ImGui::TextWrapped("%s", text.c_str());
        ImGui::PopTextWrapPos();
    }

    void dialogs()
    {
        if (!openError_.empty()) {
            if (!beginDialog("The form cannot be opened")) return;
            wrapped(openError_);
            wrapped("The file is left as it is. A new form is designed as " + session_->path() + ".");
            if (dialogButton("OK", 'O', Role::First) || cancelDialog_) {
                openError_.clear();
                closeDialog();
            }
            return endDialog();
        }
        if (offerRecovery_) {
            if (!beginDialog("Recovery copy")) return;
            wrapped(session_->offeredRecovery() + " holds unsaved changes newer than the form.");
            if (dialogButton("Open the recovery copy", 'R', Role::First)) {
                try {
                    session_->openRecovery();
                } catch (const form::FormError& e) {
                    message_ = e.what();
                }
                offerRecovery_ = false;
                closeDialog();
            }
            ImGui::SameLine();
            if (dialogButton("Open the form", 'F', Role::Cancel)) {
                offerRecovery_ = false;
                closeDialog();
            }
            return endDialog();
        }
        if (chooser_) return chooserDialog(*chooser_);
        if (saveProblem_) return saveProblemDialog();
        if (askingUnsaved_) {
            if (!beginDialog("Unsaved changes")) return;
            wrapped("Save the changes to " + session_->path() + "?");
            const auto done = [this] {
                askingUnsaved_ = false;
                closeDialog();
            };
            if (dialogButton("Save", 'S', Role::First)) {
                done();
                save();  // a refused save asks how to go on; the waiting action follows a save
            }
            ImGui::SameLine();
            if (dialogButton("Save as...", 'A')) {
                done();
                saveAs();
            }
            ImGui::SameLine();
            if (dialogButton("Don't save", 'D')) {
                done();
                if (afterSave_) std::exchange(afterSave_, nullptr)();
            }
            ImGui::SameLine();
            if (dialogButton("Cancel", 'C', Role::Cancel)) {
                done();
                afterSave_ = nullptr;
            }
            return endDialog();
        }
        if (!message_.empty()) {
            if (!beginDialog("tovra design")) return;
            wrapped(message_);
            if (dialogButton("OK", 'O', Role::First) || cancelDialog_) {
                message_.clear();
                closeDialog();
            }
            endDialog();
        }
    }

    // A refused save: Qt's choices for a file that is not writable (Retry,
    // Select New File, Cancel), Overwrite for one changed on disk, and Save
    // as for any other failure.
    void saveProblemDialog()
    {
        const SaveProblem p = *saveProblem_;
        const char* title = p.kind == SaveError::Kind::NotWritable     ? "The file is not writable"
                            : p.kind == SaveError::Kind::ChangedOnDisk ? "The file changed on disk"
                                                                       : "The form cannot be saved";
        if (!beginDialog(title)) return;
        if (p.kind == SaveError::Kind::NotWritable) wrapped(session_->path() + " is not writable.");
        wrapped(p.message);
        const auto close = [this] {
            saveProblem_.reset();
            closeDialog();
        };
        if (p.kind == SaveError::Kind::ChangedOnDisk) {
            if (dialogButton("Overwrite", 'O', Role::First)) {
                close();
                save(true);
            }
        } else if (dialogButton("Retry", 'R', Role::First)) {
            close();
            save();
        }
        ImGui::SameLine();
        if (p.kind == SaveError::Kind::NotWritable ? dialogButton("Select new file...", 'S')
                                                   : dialogButton("Save as...", 'A')) {
            close();
            saveAs();
        }
        ImGui::SameLine();
        if (dialogButton("Cancel", 'C', Role::Cancel)) {
            close();
            afterSave_ = nullptr;  // what waited for the save waits no more
        }
        endDialog();
    }

    void chooserDialog(Chooser& c)
    {
        if (!beginDialog(c.title())) return;
        c.list();
        ImGui::Text("Folder: %s", c.folder.c_str());
        ImGui::SameLine();
        if (ImGui::SmallButton("Up")) c.folder = fs::path(c.folder).parent_path().string();
        if (ImGui::BeginListBox("##files", {560, 220})) {
            for (const auto& [name, dir] : std::vector<std::pair<std::string, bool>>(c.entries)) {
                const std::string shown = dir ? name + "/" : name;
                if (ImGui::Selectable(shown.c_str(), !dir && name == c.name, ImGuiSelectableFlags_AllowDoubleClick)) {
                    if (dir) {
                        c.folder = (fs::path(c.folder) / name).string();
                    } else {
                        c.name = name;
                        c.replace = false;
                        if (ImGui::IsMouseDoubleClicked(0) && chosen(c)) {
                            chooser_.reset();
                            closeDialog();
                            return endDialog();
                        }
                    }
                }
            }
            ImGui::EndListBox();
        }
        ImGui::Text("File name (or a whole path):");
        ImGui::SetNextItemWidth(560);
        if (c.focus) {
            ImGui::SetKeyboardFocusHere();
            c.focus = false;
        }
        std::string typed = c.name;
        const bool enter = ImGui::InputText("##name", &typed, ImGuiInputTextFlags_EnterReturnsTrue);
        if (typed != c.name) {
            c.name = typed;
            c.replace = false;
        }
        if (!c.error.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(190, 0, 0, 255));
            wrapped(c.error);
            ImGui::PopStyleColor();
        }
        const char* verb = c.purpose == Chooser::Purpose::Open  ? "Open"
                           : c.purpose == Chooser::Purpose::New ? "Create"
                                                                : "Save";
        if (ImGui::Button(verb) || enter) {
            c.error.clear();
            if (chosen(c)) {
                chooser_.reset();
                closeDialog();
                return endDialog();
            }
            c.focus = true;
        }
        ImGui::SameLine();
        if (dialogButton("Cancel", 'C', Role::Cancel)) {
            if (c.purpose == Chooser::Purpose::SaveAs) afterSave_ = nullptr;
            chooser_.reset();
            closeDialog();
        }
        endDialog();
    }

    struct SaveProblem {
        SaveError::Kind kind;
        std::string message;
    };

    std::unique_ptr<Session> session_;
    std::string program_;
    SDL_Window* window_;
    SDL_Renderer* renderer_;
    Settings& settings_;
    int windowWidth_ = Settings::DefaultWidth, windowHeight_ = Settings::DefaultHeight;
    std::vector<Tool> tools_;
    const host::ClassInfo* tool_ = nullptr;      // armed: the next press on the form places one
    const host::ClassInfo* dragTool_ = nullptr;  // pressed in the toolbox: dragged onto the form, or clicked
    SDL_Texture* formTexture_ = nullptr;
    int textureWidth_ = 0, textureHeight_ = 0;
    std::optional<SDL_Rect> uploaded_;  // the texture's pixels changed since the last frame, if any
    std::vector<SDL_Rect> formDamage_;  // ...where the window shows them
    FrameDamage damage_;                // what each frame draws otherwise than the one before
    std::vector<SDL_Rect> pending_;     // what differs from the pixels the window shows
    bool software_ = false;             // SDL's software renderer: parts of the window can be drawn alone
    bool checkFrames_ = std::getenv("TOVRA_WINDOW_CHECK") != nullptr;
    Mode mode_ = Mode::None;
    Id grabbed_ = 0;                                    // the control a move began on
    uint64_t dragState_ = 0;                            // the form's state when the drag began
    int formEdges_ = 0;                                 // the form's edges a FormResize moves
    ImVec2 newFormSize_{0, 0};                          // twips, while the form's edge is dragged
    ImVec2 formOrigin_{-1e6f, -1e6f}, formSize_{0, 0};  // the form's image on the screen, as last drawn
    ImVec2 mouse_{-FLT_MAX, -FLT_MAX};                  // the pointer, as the last event had it
    bool blocked_ = false;                              // a popup or dialog is open: the form takes no pointer input
    int pressX_ = 0, pressY_ = 0;                       // twips of the form
    int contextX_ = 0, contextY_ = 0;                   // where the context menu was asked for
    PropertyBrowser browser_;
    RunWindows runs_;
    std::string shownTitle_, status_, message_, openError_, dialogNote_;
    std::optional<SaveProblem> saveProblem_;
    std::optional<Chooser> chooser_;
    std::function<void()> afterSave_;  // New, Open or Close waiting for the unsaved changes
    bool offerRecovery_ = false, askingUnsaved_ = false, quit_ = false;
    bool inFrame_ = false;  // between ImGui's NewFrame and Render
    bool leaveField_ = false, closePopups_ = false, cancelDialog_ = false, openContext_ = false;
    const char* openMenu_ = nullptr;  // a menu its accelerator opens in the next frame
    char dialogKey_ = 0;              // a dialog button's letter (or '\n': Enter) typed since the last frame
    std::function<void()> afterLeaving_;
    int framesToWait_ = 0;
    // TOVRA_WINDOW_CHECK: a test presses F12 once its input is sent; the
    // designer takes the key for nothing else and answers the Nth press with
    // "tovra design: settled N" on standard error at the end of the frame
    // that follows it. Input reaches the designer in the order it was made:
    // everything before the key has been handled and drawn by then.
    bool settleMarks_ = std::getenv("TOVRA_WINDOW_CHECK") != nullptr;
    int marks_ = 0, settled_ = 0;
    int framesWanted_ = SettleFrames;
    Clock::time_point nextFrame_{};
    Clock::duration frameInterval_ = std::chrono::microseconds(1000000 / 60);
};

// SDL's renderer for the window. A GL that draws in software (llvmpipe,
// under Xvfb or without a GPU) costs more than SDL's own software renderer,
// which is then taken instead.
SDL_Renderer* makeRenderer(SDL_Window* window)
{
    if (SDL_GetHint(SDL_HINT_RENDER_DRIVER)) return SDL_CreateRenderer(window, -1, 0);
    if (SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED)) {
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(r, &info);
        using GetString = const unsigned char* (*)(unsigned);
        const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const std::string_view name = info.name ? info.name : "";
        const char* gl = name.starts_with("opengl") && getString
                             ? reinterpret_cast<const char*>(getString(0x1F01 /* GL_RENDERER */))
                             : nullptr;
        const std::string_view glName = gl ? gl : "";
        const bool softwareGl = glName.find("llvmpipe") != std::string_view::npos ||
                                glName.find("softpipe") != std::string_view::npos ||
                                glName.find("Software") != std::string_view::npos;
        if (!softwareGl) return r;
        SDL_DestroyRenderer(r);
    }
    // Its pixels go to the window straight (MIT-SHM), not through a GL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

}  // namespace

bool runDesigner(std::unique_ptr<Session> session, const std::string& program, std::string& noDisplay,
                 std::ostream& err)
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
    // The size it had last, within the screen it opens on.
    Settings settings = readSettings(settingsPath());
    int width = settings.width, height = settings.height;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        width = std::min(width, std::max(usable.w, Settings::MinWidth));
        height = std::min(height, std::max(usable.h, Settings::MinHeight));
    }
    SDL_Window* window = SDL_CreateWindow("tovra design", 0, 0, width, height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!window) {
        noDisplay = std::string("SDL cannot open a window: ") + SDL_GetError();
        SDL_Quit();
        return false;
    }
    SDL_SetWindowMinimumSize(window, Settings::MinWidth, Settings::MinHeight);
    SDL_Renderer* renderer = makeRenderer(window);
    if (!renderer) {
        noDisplay = std::string("SDL cannot draw in its window: ") + SDL_GetError();
        SDL_DestroyWindow(window);
        SDL_Quit();
        return false;
    }
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;                              // the layout follows the window; nothing to remember
    io.ConfigInputTextCursorBlink = false;                 // a blinking cursor would draw at rest
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // arrows, Enter and Escape in menus
    ImGui::StyleColorsLight();
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    ImGui_ImplSDLRenderer_Init(renderer);
    {
        Designer d(std::move(session), program, window, renderer, settings);
        d.run();
    }
    (void)writeSettings(settingsPath(), settings);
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
