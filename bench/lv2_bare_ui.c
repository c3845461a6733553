/* The floor of a plugin UI in a host: a bare LV2 X11 UI on Xlib, as small as
 * one can be, for mda Ambience. It embeds in ui:parent a window of the
 * reverb screen's size (360 x 325), draws a slider-like bar for Size where
 * the screen has its Size slider, and a level box where the screen shows the
 * value's read-out; a drag on the bar moves the value as the screen's slider
 * does (relative to the press, across the track) and writes the port on each
 * move that changes it. Each change draws the bar and the box and pushes
 * both rectangles (the same pixels a drag step of the screen pushes) through
 * memory shared with the X server where it offers MIT-SHM, else XPutImage.
 * Its idle call (ui:idleInterface) reads what has come with XPending and
 * XNextEvent.
 *
 * BARE_UI_PUSH=idle: one push an idle call of what changed, instead of one
 * a move (a UI that draws at its idle calls).
 *
 * bench/lv2_jalv_bench.sh builds it into a bundle of its own and runs it in
 * jalv beside the TovraCtl UI, on the same drag. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <lv2/ui/ui.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#define BARE_UI_URI "urn:tovractl:bench:bare-ui"

enum { Width = 360, Height = 325 };
/* The Size slider's track and its read-out, in pixels of the screen. */
enum { BarX = 32, BarY = 83, BarW = 297, BarH = 17, ThumbW = 26 };
enum { BoxX = 248, BoxY = 64, BoxW = 81, BoxH = 17 };
enum { SizePort = 0 };

typedef struct {
    Display* display;
    Window window;
    GC gc;
    XImage* image;
    XShmSegmentInfo shm;
    int shared;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    float value, startValue;
    int dragging, startX;
    int pushPerMove, dirty;
} Bare;

static void fill(Bare* b, int x, int y, int w, int h, uint32_t colour)
{
    for (int r = y; r < y + h; ++r) {
        uint32_t* row = (uint32_t*)(b->image->data + (size_t)r * (size_t)b->image->bytes_per_line);
        for (int c = x; c < x + w; ++c) row[c] = colour;
    }
}

static void draw(Bare* b)
{
    const int left = BarX + 1 + (int)(b->value * (float)(BarW - ThumbW - 2) + 0.5f);
    fill(b, BarX, BarY, BarW, BarH, 0xEEEEEE);
    fill(b, left, BarY + 1, ThumbW, BarH - 2, 0x404040);
    const uint32_t level = (uint32_t)(b->value * 255.0f) & 0xFF;
    fill(b, BoxX, BoxY, BoxW, BoxH, level << 16 | level << 8 | level);
}

static void put(Bare* b, int x, int y, int w, int h)
{
    if (b->shared)
        XShmPutImage(b->display, b->window, b->gc, b->image, x, y, x, y, (unsigned)w, (unsigned)h, False);
    else
        XPutImage(b->display, b->window, b->gc, b->image, x, y, x, y, (unsigned)w, (unsigned)h);
}

static void push(Bare* b)
{
    put(b, BarX, BarY, BarW, BarH);
    put(b, BoxX, BoxY, BoxW, BoxH);
    XFlush(b->display);
    b->dirty = 0;
}

static void changed(Bare* b)
{
    draw(b);
    if (b->pushPerMove)
        push(b);
    else
        b->dirty = 1;
}

static void handle(Bare* b, const XEvent* e)
{
    switch (e->type) {
    case Expose:
        put(b, e->xexpose.x, e->xexpose.y, e->xexpose.width, e->xexpose.height);
        XFlush(b->display);
        break;
    case ButtonPress:
        if (e->xbutton.button == Button1 && e->xbutton.y >= BarY && e->xbutton.y < BarY + BarH) {
            b->dragging = 1;
            b->startX = e->xbutton.x;
            b->startValue = b->value;
        }
        break;
    case ButtonRelease:
        if (e->xbutton.button == Button1) b->dragging = 0;
        break;
    case MotionNotify: {
        if (!b->dragging) break;
        float v = b->startValue + (float)(e->xmotion.x - b->startX) / (float)(BarW - ThumbW);
        v = v < 0 ? 0 : v > 1 ? 1 : v;
        if (v == b->value) break;
        b->value = v;
        b->write(b->controller, SizePort, sizeof v, 0, &v);
        changed(b);
        break;
    }
    default: break;
    }
}

static int shared(Bare* b)
{
    const int s = DefaultScreen(b->display);
    if (!XShmQueryExtension(b->display)) return 0;
    b->image = XShmCreateImage(b->display, DefaultVisual(b->display, s), (unsigned)DefaultDepth(b->display, s), ZPixmap,
                               NULL, &b->shm, Width, Height);
    if (!b->image) return 0;
    b->shm.shmid = shmget(IPC_PRIVATE, (size_t)b->image->bytes_per_line * Height, IPC_CREAT | 0600);
    b->shm.shmaddr = b->image->data = shmat(b->shm.shmid, NULL, 0);
    b->shm.readOnly = False;
    XShmAttach(b->display, &b->shm);
    XSync(b->display, False);
    shmctl(b->shm.shmid, IPC_RMID, NULL);
    return 1;
}

static LV2UI_Handle instantiate(const LV2UI_Descriptor* descriptor, const char* plugin, const char* bundle,
                                LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                                const LV2_Feature* const* features)
{
    (void)descriptor, (void)plugin, (void)bundle;
    Window parent = 0;
    const LV2UI_Resize* resize = NULL;
    for (int i = 0; features && features[i]; ++i) {
        if (!strcmp(features[i]->URI, LV2_UI__parent)) parent = (Window)(uintptr_t)features[i]->data;
        if (!strcmp(features[i]->URI, LV2_UI__resize)) resize = features[i]->data;
    }
    if (!parent) return NULL;
    Bare* b = calloc(1, sizeof *b);
    if (!b) return NULL;
    b->display = XOpenDisplay(NULL);
    if (!b->display) {
        free(b);
        return NULL;
    }
    const char* mode = getenv("BARE_UI_PUSH");
    b->pushPerMove = !mode || strcmp(mode, "idle") != 0;
    b->write = write;
    b->controller = controller;
    b->value = 0.7f;
    b->window = XCreateSimpleWindow(b->display, parent, 0, 0, Width, Height, 0, 0, 0xF0F0F0);
    XSelectInput(b->display, b->window, ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
    b->gc = XCreateGC(b->display, b->window, 0, NULL);
    b->shared = shared(b);
    if (!b->shared) {
        const int s = DefaultScreen(b->display);
        b->image = XCreateImage(b->display, DefaultVisual(b->display, s), (unsigned)DefaultDepth(b->display, s),
                                ZPixmap, 0, calloc((size_t)Width * Height, 4), Width, Height, 32, 0);
    }
    fill(b, 0, 0, Width, Height, 0xF0F0F0);
    draw(b);
    XMapWindow(b->display, b->window);
    XFlush(b->display);
    if (resize) resize->ui_resize(resize->handle, Width, Height);
    *widget = (LV2UI_Widget)(uintptr_t)b->window;
    return b;
}

static void cleanup(LV2UI_Handle h)
{
    Bare* b = h;
    if (b->shared) {
        XShmDetach(b->display, &b->shm);
        XSync(b->display, False);
        shmdt(b->shm.shmaddr);
        b->image->data = NULL;
    }
    XDestroyImage(b->image);
    XFreeGC(b->display, b->gc);
    XDestroyWindow(b->display, b->window);
    XCloseDisplay(b->display);
    free(b);
}

static void portEvent(LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
{
    Bare* b = h;
    if (port != SizePort || protocol != 0 || size != sizeof(float)) return;
    float v;
    memcpy(&v, buffer, sizeof v);
    if (v == b->value || b->dragging) return;
    b->value = v < 0 ? 0 : v > 1 ? 1 : v;
    changed(b);
}

static int idle(LV2UI_Handle h)
{
    Bare* b = h;
    while (XPending(b->display)) {
        XEvent e;
        XNextEvent(b->display, &e);
        handle(b, &e);
    }
    if (b->dirty) push(b);
    return 0;
}

static const LV2UI_Idle_Interface idleInterface = {idle};

static const void* extensionData(const char* uri) { return strcmp(uri, LV2_UI__idleInterface) ? NULL : &idleInterface; }

static const LV2UI_Descriptor descriptor = {BARE_UI_URI, instantiate, cleanup, portEvent, extensionData};

__attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    return index == 0 ? &descriptor : NULL;
}
