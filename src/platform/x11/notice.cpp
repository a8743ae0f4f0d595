// The modal error notice, on a display connection of its own so that it can
// be shown whatever state the service's connections are in.

#include "notice.h"

#include "core/palette.h"
#include "core/start_failures.h"
#include "platform/posix/files.h"
#include "scale.h"
#include "service.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

using namespace Notice;

// Keeps the display with the deleter, since XFreeFont needs the connection the font was loaded on.
struct FontCloser {
    Display* display;
    void operator()(XFontStruct* font) const { XFreeFont(display, font); }
};

// Where standard error fails too, nothing is left to tell.
void WriteToStandardError(std::string_view text)
{
    const std::string line = std::string(text) + "\r\n";
    Posix::WriteAll(STDERR_FILENO, line);
}

// Allocates the nearest colour the default colormap gives for `rgb`; where the colormap has no
// room, black stands in so drawing can still go on.
unsigned long PixelOf(Display* display, std::uint32_t rgb)
{
    XColor colour = X11Graph::ColourRequest(rgb);
    const int screen = DefaultScreen(display);
    if (XAllocColor(display, DefaultColormap(display, screen), &colour) == 0)
        return BlackPixel(display, screen);
    return colour.pixel;
}

struct ImageCloser {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// The notice as drawn on `drawing`, width by height, with each pixel made
// scale by scale pixels, into `pixels`, which the image returned shows.
XImage ScaledPicture(Display* display, Drawable drawing, int width, int height, int scale,
                     std::vector<char>& pixels)
{
    // The drawing is read back in the display's own format, so the copy below can take that format
    // over unchanged.
    const std::unique_ptr<XImage, ImageCloser> picture(XGetImage(display, drawing, 0, 0,
        static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap));
    if (!picture)
        return {};
    // Copying the struct takes over depth, format, byte order and bit layout; XInitImage then
    // fills in the access functions and the line length for the larger size.
    XImage scaled = *picture;  // the display's format, at the scale
    scaled.width = width * scale;
    scaled.height = height * scale;
    scaled.bytes_per_line = 0;  // worked out by XInitImage
    scaled.data = nullptr;
    if (XInitImage(&scaled) == 0)
        return {};
    // The returned image points into `pixels`, so the caller must keep the vector alive as long as
    // it shows the image; `picture` frees only its own data.
    pixels.assign(static_cast<std::size_t>(scaled.bytes_per_line) * static_cast<std::size_t>(scaled.height), 0);
    scaled.data = pixels.data();
    // Each scaled pixel takes the pixel it falls in: at scale 2, x = 5 reads source column 2.
    for (int y = 0; y < scaled.height; ++y)
        for (int x = 0; x < scaled.width; ++x)
            XPutPixel(&scaled, x, y, XGetPixel(picture.get(), x / scale, y / scale));
    return scaled;
}

// Format 32 takes the values as longs, which is how Xlib holds an Atom; XInternAtom with False
// makes the atom where the server has none yet.
void SetProperty(Display* display, Window window, const char* name, Atom type, const Atom* values,
                 int count)
{
    XChangeProperty(display, window, XInternAtom(display, name, False), type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values), count);
}

}  // namespace

void Notice::Show(std::string_view text, std::string_view caption)
{
    // Without a display the text goes to standard error and nothing else is shown.
    const X11Graph::DisplayConnection connection(XOpenDisplay(nullptr));
    if (!connection) {
        WriteToStandardError(text);
        return;
    }
    Display* display = connection.get();
    // Declared after the connection, the font is freed first, while its display is still open.
    const std::unique_ptr<XFontStruct, FontCloser> font(XLoadQueryFont(display, font_name),
                                                        FontCloser{display});
    if (!font) {
        WriteToStandardError(text);
        return;
    }
    const std::string message(text);
    const std::string title(caption.empty() ? StartFailures::default_caption : caption);
    const int line_height = font->ascent + font->descent;
    const int text_width = XTextWidth(font.get(), message.data(), static_cast<int>(message.size()));
    // With text 300 pixels wide: text_left is 64, so 64 + 300 + 24 = 388, wider than the 128 the
    // button needs.
    const int width = std::max(text_left + text_width + margin, 2 * margin + button_width);
    // With a 13-pixel line the icon's 32 rules: 24 + 32 + 24 + 28 + 24 = 132 high, which puts the
    // button at x 154, y 80.
    const int height = text_top + std::max(line_height, icon_size) + margin + button_height + margin;
    const int button_x = (width - button_width) / 2;
    const int button_y = height - margin - button_height;
    // At the desktop's scale each pixel of the notice is scale by scale, so
    // its text reads as well as the desktop's own.
    const auto scale = static_cast<int>(X11Graph::ChooseScale(
        display, {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)}, {0, 0}));

    const int screen = DefaultScreen(display);
    const unsigned long black = BlackPixel(display, screen);
    const unsigned long white = WhitePixel(display, screen);
    const unsigned long red = PixelOf(display, Palette::rgb[12]);
    const unsigned long grey = PixelOf(display, Palette::rgb[7]);
    // Centred on the screen at its scaled size; all layout values above stay in unscaled pixels.
    const Window window = XCreateSimpleWindow(
        display, RootWindow(display, screen), (DisplayWidth(display, screen) - width * scale) / 2,
        (DisplayHeight(display, screen) - height * scale) / 2, static_cast<unsigned>(width * scale),
        static_cast<unsigned>(height * scale), 0, black, white);

    XStoreName(display, window, title.c_str());
    char name[] = "notice";
    char type[] = "Graph";
    XClassHint class_hint{name, type};
    XSetClassHint(display, window, &class_hint);
    XSizeHints size{};
    // Equal minimum and maximum keep the window manager from resizing the notice.
    size.flags = PMinSize | PMaxSize;
    size.min_width = size.max_width = width * scale;
    size.min_height = size.max_height = height * scale;
    XSetWMNormalHints(display, window, &size);
    const Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    SetProperty(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM, &dialog, 1);
    const Atom states[] = {XInternAtom(display, "_NET_WM_STATE_MODAL", False),
                           XInternAtom(display, "_NET_WM_STATE_ABOVE", False)};
    SetProperty(display, window, "_NET_WM_STATE", XA_ATOM, states, 2);
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &delete_window, 1);
    // ClientMessage events, such as WM_DELETE_WINDOW, arrive without being selected.
    XSelectInput(display, window, ExposureMask | KeyPressMask | ButtonReleaseMask);
    XMapRaised(display, window);

    const GC gc = XCreateGC(display, window, 0, nullptr);
    XSetFont(display, gc, font->fid);
    // Draws in unscaled coordinates: straight onto the window at scale 1, onto the pixmap
    // otherwise.
    const auto draw = [&](Drawable target) {
        XSetForeground(display, gc, red);  // the error icon: a red disc with a white cross
        XFillArc(display, target, gc, margin, text_top, icon_size, icon_size, 0, 360 * 64);
        XSetForeground(display, gc, white);
        XSetLineAttributes(display, gc, 3, LineSolid, CapButt, JoinMiter);
        // The cross runs from 10 to 22 within the 32-pixel icon, so it lies inside the disc.
        XDrawLine(display, target, gc, margin + 10, text_top + 10, margin + 22, text_top + 22);
        XDrawLine(display, target, gc, margin + 22, text_top + 10, margin + 10, text_top + 22);
        XSetForeground(display, gc, black);
        // The baseline sits one ascent below text_top, so the text's top lines up with the icon's.
        XDrawString(display, target, gc, text_left, text_top + font->ascent, message.data(),
                    static_cast<int>(message.size()));
        XSetForeground(display, gc, grey);
        XFillRectangle(display, target, gc, button_x, button_y, button_width, button_height);
        XSetForeground(display, gc, black);
        XSetLineAttributes(display, gc, 1, LineSolid, CapButt, JoinMiter);
        // XDrawRectangle outlines width + 1 pixels, hence the -1 to match the filled area.
        XDrawRectangle(display, target, gc, button_x, button_y, button_width - 1, button_height - 1);
        const int ok_width = XTextWidth(font.get(), "OK", 2);
        // A baseline at (height + ascent - descent) / 2 centres the glyphs' extent in the button.
        XDrawString(display, target, gc, button_x + (button_width - ok_width) / 2,
                    button_y + (button_height + font->ascent - font->descent) / 2, "OK", 2);
    };

    // Above scale 1 the notice is drawn once at 1 and shown scaled from that.
    std::vector<char> scaled_pixels;
    XImage scaled{};
    if (scale > 1) {
        const Pixmap drawing = XCreatePixmap(display, window, static_cast<unsigned>(width),
                                             static_cast<unsigned>(height),
                                             static_cast<unsigned>(DefaultDepth(display, screen)));
        // A new pixmap's contents are undefined, so it gets the window's white background first.
        XSetForeground(display, gc, white);
        XFillRectangle(display, drawing, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
        draw(drawing);
        scaled = ScaledPicture(display, drawing, width, height, scale, scaled_pixels);
        XFreePixmap(display, drawing);
    }

    for (bool dismissed = false; !dismissed;) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case Expose:
            // Only the last Expose of a series repaints, and it repaints the whole window.
            if (event.xexpose.count != 0)
                break;
            // Where the scaled image could not be made, an Expose at scale above 1 draws nothing.
            if (scale == 1)
                draw(window);
            else if (scaled.data != nullptr)
                XPutImage(display, window, gc, &scaled, 0, 0, 0, 0, static_cast<unsigned>(scaled.width),
                          static_cast<unsigned>(scaled.height));
            break;
        case KeyPress: {
            // Index 0 gives the unshifted keysym, so modifiers don't change which keys dismiss.
            const KeySym key = XLookupKeysym(&event.xkey, 0);
            dismissed = key == XK_Return || key == XK_KP_Enter || key == XK_Escape;
            break;
        }
        case ButtonRelease: {
            // Clicks are mapped back to unscaled pixels; the sign check is needed because division
            // truncates toward zero, so -1 / 2 would land on column 0.
            const int x = event.xbutton.x / scale, y = event.xbutton.y / scale;
            dismissed = event.xbutton.button == Button1 && event.xbutton.x >= 0 && event.xbutton.y >= 0 &&
                        x >= button_x && x < button_x + button_width && y >= button_y &&
                        y < button_y + button_height;
            break;
        }
        case ClientMessage:
            // Only the window manager's close request dismisses; other client messages are
            // ignored.
            dismissed = static_cast<Atom>(event.xclient.data.l[0]) == delete_window;
            break;
        default:
            break;
        }
    }
    // The round trip lets the server handle the frees and the destroy before the connection is
    // closed on return.
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XSync(display, False);
}
