#!/usr/bin/env python3
"""Draws the application's images (src/frontend/images/*.png).

Every image is a few simple shapes rendered with 4x4 supersampling and written as an RGBA
PNG with zlib; no image library is needed. The images of the play, stop and zoom buttons get
a second version drawn from the same shapes at twice the pixels ("name@2x.png", which Qt
takes at a device pixel ratio of 2). Run it again after changing a shape:
    scripts/make-images.py [OUTPUT_DIR]
"""
import math
import os
import struct
import sys
import zlib

SS = 4  # samples per pixel along each axis


class Canvas:
    def __init__(self, w, h, scale=1):
        """An image of w x h logical pixels, `scale` image pixels to each."""
        self.scale = scale
        self.w, self.h = w * scale, h * scale
        self.px = [[(0.0, 0.0, 0.0, 0.0) for _ in range(self.w)] for _ in range(self.h)]

    def layer(self, inside, colour):
        """Composites a shape over the canvas: inside(x, y) tells whether a sample point (in
        logical pixel units, y down) is covered; colour(x, y) gives (r, g, b, a) in 0..1."""
        for j in range(self.h):
            for i in range(self.w):
                hits = 0
                acc = [0.0, 0.0, 0.0, 0.0]
                for sj in range(SS):
                    for si in range(SS):
                        x = (i + (si + 0.5) / SS) / self.scale
                        y = (j + (sj + 0.5) / SS) / self.scale
                        if inside(x, y):
                            hits += 1
                            c = colour(x, y)
                            for k in range(4):
                                acc[k] += c[k]
                if not hits:
                    continue
                cov = hits / (SS * SS)
                r, g, b, a = (v / hits for v in acc)
                a *= cov
                dr, dg, db, da = self.px[j][i]
                oa = a + da * (1 - a)
                if oa <= 0:
                    continue
                mix = lambda s, d: (s * a + d * da * (1 - a)) / oa
                self.px[j][i] = (mix(r, dr), mix(g, dg), mix(b, db), oa)

    def save(self, path):
        raw = bytearray()
        for row in self.px:
            raw.append(0)
            for r, g, b, a in row:
                raw += bytes(int(round(max(0.0, min(1.0, v)) * 255)) for v in (r, g, b, a))
        def chunk(tag, data):
            body = tag + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)
        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        png += chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


# ---- shapes (coordinates in pixels, y down)

def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def polygon(points):
    def inside(x, y):
        odd = False
        n = len(points)
        for k in range(n):
            xa, ya = points[k]
            xb, yb = points[(k + 1) % n]
            if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                odd = not odd
        return odd
    return inside


def segment(xa, ya, xb, yb, half):
    def inside(x, y):
        dx, dy = xb - xa, yb - ya
        t = max(0.0, min(1.0, ((x - xa) * dx + (y - ya) * dy) / (dx * dx + dy * dy)))
        return (x - xa - t * dx) ** 2 + (y - ya - t * dy) ** 2 <= half * half
    return inside


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def solid(r, g, b, a=1.0):
    return lambda x, y: (r, g, b, a)


def vgrad(y0, y1, top, bottom):
    def colour(x, y):
        t = max(0.0, min(1.0, (y - y0) / max(1e-9, y1 - y0)))
        return tuple(top[k] + (bottom[k] - top[k]) * t for k in range(3)) + (1.0,)
    return colour


# ---- the images

def panel(h, top, bottom):
    c = Canvas(1, h)
    c.layer(rect(0, 0, 1, h), vgrad(0, h, top, bottom))
    c.layer(rect(0, 0, 1, 1), solid(0.42, 0.45, 0.53))
    c.layer(rect(0, h - 1, 1, h), solid(0.10, 0.11, 0.15))
    return c


def popup(w, h, enabled, accent):
    c = Canvas(w, h)
    shape = rounded(0.5, 0.5, w - 0.5, h - 0.5, 4)
    c.layer(rounded(0, 0, w, h, 4.5), solid(0.08, 0.09, 0.12, 0.9))
    if enabled:
        c.layer(shape, vgrad(0, h, (0.40, 0.44, 0.54), (0.24, 0.27, 0.34)))
        c.layer(rect(w - 19, 3, w - 18, h - 3), solid(*accent, 0.8))
    else:
        c.layer(shape, vgrad(0, h, (0.29, 0.31, 0.36), (0.22, 0.24, 0.28)))
        c.layer(rect(w - 19, 3, w - 18, h - 3), solid(0.40, 0.42, 0.46, 0.6))
    return c


def button(state, focus=False):
    w, h = 16, 22
    c = Canvas(w, h)
    top, bottom = {
        "normal": ((0.42, 0.46, 0.56), (0.25, 0.28, 0.35)),
        "pressed": ((0.20, 0.22, 0.28), (0.32, 0.35, 0.43)),
        "disabled": ((0.25, 0.27, 0.31), (0.21, 0.23, 0.27)),
    }[state]
    c.layer(rounded(0, 0, w, h, 4.5), solid(0.08, 0.09, 0.12, 0.9))
    c.layer(rounded(0.5, 0.5, w - 0.5, h - 0.5, 4), vgrad(0, h, top, bottom))
    if focus:
        # The keyboard focus: a light ring along the edge, in the border the title never enters.
        c.layer(minus(rounded(0, 0, w, h, 4.5), rounded(2, 2, w - 2, h - 2, 2.5)), solid(0.55, 0.72, 1.0))
    return c


def transport(symbol, pressed, scale=1):
    s = 32
    c = Canvas(s, s, scale)
    c.layer(circle(16, 16, 15.5), solid(0.06, 0.07, 0.10, 0.9))
    if pressed:
        c.layer(circle(16, 16, 14.5), vgrad(1, 31, (0.18, 0.20, 0.26), (0.32, 0.36, 0.45)))
    else:
        c.layer(circle(16, 16, 14.5), vgrad(1, 31, (0.47, 0.52, 0.63), (0.24, 0.27, 0.35)))
    fg = solid(0.95, 0.96, 0.98) if not pressed else solid(0.80, 0.82, 0.86)
    if symbol == "play":
        c.layer(polygon([(12.5, 9), (23.5, 16), (12.5, 23)]), fg)
    else:
        c.layer(rounded(10.5, 10.5, 21.5, 21.5, 1.5), fg)
    return c


def zoom_icon(plus, enabled=True, scale=1):
    c = Canvas(16, 16, scale)
    white = solid(0.95, 0.96, 0.98) if enabled else solid(0.55, 0.57, 0.62)
    c.layer(ring(6.5, 6.5, 3.9, 5.4), white)
    c.layer(segment(10.3, 10.3, 14.3, 14.3, 1.2), white)
    c.layer(rect(4.3, 5.8, 8.7, 7.2), white)
    if plus:
        c.layer(rect(5.8, 4.3, 7.2, 8.7), white)
    return c


def close_img():
    c = Canvas(11, 10)
    c.layer(rounded(0, 0, 11, 10, 2.5), solid(0.72, 0.20, 0.18))
    c.layer(rounded(0.5, 0.5, 10.5, 9.5, 2), vgrad(0, 10, (0.90, 0.36, 0.32), (0.70, 0.18, 0.16)))
    white = solid(1, 1, 1)
    c.layer(segment(3.2, 2.7, 7.8, 7.3, 0.7), white)
    c.layer(segment(7.8, 2.7, 3.2, 7.3, 0.7), white)
    return c


def scissors_img():
    c = Canvas(9, 7)
    light = solid(0.92, 0.93, 0.96)
    c.layer(segment(2.0, 0.3, 6.6, 4.6, 0.55), light)
    c.layer(segment(7.0, 0.3, 2.4, 4.6, 0.55), light)
    c.layer(ring(2.0, 5.2, 0.8, 1.6), light)
    c.layer(ring(7.0, 5.2, 0.8, 1.6), light)
    return c


def remove_silence_img():
    c = Canvas(13, 12)
    c.layer(rounded(0, 0, 13, 12, 3), solid(0.55, 0.38, 0.05))
    c.layer(rounded(0.5, 0.5, 12.5, 11.5, 2.5), vgrad(0, 12, (0.98, 0.78, 0.30), (0.85, 0.58, 0.10)))
    dark = solid(0.25, 0.16, 0.02)
    c.layer(segment(4.0, 3.5, 9.0, 8.5, 0.8), dark)
    c.layer(segment(9.0, 3.5, 4.0, 8.5, 0.8), dark)
    return c


def corner_img(left):
    c = Canvas(6, 9)
    pts = [(0, 0), (6, 0), (6, 9)] if left else [(0, 0), (6, 0), (0, 9)]
    c.layer(polygon(pts), solid(0.96, 0.74, 0.22))
    edge = rect(5, 0, 6, 9) if left else rect(0, 0, 1, 9)
    c.layer(edge, solid(0.98, 0.85, 0.45))
    return c


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "src", "frontend", "images")
    os.makedirs(out, exist_ok=True)
    blue = (0.55, 0.70, 0.95)
    green = (0.55, 0.85, 0.60)
    images = {
        "top_panel": panel(39, (0.34, 0.37, 0.45), (0.23, 0.25, 0.31)),
        "bottom_panel": panel(34, (0.30, 0.33, 0.40), (0.21, 0.23, 0.29)),
        "fade": popup(96, 22, True, blue),
        "fade_disabled": popup(96, 22, False, blue),
        "split_mode": popup(120, 22, True, green),
        "split_mode_disabled": popup(120, 22, False, green),
        "button": button("normal"),
        "button_pressed": button("pressed"),
        "button_disabled": button("disabled"),
        "button_focus": button("normal", True),
        "button_pressed_focus": button("pressed", True),
        "play": transport("play", False),
        "play_pressed": transport("play", True),
        "stop": transport("stop", False),
        "stop_pressed": transport("stop", True),
        "zoom_in": zoom_icon(True),
        "zoom_out": zoom_icon(False),
        "zoom_in_disabled": zoom_icon(True, False),
        "zoom_out_disabled": zoom_icon(False, False),
        "close": close_img(),
        "scissors": scissors_img(),
        "remove_silence": remove_silence_img(),
        "corner_left": corner_img(True),
        "corner_right": corner_img(False),
    }
    # Drawn at twice the pixels too: the buttons' images, which Qt scales to the screen.
    sharp = {
        "play": lambda scale: transport("play", False, scale),
        "play_pressed": lambda scale: transport("play", True, scale),
        "stop": lambda scale: transport("stop", False, scale),
        "stop_pressed": lambda scale: transport("stop", True, scale),
        "zoom_in": lambda scale: zoom_icon(True, True, scale),
        "zoom_out": lambda scale: zoom_icon(False, True, scale),
        "zoom_in_disabled": lambda scale: zoom_icon(True, False, scale),
        "zoom_out_disabled": lambda scale: zoom_icon(False, False, scale),
    }
    for name, draw in sharp.items():
        images[name + "@2x"] = draw(2)
    for name, canvas in images.items():
        canvas.save(os.path.join(out, name + ".png"))


if __name__ == "__main__":
    main()
