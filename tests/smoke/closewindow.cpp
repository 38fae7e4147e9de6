// Asks the windows of one process to close, as a window manager's close button does: sends
// WM_DELETE_WINDOW to every viewable top-level window whose _NET_WM_PID is the given process.
// Usage: closewindow PID. Exits 0 when at least one window was asked, 1 when none was found.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

// Returns the window's _NET_WM_PID, or -1 when the property is missing, not a single 32-bit
// CARDINAL, or unreadable, so such a window matches no real process id. Xlib hands format-32 data
// back as an array of longs, hence the unsigned long read.
static long windowPid(Display *display, Window window, Atom pidAtom)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
            &count, &after, &data)
            == Success
        && data && count == 1 && format == 32)
        pid = static_cast<long>(*reinterpret_cast<unsigned long *>(data));
    // Xlib's buffer is freed whenever one came back, even when the checks above rejected its
    // contents.
    if (data)
        XFree(data);
    return pid;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: closewindow PID\n");
        // Usage and display errors exit with 2, apart from 1, which means only that no window was
        // found.
        return 2;
    }
    const long pid = std::atol(argv[1]);
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "closewindow: no X display\n");
        return 2;
    }
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);

    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    int asked = 0;
    // Only the root's direct children are examined, not windows nested deeper.
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            // Windows that are unmapped or whose attributes can't be read are skipped before their
            // pid is fetched.
            if (!XGetWindowAttributes(display, children[i], &attributes)
                || attributes.map_state != IsViewable
                || windowPid(display, children[i], pidAtom) != pid)
                continue;
            // Zeroing the event leaves the unused data words at 0; the message takes the
            // WM_PROTOCOLS form, with the protocol atom in l[0] and a timestamp in l[1].
            XEvent event = {};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(deleteWindow);
            event.xclient.data.l[1] = CurrentTime;
            // With an empty event mask, XSendEvent delivers the event to the client that created
            // the window; asked counts messages sent, not windows that actually closed.
            XSendEvent(display, children[i], False, NoEventMask, &event);
            ++asked;
        }
        if (children)
            XFree(children);
    }
    // XCloseDisplay flushes the output buffer, so the queued messages reach the server before the
    // program exits.
    XCloseDisplay(display);
    return asked > 0 ? 0 : 1;
}
