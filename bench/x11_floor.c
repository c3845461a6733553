/* The floor of a drag move through a window on X: a bare Xlib client that
 * wakes on each move, reads it, and pushes a rectangle as large as the one a
 * drag of the panel's labelled slider repaints (through MIT-SHM where the
 * server offers it), and does nothing else. Right after mapping its window it
 * fills and pushes the whole of it once, its first picture, as tovra's window
 * does (the floor of startup_bench.sh's first frame).
 *
 *   x11_floor WIDTH HEIGHT RECT_W RECT_H
 *
 * Opens a window titled "x11_floor" of WIDTH × HEIGHT and runs until it is
 * killed. window_bench.sh drives it with the same moves as `tovra show`. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>

int main(int argc, char** argv)
{
    if (argc != 5) return 2;
    const int w = atoi(argv[1]), h = atoi(argv[2]), rw = atoi(argv[3]), rh = atoi(argv[4]);
    Display* d = XOpenDisplay(NULL);
    if (!d) return 1;
    const int s = DefaultScreen(d);
    Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, (unsigned)w, (unsigned)h, 0, 0, 0);
    XStoreName(d, win, "x11_floor");
    XSelectInput(d, win, PointerMotionMask | ButtonPressMask | ButtonReleaseMask | ExposureMask);
    GC gc = XCreateGC(d, win, 0, NULL);
    XShmSegmentInfo shm;
    XImage* image = NULL;
    int shared = XShmQueryExtension(d);
    if (shared) {
        image = XShmCreateImage(d, DefaultVisual(d, s), (unsigned)DefaultDepth(d, s), ZPixmap, NULL, &shm, (unsigned)w,
                                (unsigned)h);
        shm.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * (size_t)h, IPC_CREAT | 0600);
        shm.shmaddr = image->data = shmat(shm.shmid, NULL, 0);
        shm.readOnly = False;
        XShmAttach(d, &shm);
        XSync(d, False);
        shmctl(shm.shmid, IPC_RMID, NULL);
    } else {
        image = XCreateImage(d, DefaultVisual(d, s), (unsigned)DefaultDepth(d, s), ZPixmap, 0,
                             calloc((size_t)w * (size_t)h, 4), (unsigned)w, (unsigned)h, 32, 0);
    }
    XMapWindow(d, win);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ((uint32_t*)(image->data + (size_t)y * (size_t)image->bytes_per_line))[x] = 0xF0F0F0;
    if (shared)
        XShmPutImage(d, win, gc, image, 0, 0, 0, 0, (unsigned)w, (unsigned)h, False);
    else
        XPutImage(d, win, gc, image, 0, 0, 0, 0, (unsigned)w, (unsigned)h);
    XFlush(d);
    uint32_t colour = 0;
    for (;;) {
        if (XEventsQueued(d, QueuedAlready) == 0) {
            struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, -1);
        }
        int moved = 0;
        while (XEventsQueued(d, QueuedAfterReading) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            moved |= e.type == MotionNotify;
        }
        if (!moved) continue;
        /* One row of the rectangle changes, so that the push is not of stale pixels. */
        uint32_t* row = (uint32_t*)image->data;
        for (int x = 0; x < rw && x < w; ++x) row[x] = colour;
        colour += 0x010101;
        if (shared)
            XShmPutImage(d, win, gc, image, 0, 0, 0, 0, (unsigned)rw, (unsigned)rh, False);
        else
            XPutImage(d, win, gc, image, 0, 0, 0, 0, (unsigned)rw, (unsigned)rh);
        XFlush(d);
    }
}
