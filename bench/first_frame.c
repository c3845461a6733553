/* How long a program takes from its start to its first picture on an X
 * display. The DAMAGE extension reports every drawing on the screen (the root
 * window, whose damage includes its children's): the first after the start is
 * the background that the server paints when the program maps its window,
 * the second the program's first picture. So it is for both programs that
 * startup_bench.sh measures, whose windows have a background colour and whose
 * first picture is one push of the whole window.
 *
 *   first_frame RUNS COMMAND [ARGS...] [-- COMMAND [ARGS...]]...
 *
 * Runs the commands in turns, RUNS times each, every run from its start to
 * its first picture, then ends it (SIGTERM) and waits for the screen to be
 * still again. Prints one line a command: the median and the fastest time in
 * milliseconds, and the command. Exit status 77 when the display has no
 * DAMAGE extension. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

enum { StillMs = 250, TimeoutMs = 10000 };

static double nowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* Waits for the n-th drawing since `since` (n > 0; at most TimeoutMs), or
 * until the screen has been still for StillMs (n = 0); returns the time of
 * the n-th drawing (-1: none came in time), or of the last one seen. */
static double drawing(Display* d, int damageEvent, double since, int n)
{
    double last = -1;
    int seen = 0;
    for (;;) {
        const double now = nowMs();
        const double until = n > 0 ? since + TimeoutMs : (last < 0 ? since : last) + StillMs;
        if (now >= until) return n > 0 ? -1 : last;
        if (XPending(d) == 0) {
            struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, (int)(until - now) + 1);
            if (XPending(d) == 0) continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != damageEvent + XDamageNotify) continue;
        last = nowMs();
        if (++seen == n) return last;
    }
}

static int compare(const void* a, const void* b)
{
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: first_frame RUNS COMMAND [ARGS...] [-- COMMAND [ARGS...]]...\n");
        return 2;
    }
    const int runs = atoi(argv[1]);
    char** commands[16];
    int count = 0;
    for (int i = 2; i < argc && count < 16;) {
        commands[count++] = &argv[i];
        while (i < argc && strcmp(argv[i], "--") != 0) ++i;
        if (i < argc) argv[i++] = NULL;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "first_frame: cannot open the display\n");
        return 1;
    }
    int damageEvent, damageError;
    if (!XDamageQueryExtension(d, &damageEvent, &damageError)) {
        fprintf(stderr, "first_frame: the display has no DAMAGE extension\n");
        return 77;
    }
    XDamageCreate(d, DefaultRootWindow(d), XDamageReportRawRectangles);
    XSync(d, False);

    double* times = calloc((size_t)(runs * count), sizeof(double));
    for (int r = 0; r < runs; ++r)
        for (int c = 0; c < count; ++c) {
            drawing(d, damageEvent, nowMs(), 0);  // still before the start
            pid_t pid;
            const double start = nowMs();
            if (posix_spawnp(&pid, commands[c][0], NULL, NULL, commands[c], environ) != 0) {
                fprintf(stderr, "first_frame: cannot run %s\n", commands[c][0]);
                return 1;
            }
            const double drawn = drawing(d, damageEvent, start, 2);
            drawing(d, damageEvent, nowMs(), 0);
            kill(pid, SIGTERM);
            waitpid(pid, NULL, 0);
            if (drawn < 0) {
                fprintf(stderr, "first_frame: %s showed no picture within %d ms\n", commands[c][0], TimeoutMs);
                return 1;
            }
            times[c * runs + r] = drawn - start;
        }
    for (int c = 0; c < count; ++c) {
        double* t = times + c * runs;
        qsort(t, (size_t)runs, sizeof(double), compare);
        printf("%.3f %.3f %s\n", t[runs / 2], t[0], commands[c][0]);
    }
    XCloseDisplay(d);
    return 0;
}
