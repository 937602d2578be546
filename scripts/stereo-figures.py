#!/usr/bin/env python3
"""How far a render moved a stereo file's image: the output's side less the input's, over the
input's side (dB), and how far the level difference between left and right moved, as a root
mean square over windows of 10 ms where both channels sound (dB). The same figures as the
tests' (tests/StereoImage.h). The two files are the same length and aligned, as the render
tool writes them. With --gain the input is taken at that gain first: the drive of a render with
match off, so that only what the clipper did counts.

    scripts/stereo-figures.py INPUT.wav OUTPUT.wav [--gain DB]"""
import math, struct, sys


def read_wav(path):
    """The two channels as lists of floats, and the rate: 16-, 24- or 32-bit PCM, or 32-bit float."""
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(path + " is not a WAV file")
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            code, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if code == 0xFFFE:
                code = struct.unpack("<H", body[24:26])[0]
            fmt = (code, channels, rate, bits)
        elif tag == b"data":
            samples = body
        at += 8 + size + (size & 1)
    code, channels, rate, bits = fmt
    if channels != 2:
        sys.exit(path + " is not stereo")
    if code == 3 and bits == 32:
        values = struct.unpack("<%df" % (len(samples) // 4), samples)
    elif code == 1 and bits == 16:
        values = [v / 32768.0 for v in struct.unpack("<%dh" % (len(samples) // 2), samples)]
    elif code == 1 and bits == 24:
        values = [int.from_bytes(samples[i:i + 3], "little", signed=True) / 8388608.0
                  for i in range(0, len(samples) - 2, 3)]
    elif code == 1 and bits == 32:
        values = [v / 2147483648.0 for v in struct.unpack("<%di" % (len(samples) // 4), samples)]
    else:
        sys.exit(path + ": format %d, %d bits, is not read here" % (code, bits))
    return list(values[0::2]), list(values[1::2]), rate


def side_error_db(a, b):
    n = min(len(a[0]), len(b[0]))
    error = side = 0.0
    for i in range(n):
        s_in = 0.5 * (a[0][i] - a[1][i])
        s_out = 0.5 * (b[0][i] - b[1][i])
        error += (s_out - s_in) ** 2
        side += s_in ** 2
    return 10.0 * math.log10(error / side)


def level_difference_movement_db(a, b, rate):
    window = int(0.01 * rate)
    n = min(len(a[0]), len(b[0]))

    def rms(x, start):
        return math.sqrt(sum(v * v for v in x[start:start + window]) / window)

    total, windows = 0.0, 0
    for start in range(0, n - window + 1, window):
        levels = [rms(a[0], start), rms(a[1], start), rms(b[0], start), rms(b[1], start)]
        if min(levels) < 1e-4:
            continue
        moved = 20.0 * math.log10((levels[2] / levels[3]) / (levels[0] / levels[1]))
        total += moved * moved
        windows += 1
    return math.sqrt(total / windows) if windows else 0.0


def main():
    if len(sys.argv) not in (3, 5) or (len(sys.argv) == 5 and sys.argv[3] != "--gain"):
        sys.exit(__doc__)
    a, b = read_wav(sys.argv[1]), read_wav(sys.argv[2])
    if len(sys.argv) == 5:
        gain = 10.0 ** (float(sys.argv[4]) / 20.0)
        a = ([v * gain for v in a[0]], [v * gain for v in a[1]], a[2])
    print("side error %.1f dB, level difference moved %.2f dB" %
          (side_error_db(a, b), level_difference_movement_db(a, b, a[2])))


main()
