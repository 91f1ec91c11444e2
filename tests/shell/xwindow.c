/* A small X11 helper for the end-to-end tests: finds the program's window by
 * its process id and title, and asks the X server what a person would see of
 * it, or does to it what the desktop would (a close request, focus moved
 * elsewhere). No window manager is needed.
 *
 *   xwindow <pid> info      prints "mapped=<0|1> width=<w> height=<h> focused=<0|1>"
 *   xwindow <pid> close     sends the window manager's close request
 *   xwindow <pid> close-print  the same for the program's open print dialog
 *   xwindow <pid> info-message, close-message  info and close for the
 *                           message a start-up that cannot go on shows
 *   xwindow - unfocus       moves the keyboard focus off every window
 *   xwindow <pid> icons     prints the sizes of the window's icon images ("16 32")
 *   xwindow <pid> ctrl+q    sends the window the key press Ctrl+Q, as the
 *                           X server delivers a key typed into it
 *   xwindow <pid> escape    the same for the key Escape
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* wanted_title = "Dormelux";
static int prefix_match = 0;

static Window find(Display* d, Window w, long pid) {
  Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = NULL;
  if (pid_atom != None &&
      XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
      data && n == 1) {
    long got = (long)*(unsigned long*)data;
    XFree(data);
    char* name = NULL;
    if (got == pid && XFetchName(d, w, &name) && name) {
      /* The desktop may add the application's name after a dialog's title. */
      int match = prefix_match ? strncmp(name, wanted_title, strlen(wanted_title)) == 0
                               : strcmp(name, wanted_title) == 0;
      XFree(name);
      if (match) return w;
    }
  } else if (data) {
    XFree(data);
  }
  Window root, parent, *kids = NULL;
  unsigned int count = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; i++) found = find(d, kids[i], pid);
  if (kids) XFree(kids);
  return found;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  if (strcmp(argv[2], "unfocus") == 0) {
    XSetInputFocus(d, None, RevertToNone, CurrentTime);
    XSync(d, False);
    return 0;
  }
  int print_dialog = strcmp(argv[2], "close-print") == 0;
  if (print_dialog) wanted_title = "Print";
  if (strcmp(argv[2], "info-message") == 0 || strcmp(argv[2], "close-message") == 0) {
    wanted_title = "Dormelux could not start";
    prefix_match = 1;
    argv[2] = argv[2][0] == 'i' ? "info" : "close";
  }
  Window w = find(d, DefaultRootWindow(d), atol(argv[1]));
  if (!w) {
    fprintf(stderr, "no window\n");
    return 1;
  }
  if (strcmp(argv[2], "icons") == 0) {
    Atom icon_atom = XInternAtom(d, "_NET_WM_ICON", False);
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = NULL;
    if (XGetWindowProperty(d, w, icon_atom, 0, 1 << 24, False, XA_CARDINAL, &type, &format, &n, &after, &data) !=
            Success ||
        !data) {
      printf("\n");
      return 0;
    }
    /* width, height, then width * height pixels, image after image */
    unsigned long* v = (unsigned long*)data;
    const char* sep = "";
    for (unsigned long i = 0; i + 2 <= n;) {
      unsigned long width = v[i], height = v[i + 1];
      printf("%s%lux%lu", sep, width, height);
      sep = " ";
      i += 2 + width * height;
    }
    printf("\n");
    XFree(data);
    return 0;
  }
  int escape = strcmp(argv[2], "escape") == 0;
  if (strcmp(argv[2], "ctrl+q") == 0 || escape) {
    XKeyEvent key;
    memset(&key, 0, sizeof key);
    key.display = d;
    key.window = w;
    key.root = DefaultRootWindow(d);
    key.time = CurrentTime;
    key.same_screen = True;
    key.state = escape ? 0 : ControlMask;
    key.keycode = XKeysymToKeycode(d, escape ? XK_Escape : XK_q);
    key.type = KeyPress;
    XSendEvent(d, w, True, KeyPressMask, (XEvent*)&key);
    key.type = KeyRelease;
    XSendEvent(d, w, True, KeyReleaseMask, (XEvent*)&key);
    XSync(d, False);
    return 0;
  }
  if (strcmp(argv[2], "info") == 0) {
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    Window focus;
    int revert;
    XGetInputFocus(d, &focus, &revert);
    int focused = 0;
    for (Window f = focus; f && f != PointerRoot && !focused;) {
      if (f == w) focused = 1;
      Window root, parent, *kids = NULL;
      unsigned int count;
      if (!XQueryTree(d, f, &root, &parent, &kids, &count)) break;
      if (kids) XFree(kids);
      f = parent == root ? 0 : parent;
    }
    if (getenv("XWINDOW_DEBUG")) fprintf(stderr, "focus=%lx window=%lx\n", (unsigned long)focus, (unsigned long)w);
    printf("mapped=%d width=%d height=%d focused=%d\n", a.map_state == IsViewable, a.width, a.height, focused);
    return 0;
  }
  if (strcmp(argv[2], "close") == 0 || print_dialog) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
    return 0;
  }
  return 2;
}
