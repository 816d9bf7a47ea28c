#!/usr/bin/env python3
"""Draws the dialogs' own toolbar and window icons as small PNG files.

The PNGs beside this script are its output and are what the module embeds;
run it again after changing a drawing: python3 draw_icons.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def dot(self, x, y, c):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, fill=None, edge=None):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                border = x in (x0, x1) or y in (y0, y1)
                if border and edge:
                    self.dot(x, y, edge)
                elif fill:
                    self.dot(x, y, fill)

    def line(self, x0, y0, x1, y1, c):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.dot(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), c)

    def disc(self, cx, cy, r, fill, edge=None):
        for y in range(self.size):
            for x in range(self.size):
                d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
                if edge and r - 1 < d <= r:
                    self.dot(x, y, edge)
                elif d <= r - (1 if edge else 0):
                    self.dot(x, y, fill)

    def save(self, name):
        raw = b"".join(b"\0" + b"".join(struct.pack("BBBB", *p) for p in row) for row in self.px)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.size, self.size, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        with open(os.path.join(HERE, name + ".png"), "wb") as f:
            f.write(png)


INK = (40, 40, 48, 255)
PAPER = (252, 252, 246, 255)
BLUE = (46, 104, 190, 255)
LIGHT_BLUE = (150, 190, 235, 255)
RED = (200, 40, 40, 255)
GREEN = (40, 150, 70, 255)
GREY = (130, 130, 140, 255)
YELLOW = (240, 200, 60, 255)
BROWN = (150, 100, 50, 255)


def lines(c, colour, *segments):
    """Draws each (x0, y0, x1, y1) segment in one colour, in the order given."""
    for x0, y0, x1, y1 in segments:
        c.line(x0, y0, x1, y1, colour)


def sheet(c, x0, y0, x1, y1, rows, left, right):
    """A sheet of paper with a grey line of text at each of rows."""
    c.rect(x0, y0, x1, y1, PAPER, INK)
    for y in rows:
        c.line(left, y, right, y, GREY)


def envelope(c, x0, y0, x1, y1):
    c.rect(x0, y0, x1, y1, PAPER, INK)
    mx = (x0 + x1) // 2
    c.line(x0, y0, mx, (y0 + y1) // 2, INK)
    c.line(x1, y0, mx + (1 if (x1 - x0) % 2 else 0), (y0 + y1) // 2, INK)


def message_icon():
    c = Canvas(32)
    envelope(c, 2, 8, 29, 25)
    c.rect(20, 2, 29, 8, YELLOW, BROWN)  # a stamp-like tab
    c.save("MsgDlgIcon")


def send_icon():
    c = Canvas(16)
    envelope(c, 0, 4, 10, 12)
    for i in range(4):
        c.line(11, 5 + i, 15, 8, BLUE)
    c.line(11, 11, 15, 8, BLUE)
    c.save("SendIcon")


def attach_icon():
    c = Canvas(16)
    # a paper clip: two nested loops
    lines(c, GREY, (5, 2, 5, 12), (10, 4, 10, 14), (5, 2, 7, 0), (7, 0, 8, 0), (8, 0, 10, 2), (10, 2, 10, 4),
          (5, 12, 7, 14), (8, 14, 10, 14))
    lines(c, INK, (7, 4, 7, 11), (7, 11, 8, 12), (8, 12, 8, 3))
    c.save("AttachIcon")


def importance_icons():
    c = Canvas(16)
    lines(c, BLUE, (8, 2, 8, 13), (7, 2, 7, 13))
    for i in range(4):
        c.line(3 + i, 9 + i, 12 - i, 9 + i, BLUE)
    c.save("LowImpIcon")
    c = Canvas(16)
    c.rect(3, 6, 12, 9, GREY, INK)
    c.save("NormImpIcon")
    c = Canvas(16)
    c.rect(7, 1, 8, 10, RED)
    c.rect(7, 12, 8, 14, RED)
    c.save("HighImpIcon")


def arrow_left(c, y, x0, x1, colour):
    c.line(x0, y, x1, y, colour)
    c.line(x0, y, x0 + 3, y - 3, colour)
    c.line(x0, y, x0 + 3, y + 3, colour)


def reply_icons():
    c = Canvas(16)
    arrow_left(c, 6, 1, 11, GREEN)
    lines(c, GREEN, (11, 6, 14, 9), (14, 9, 14, 13))
    c.save("ReplyIcon")
    c = Canvas(16)
    arrow_left(c, 6, 4, 12, GREEN)
    arrow_left(c, 6, 0, 3, GREEN)
    lines(c, GREEN, (12, 6, 14, 9), (14, 9, 14, 13))
    c.save("ReplyAllIcon")
    c = Canvas(16)
    lines(c, BLUE, (1, 8, 13, 8), (14, 8, 10, 4), (14, 8, 10, 12), (1, 8, 1, 13))
    c.save("ForwardIcon")


def edit_icons():
    c = Canvas(16)
    # a curved arrow turning back to the left
    lines(c, BLUE, (4, 6, 10, 6), (10, 6, 13, 9), (13, 9, 13, 11), (13, 11, 11, 13), (4, 6, 7, 3), (4, 6, 7, 9))
    c.save("UndoIcon")
    c = Canvas(16)
    # scissors: two blades crossing, two rings
    lines(c, INK, (4, 1, 10, 9), (11, 1, 5, 9))
    c.disc(4, 12, 2.6, PAPER, RED)
    c.disc(11, 12, 2.6, PAPER, RED)
    c.save("CutIcon")
    c = Canvas(16)
    c.rect(1, 1, 9, 11, PAPER, INK)
    sheet(c, 6, 4, 14, 14, (7, 9, 11), 8, 12)
    c.save("CopyIcon")
    c = Canvas(16)
    c.rect(1, 2, 11, 14, (200, 160, 100, 255), BROWN)  # clipboard
    c.rect(4, 1, 8, 3, GREY, INK)
    sheet(c, 7, 6, 14, 15, (9, 11, 13), 9, 12)
    c.save("PasteIcon")


def generic_file_icon():
    c = Canvas(32)
    c.rect(6, 2, 25, 29, PAPER, INK)
    for i in range(6):
        c.line(20 + i, 2, 25, 7 - i, PAPER)
    lines(c, INK, (20, 2, 25, 7), (20, 2, 20, 7), (20, 7, 25, 7))
    for y in range(11, 27, 3):
        c.line(10, y, 21, y, LIGHT_BLUE)
    c.save("FileIcon")


if __name__ == "__main__":
    message_icon()
    send_icon()
    attach_icon()
    importance_icons()
    reply_icons()
    edit_icons()
    generic_file_icon()
