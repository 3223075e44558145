"""PNG pictures and WAV sound for the browser build's tests: writing the
fixtures that `kwint make` turns into movies, and reading the pictures the
browser and `kwint export` give, as rows of RGB bytes."""

import struct
import wave
import zlib


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_palettised_png(path, width, height, pixels, palette):
    """pixels: width * height palette indices; palette: 256 (r, g, b)."""
    rows = b"".join(b"\0" + bytes(pixels[y * width:(y + 1) * width]) for y in range(height))
    data = b"\x89PNG\r\n\x1a\n"
    data += _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
    data += _chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    data += _chunk(b"IDAT", zlib.compress(rows, 6))
    data += _chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def write_wav(path, rate, seconds, tone):
    """A 16-bit stereo WAV: tone(i) gives the (left, right) sample i."""
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<hh", *tone(i)) for i in range(int(rate * seconds))))


def read_png(data):
    """(width, height, rgb bytes) of an 8-bit, non-interlaced PNG: grey,
    RGB, palette, grey with alpha or RGBA."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, palette = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and interlace == 0, "only 8-bit, non-interlaced PNG"
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    out = bytearray(height * stride)
    prev = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = prev[i]
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                corner = prev[i - channels] if i >= channels else 0
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        out[y * stride:(y + 1) * stride] = line
        prev = line
    if colour == 2:
        return width, height, bytes(out)
    rgb = bytearray(width * height * 3)
    for i in range(width * height):
        if colour == 3:
            rgb[3 * i:3 * i + 3] = palette[3 * out[i]:3 * out[i] + 3]
        elif colour in (0, 4):
            rgb[3 * i:3 * i + 3] = bytes([out[channels * i]]) * 3
        else:
            rgb[3 * i:3 * i + 3] = out[4 * i:4 * i + 3]
    return width, height, bytes(rgb)


def matching(a, b, tolerance=2):
    """The share of pixels (rgb bytes of the same size) whose channels differ
    by at most `tolerance`."""
    assert len(a) == len(b)
    same = 0
    for i in range(0, len(a), 3):
        if abs(a[i] - b[i]) <= tolerance and abs(a[i + 1] - b[i + 1]) <= tolerance and \
                abs(a[i + 2] - b[i + 2]) <= tolerance:
            same += 1
    return same / (len(a) // 3)
