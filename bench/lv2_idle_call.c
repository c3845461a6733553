/* What one idle call with nothing to do costs a host: LV2 X11 UI libraries
 * loaded into one process, as a host loads them, each embedded in a window
 * of its own here and shown, then their idle calls (ui:idleInterface) made
 * back to back with no input and no port event, in turns of 20000 calls a
 * library, ROUNDS turns each. Prints, for each library, the median of the
 * turns' CPU time per call in nanoseconds (and the range).
 *
 *   lv2_idle_call ROUNDS BUNDLE_DIR LIBRARY [BUNDLE_DIR LIBRARY ...]
 *
 * bench/lv2_jalv_bench.sh runs it on the TovraCtl UI and the bare UI
 * (bench/lv2_bare_ui.c) under its Xvfb. */
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { Calls = 20000, MaxUis = 8, MaxRounds = 64 };

static LV2_URID map(LV2_URID_Map_Handle h, const char* uri)
{
    (void)h;
    static const char* uris[256];
    static unsigned n;
    for (unsigned i = 0; i < n; ++i)
        if (!strcmp(uris[i], uri)) return i + 1;
    if (n == 256) return 0;
    uris[n] = strdup(uri);
    return ++n;
}

static void writePort(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
{
    (void)c, (void)port, (void)size, (void)protocol, (void)buffer;
}

static double cpuNs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

static int byValue(const void* a, const void* b)
{
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv)
{
    if (argc < 4 || (argc - 2) % 2 != 0) {
        fprintf(stderr, "usage: lv2_idle_call ROUNDS BUNDLE_DIR LIBRARY [BUNDLE_DIR LIBRARY ...]\n");
        return 2;
    }
    const int rounds = atoi(argv[1]), count = (argc - 2) / 2;
    if (rounds < 1 || rounds > MaxRounds || count > MaxUis) return 2;
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "lv2_idle_call: no X display\n");
        return 1;
    }
    LV2_URID_Map urid = {NULL, map};
    const LV2UI_Descriptor* descriptors[MaxUis];
    LV2UI_Handle handles[MaxUis];
    const LV2UI_Idle_Interface* idles[MaxUis];
    for (int u = 0; u < count; ++u) {
        const char *bundle = argv[2 + 2 * u], *library = argv[3 + 2 * u];
        void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
        LV2UI_DescriptorFunction f = lib ? (LV2UI_DescriptorFunction)dlsym(lib, "lv2ui_descriptor") : NULL;
        descriptors[u] = f ? f(0) : NULL;
        if (!descriptors[u]) {
            fprintf(stderr, "lv2_idle_call: %s: %s\n", library, lib ? "no UI descriptor" : dlerror());
            return 1;
        }
        const Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 400, 400, 0, 0, 0);
        XMapWindow(d, parent);
        XSync(d, False);
        const LV2_Feature parentF = {LV2_UI__parent, (void*)(uintptr_t)parent};
        const LV2_Feature mapF = {LV2_URID__map, &urid};
        const LV2_Feature* features[] = {&parentF, &mapF, NULL};
        LV2UI_Widget widget = NULL;
        handles[u] = descriptors[u]->instantiate(descriptors[u], "http://drobilla.net/plugins/mda/Ambience", bundle,
                                                 writePort, NULL, &widget, features);
        idles[u] = descriptors[u]->extension_data ? descriptors[u]->extension_data(LV2_UI__idleInterface) : NULL;
        if (!handles[u] || !idles[u]) {
            fprintf(stderr, "lv2_idle_call: %s: not made, or no idle interface\n", library);
            return 1;
        }
    }
    /* Shown and drawn: a few idle calls take what the server sent on the way. */
    for (int i = 0; i < 200; ++i) {
        XSync(d, False);
        for (int u = 0; u < count; ++u) idles[u]->idle(handles[u]);
    }
    double ns[MaxUis][MaxRounds];
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < count; ++k) {
            const int u = (r + k) % count;
            const double t0 = cpuNs();
            for (int i = 0; i < Calls; ++i) idles[u]->idle(handles[u]);
            ns[u][r] = (cpuNs() - t0) / Calls;
        }
    for (int u = 0; u < count; ++u) {
        qsort(ns[u], (size_t)rounds, sizeof ns[u][0], byValue);
        const double m = rounds % 2 ? ns[u][rounds / 2] : (ns[u][rounds / 2 - 1] + ns[u][rounds / 2]) / 2;
        printf("%s %.0f %.0f %.0f\n", argv[3 + 2 * u], m, ns[u][0], ns[u][rounds - 1]);
    }
    for (int u = 0; u < count; ++u) descriptors[u]->cleanup(handles[u]);
    XCloseDisplay(d);
    return 0;
}
