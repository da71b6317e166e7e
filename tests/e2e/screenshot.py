"""Saves the X screen as a PNG. Xvfb keeps its screen in an XWD file under
-fbdir, so no grabbing tool is needed: the file is read and re-encoded here."""
import struct
import zlib


def _png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")


class Screen:
    """The X screen as Xvfb last wrote it: rows of R G B bytes."""

    def __init__(self, xwd_path):
        with open(xwd_path, "rb") as f:
            data = f.read()
        fields = struct.unpack(">25I", data[:100])
        header_size, _, _, depth, width, height = fields[:6]
        byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
        ncolors = fields[19]
        if bits_per_pixel != 32 or depth != 24:
            raise ValueError(f"unexpected screen format: {depth} bit depth, {bits_per_pixel} bits per pixel")
        offset = header_size + ncolors * 12
        self.width, self.height = width, height
        self.rows = []
        for y in range(height):
            line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * 4]
            if byte_order == 0:  # least significant byte first: B G R X
                b, g, r = line[0::4], line[1::4], line[2::4]
            else:  # X R G B
                r, g, b = line[1::4], line[2::4], line[3::4]
            row = bytearray(width * 3)
            row[0::3], row[1::3], row[2::3] = r, g, b
            self.rows.append(bytes(row))

    def count(self, colour):
        """How many pixels show exactly `colour` (R, G, B)."""
        wanted = bytes(colour)
        return sum(sum(1 for x in range(0, len(row), 3) if row[x:x + 3] == wanted)
                   for row in self.rows if wanted in row)

    def area(self, x, y, width, height):
        """The pixels of a rectangle, clipped to the screen, as one byte string per row."""
        x0, x1 = max(0, x), min(self.width, x + width)
        return [row[x0 * 3:x1 * 3] for row in self.rows[max(0, y):min(self.height, y + height)]]


def differing(first, second):
    """How many pixels differ between two areas of the same size."""
    return sum(1 for a, b in zip(first, second) for x in range(0, len(a), 3) if a[x:x + 3] != b[x:x + 3])


def xwd_to_png(xwd_path, png_path):
    screen = Screen(xwd_path)
    with open(png_path, "wb") as f:
        f.write(_png(screen.width, screen.height, screen.rows))
    return png_path
