"""The animation as the drawing area should show it, for the tests written in
Python: the pictures at the ends of a cycle's rings, worked out here from the
shape of the diamond, as animation.cpp works them out for the C++ tests, and
never taken from the program. One derivation for each language the tests are
written in; the Debian package's whole-run test reads this one.
"""

import re

from PIL import Image, ImageDraw

WIDTH, DEPTH = 800, 816
RINGS = 49
CENTRE = 392  # the top-left pixel of the centre block
BLOCK = 8  # a block's corner to the next; each is painted 9 by 9 pixels
# Clockwise from a ring's left vertex: up to the top, down to the right, down
# to the bottom, up to the left again.
STRETCHES = ((1, -1), (1, 1), (-1, 1), (-1, -1))


def palette(path="tests/support/palette.txt"):
    """The 16 colours, index 0 to 15, as RGB triples, from the tests' own list."""
    with open(path, encoding="utf-8") as lines:
        colours = [tuple(bytes.fromhex(line[:6])) for line in lines if re.match(r"[0-9A-Fa-f]{6} ", line)]
    if len(colours) != 16:
        raise ValueError(f"{path}: {len(colours)} colours, not 16")
    return colours


def ring(j):
    """The top-left corners of ring j's blocks, in the order they are painted:
    the blocks |dx| + |dy| = 49 - j blocks from the centre block, each stretch
    painting both of its vertices."""
    distance = RINGS - j
    dx, dy = -distance, 0
    for step_x, step_y in STRETCHES:
        for taken in range(distance + 1):
            yield CENTRE + BLOCK * (dx + taken * step_x), CENTRE + BLOCK * (dy + taken * step_y)
        dx += distance * step_x
        dy += distance * step_y


def ring_ends(colours):
    """The drawing area at the end of each of a cycle's 98 rings, as RGB
    pictures: rings 1 to 49 in colour j % 15 + 1, then 49 back to 1 in black."""
    picture = Image.new("RGB", (WIDTH, DEPTH), colours[0])
    draw = ImageDraw.Draw(picture)
    for j, colour in [(j, j % 15 + 1) for j in range(1, RINGS + 1)] + [(j, 0) for j in range(RINGS, 0, -1)]:
        for x, y in ring(j):
            draw.rectangle((x, y, x + BLOCK, y + BLOCK), fill=colours[colour])
        yield picture.copy()
