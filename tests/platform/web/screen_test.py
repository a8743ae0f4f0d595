#!/usr/bin/python3
"""The page on phone and desktop screens, in headless Chromium's device
emulation, read back from screenshots: the drawing area, its title, the
console panel, the status line and every control in view with nothing to
scroll; the drawing area at a whole number of screen pixels per canvas pixel
where one fits, each canvas pixel an exact square of them showing a moment of
the animation; where none fits, smaller and smoothed, every block's middle
still its exact colour.

usage: screen_test.py --page FOLDER --checker WEB_SAMPLE_CHECK CASE...

Cases:
  phone        390 by 844 CSS pixels at 3 screen pixels to one
  large-phone  412 by 915 at 2.625
  laptop       1280 by 720 at 1: the drawing area shown smaller
  desktop      1920 by 1080 at 1
  turn         a phone turned from portrait to landscape and back: fitted
               again; and at the end of the run, with its longer status line
  zoom         while it runs, the page zoomed to 200 % on screens of 1920 by
               1080 and 1280 by 720, and on a screen of 3840 by 2160 at a
               ratio of 2: fitted again each time, crisp where whole screen
               pixels per canvas pixel fit
"""

import argparse
import collections
import io
import math
import os
import subprocess
import sys
import time

from PIL import Image

import browsers
import page_test
from page_test import RUN_LIMIT_S, WIDTH, DEPTH, expect

# A screen as the page sees it, and how it should show the drawing area:
# screen pixels per canvas pixel, or None for smaller than one, smoothed.
Screen = collections.namedtuple("Screen", "name width height ratio mobile expected_scale")

PHONE = Screen("phone", 390, 844, 3, True, 1)
SCREENS = {
    "phone": PHONE,
    "large-phone": Screen("large phone", 412, 915, 2.625, True, 1),
    "laptop": Screen("laptop", 1280, 720, 1, False, None),
    "desktop": Screen("desktop", 1920, 1080, 1, False, 1),
}
TURNS = (PHONE, Screen("phone in landscape", 844, 390, 3, True, 1), PHONE)
# Zooming by z divides the CSS pixels of a view by z and multiplies its
# pixel ratio by z, here while the page runs. Emulation scales a page laid
# out in CSS pixels rather than laying it out in screen pixels as a zoomed
# page is, so its ratios here are whole: then both agree to the pixel. Each
# step resizes the view, as zooming does; a change of the ratio alone (a
# move to another screen) emulation does not announce to the page.
DESKTOP = SCREENS["desktop"]
ZOOMS = (
    DESKTOP,
    Screen("1920 by 1080 at 200 %", 960, 540, 2, False, 1),
    Screen("3840 by 2160 at 100 %, ratio 2", 1920, 1080, 2, False, 2),
    Screen("1280 by 720 at 200 %", 640, 360, 2, False, None),
    DESKTOP,
)
# Enough rings painted that the blocks fill much of the drawing area.
SHOWN_BLOCKS = 2000
CELL = 8
PALETTE = {tuple(bytes.fromhex(colour)) for colour in page_test.PALETTE}

# Where the page's parts lie, in CSS pixels from the top left of the view.
LAYOUT = """
const box = element => { const b = element.getBoundingClientRect(); return [b.left, b.top, b.right, b.bottom]; };
const view = document.documentElement;
const body = getComputedStyle(document.body);
const controls = document.getElementById("status").parentElement;
const parts = {"drawing area": "graph", "window and its title": "window", "console panel": "console", "status line": "status"};
const boxes = {};
for (const [name, id] of Object.entries(parts))
    boxes[name] = box(document.getElementById(id));
// Every control the page shows (Run is shown only for reduced motion).
for (const button of controls.querySelectorAll("button"))
    if (getComputedStyle(button).display != "none")
        boxes["button " + JSON.stringify(button.textContent)] = box(button);
return {
    view: [view.clientWidth, view.clientHeight, innerWidth, innerHeight],
    scroll: [view.scrollWidth, view.scrollHeight],
    ratio: devicePixelRatio,
    margins: [parseFloat(body.marginRight), parseFloat(body.marginBottom)],
    boxes: boxes,
};
"""


def emulate(driver, screen, screen_ratio):
    """The view of `screen` on a screen of `screen_ratio`: a ratio of its
    own is emulated, laid out in CSS pixels and scaled."""
    metrics = {"width": screen.width, "height": screen.height,
               "deviceScaleFactor": 0 if screen.ratio == screen_ratio else screen.ratio, "mobile": screen.mobile}
    if screen.mobile:
        landscape = screen.width > screen.height
        metrics["screenOrientation"] = {"type": "landscapePrimary" if landscape else "portraitPrimary",
                                        "angle": 90 if landscape else 0}
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)


def wait_for_blocks(page):
    deadline = time.monotonic() + 60
    while True:
        picture = page.read_canvas(during_run=True)
        if picture and page.moments([picture])[0] >= SHOWN_BLOCKS:
            return
        expect(time.monotonic() < deadline, f"fewer than {SHOWN_BLOCKS} blocks painted 60 s after the start")
        time.sleep(0.1)


def check_extents(layout, screen):
    """Everything in view, nothing to scroll; the drawing area's box in CSS pixels."""
    client_width, client_height, inner_width, inner_height = layout["view"]
    expect(layout["ratio"] == screen.ratio, f"{screen.name}: the pixel ratio is {layout['ratio']}")
    # A page wider than a phone's screen is shown zoomed out, and the view grows.
    expect((inner_width, inner_height) == (screen.width, screen.height),
           f"{screen.name}: the view is {inner_width}x{inner_height} CSS pixels")
    expect(layout["scroll"][0] <= client_width and layout["scroll"][1] <= client_height,
           f"{screen.name}: the page is {layout['scroll']} CSS pixels in a view of {client_width}x{client_height}")
    for name, (left, top, right, bottom) in layout["boxes"].items():
        expect(right > left and bottom > top, f"{screen.name}: the {name} is not shown")
        expect(left >= 0 and top >= 0 and right <= client_width and bottom <= client_height,
               f"{screen.name}: the {name} at {left},{top} to {right},{bottom} is not all in the view")
    return layout["boxes"]["drawing area"]


def check_whole_pixels(page, image, area, screen):
    """Each canvas pixel a square of k by k screen pixels, showing a moment."""
    k, ratio = screen.expected_scale, screen.ratio
    left, top, right, bottom = (edge * ratio for edge in area)
    # Layout keeps 64ths of a CSS pixel; the browser paints the drawing area
    # from the nearest screen pixel, halves up.
    expect(abs(right - left - k * WIDTH) < 0.5 and abs(bottom - top - k * DEPTH) < 0.5,
           f"{screen.name}: the drawing area is {right - left}x{bottom - top} screen pixels, "
           f"not {k * WIDTH}x{k * DEPTH}")
    first_x, first_y = math.floor(left + 0.5), math.floor(top + 0.5)
    shown = image.crop((first_x, first_y, first_x + k * WIDTH, first_y + k * DEPTH))
    canvas = shown.resize((WIDTH, DEPTH), Image.Resampling.NEAREST)
    expect(canvas.resize(shown.size, Image.Resampling.NEAREST).tobytes() == shown.tobytes(),
           f"{screen.name}: the canvas pixels are not squares of {k} by {k} screen pixels")
    (moment,) = page.moments([page.save_rgb(WIDTH, DEPTH, canvas.tobytes())])
    return moment, f"{k} by {k} screen pixels a canvas pixel, moment {moment}"


def check_block_middles(page, image, area, layout, screen):
    """Smaller than one screen pixel a canvas pixel, the largest that fits
    (the page reaches the view's edge), each block's middle exact."""
    ratio = screen.ratio
    left, top, right, bottom = (edge * ratio for edge in area)
    scale_x, scale_y = (right - left) / WIDTH, (bottom - top) / DEPTH
    expect(scale_x < 1 and scale_y < 1, f"{screen.name}: the drawing area is {right - left}x{bottom - top} "
                                        "screen pixels, more than fits")
    client_width, client_height = layout["view"][:2]
    margin_right, margin_bottom = layout["margins"]
    reach_x = max(box[2] for box in layout["boxes"].values()) + margin_right
    reach_y = max(box[3] for box in layout["boxes"].values()) + margin_bottom
    expect(reach_x >= client_width - 1 or reach_y >= client_height - 1,
           f"{screen.name}: the page reaches {reach_x}x{reach_y} of {client_width}x{client_height} CSS pixels: "
           "the drawing area could be larger")
    middles = bytearray()
    for row in range(DEPTH // CELL):
        for column in range(WIDTH // CELL):
            x = math.floor(left + (column * CELL + CELL / 2 + 0.5) * scale_x)
            y = math.floor(top + (row * CELL + CELL / 2 + 0.5) * scale_y)
            middles += bytes(image.getpixel((x, y)))
    path = os.path.join(page.pictures, f"middles-{page.saved:04}.rgb")
    page.saved += 1
    with open(path, "wb") as file:
        file.write(middles)
    result = subprocess.run([page.checker, "--centres", path], capture_output=True, text=True, check=False)
    expect(result.returncode == 0, f"{screen.name}: the block middles show no moment: {result.stdout}")
    moment = int(result.stdout.rsplit(" ", 1)[1])
    # Smoothed: where blocks are shown, their edges blend (a moment of
    # black alone has none to blend).
    shown = image.crop((math.ceil(left), math.ceil(top), math.floor(right), math.floor(bottom)))
    blends = {colour for _, colour in shown.getcolors(maxcolors=1 << 24)} - PALETTE
    expect(moment == 0 or len(blends) > 0,
           f"{screen.name}: the drawing area shown smaller, at moment {moment}, has only the palette's colours")
    return moment, (f"{scale_x:.3f} screen pixels a canvas pixel, smoothed ({len(blends)} colours between the "
                    f"palette's); the block middles show moment {moment}")


def check_screen(page, screen):
    """The page as the screen shows it now; the moment it shows."""
    page.wait_for_fit(screen.ratio, (screen.width, screen.height))
    image = Image.open(io.BytesIO(page.browser.driver.get_screenshot_as_png())).convert("RGB")
    layout = page.browser.driver.execute_script(LAYOUT)
    expect(image.size == (round(screen.width * screen.ratio), round(screen.height * screen.ratio)),
           f"{screen.name}: the screenshot is {image.size}")
    area = check_extents(layout, screen)
    if screen.expected_scale is None:
        moment, shown = check_block_middles(page, image, area, layout, screen)
    else:
        moment, shown = check_whole_pixels(page, image, area, screen)
    print(f"{screen.name}: all in view, the drawing area {shown}")
    return moment


def run_case(page, screens, to_the_end):
    """Loaded on the first screen, then each screen in turn with no reload;
    then, if asked, the end of the run on the last."""
    for at, screen in enumerate(screens):
        emulate(page.browser.driver, screen, screens[0].ratio)
        if at == 0:
            page.load()
            wait_for_blocks(page)
        check_screen(page, screen)
    if to_the_end:
        page.wait_for_end(RUN_LIMIT_S)
        expect(page.exit_status() == 0, f"the run ended with exit status {page.exit_status()}")
        # The status line is longer now.
        expect(check_screen(page, screens[-1]) == 0, "the drawing area is not black at the end of the run")


# Each case: its screens in turn, and whether to wait for the end of the run.
CASES = {name: ((screen,), False) for name, screen in SCREENS.items()}
CASES["turn"] = (TURNS, True)
CASES["zoom"] = (ZOOMS, False)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--page", required=True, help="the folder with index.html")
    parser.add_argument("--checker", required=True, help="the web_sample_check program")
    parser.add_argument("cases", nargs="+", choices=list(CASES))
    arguments = parser.parse_args()
    browsers.helpers_group()

    failed = page_test.run_each(
        arguments.cases, "diamond-screen-test.", arguments,
        lambda name, scratch: browsers.chromium(scratch, CASES[name][0][0].ratio),
        lambda name, _browser, page: run_case(page, *CASES[name]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
