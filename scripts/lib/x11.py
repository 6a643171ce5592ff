#!/usr/bin/env python3
"""Small X helpers for the demo, with nothing beyond Python and the X libraries.

    x11.py png XVFB_SCREEN_FILE OUT.png [X Y W H]   the virtual screen (Xvfb -fbdir) as PNG
    x11.py click X Y                                a left click at a screen position ($DISPLAY)
"""
import ctypes
import struct
import sys
import time
import zlib


def screen_to_png(source, out, box=None):
    data = open(source, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, depth, width, height = fields[0], fields[3], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel != 32 or depth != 24:
        raise SystemExit(f"x11.py: a screen of {depth} bits in {bits_per_pixel} is not read here")
    pixels = data[header_size + ncolors * 12:]
    x0, y0, w, h = box if box else (0, 0, width, height)
    x0, y0 = max(0, x0), max(0, y0)
    w, h = min(w, width - x0), min(h, height - y0)
    rows = bytearray()
    for y in range(y0, y0 + h):
        line = pixels[y * bytes_per_line + x0 * 4:y * bytes_per_line + (x0 + w) * 4]
        rows.append(0)
        if byte_order == 0:  # least significant byte first: B G R x
            rgb = bytearray(w * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        else:
            rgb = bytearray(w * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[1::4], line[2::4], line[3::4]
        rows += rgb

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b"")
    open(out, "wb").write(png)


def click(x, y):
    xlib = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    display = xlib.XOpenDisplay(None)
    if not display:
        raise SystemExit("x11.py: cannot open the display")
    display = ctypes.c_void_p(display)
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    xlib.XFlush(display)
    time.sleep(0.2)
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    xlib.XFlush(display)
    time.sleep(0.1)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    xlib.XFlush(display)
    xlib.XCloseDisplay(display)


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "png":
        screen_to_png(sys.argv[2], sys.argv[3], tuple(map(int, sys.argv[4:8])) if len(sys.argv) == 8 else None)
    elif len(sys.argv) == 4 and sys.argv[1] == "click":
        click(int(sys.argv[2]), int(sys.argv[3]))
    else:
        raise SystemExit(__doc__)
