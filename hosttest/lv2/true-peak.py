#!/usr/bin/env python3
"""The true peak of a WAV file, read at 16 points a sample (and at 4, from the same filter), over
all of it but the first and last SKIP seconds; needs numpy.

    true-peak.py FILE.wav [--skip 0.1] [--middle MIDDLE.wav]

The reconstruction is a Kaiser-windowed sinc (beta 10) with 128 taps a phase, cut off at the
file's Nyquist frequency; each phase sums to one, and phase 0 is the samples themselves. The whole
file is reconstructed before the ends are skipped, so the edges' ringing is never read.
--middle also writes the part that is read as 32-bit float, with a 5 ms half-sine fade on either
side taken from the skipped part, for a meter that cannot skip (ffmpeg's ebur128) and would
otherwise read the step at a cut as an overshoot."""
import argparse, math, struct, sys

import numpy as np

PHASES, TAPS, BETA = 16, 128, 10.0


def read_wav(path):
    with open(path, "rb") as f:
        b = f.read()
    if b[:4] != b"RIFF" or b[8:12] != b"WAVE":
        sys.exit(f"{path}: not a RIFF/WAVE file")
    p, fmt, data = 12, None, None
    while p + 8 <= len(b):
        cid, size = b[p:p + 4], struct.unpack_from("<I", b, p + 4)[0]
        if cid == b"fmt ":
            tag, channels, rate = struct.unpack_from("<HHI", b, p + 8)
            bits = struct.unpack_from("<H", b, p + 22)[0]
            if tag == 0xFFFE:
                tag = struct.unpack_from("<H", b, p + 32)[0]
            fmt = (tag, channels, rate, bits)
        elif cid == b"data":
            data = b[p + 8:p + 8 + size]
        p += 8 + size + (size & 1)
    if fmt is None or data is None:
        sys.exit(f"{path}: no fmt or data chunk")
    tag, channels, rate, bits = fmt
    if tag == 3 and bits == 32:
        x = np.frombuffer(data[:len(data) // 4 * 4], dtype="<f4").astype(np.float64)
    elif tag == 1 and bits == 16:
        x = np.frombuffer(data[:len(data) // 2 * 2], dtype="<i2") / 32768.0
    elif tag == 1 and bits == 24:
        raw = np.frombuffer(data[:len(data) // 3 * 3], dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        x = ((raw[:, 0] << 8 | raw[:, 1] << 16 | raw[:, 2] << 24) >> 8) / 8388608.0
    else:
        sys.exit(f"{path}: unsupported format {tag}/{bits}")
    frames = len(x) // channels
    return rate, x[:frames * channels].reshape(frames, channels)


def write_wav(path, rate, x):
    data = x.astype("<f4").tobytes()
    frames, channels = x.shape
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 26 + 12 + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHHH", 18, 3, channels, rate, rate * channels * 4, channels * 4, 32, 0))
        f.write(b"fact" + struct.pack("<II", 4, frames))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def phase_filters():
    length = PHASES * TAPS
    m = np.arange(length)
    window = np.kaiser(length + 1, BETA)[:length]  # symmetric about the centre tap, length / 2
    proto = np.sinc((m - length // 2) / PHASES) * window
    filters = proto.reshape(TAPS, PHASES).T.copy()  # filters[p][k] = proto[PHASES * k + p]
    return filters / filters.sum(axis=1, keepdims=True)


def db(v):
    return 20 * math.log10(v) if v > 0 else float("-inf")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("wav")
    ap.add_argument("--skip", type=float, default=0.1)
    ap.add_argument("--middle")
    args = ap.parse_args()
    rate, x = read_wav(args.wav)
    skip = int(round(args.skip * rate))
    if len(x) <= 2 * skip + TAPS:
        sys.exit(f"{args.wav}: too short")
    filters = phase_filters()
    peak16 = peak4 = 0.0
    for c in range(x.shape[1]):
        for p in range(PHASES):
            # the value a p/16 of a sample after each sample
            y = np.convolve(x[:, c], filters[p])[TAPS // 2:TAPS // 2 + len(x)]
            top = float(np.max(np.abs(y[skip:len(x) - skip])))
            peak16 = max(peak16, top)
            if p % (PHASES // 4) == 0:
                peak4 = max(peak4, top)
    sample = float(np.max(np.abs(x[skip:len(x) - skip])))
    print(f"true_peak16_db={db(peak16):.3f} true_peak4_db={db(peak4):.3f} sample_peak_db={db(sample):.3f}")
    if args.middle:
        fade = int(round(0.005 * rate))
        middle = x[skip - fade:len(x) - skip + fade].copy()
        ramp = np.sin(0.5 * np.pi * (np.arange(fade) + 0.5) / fade)[:, None]
        middle[:fade] *= ramp
        middle[len(middle) - fade:] *= ramp[::-1]
        write_wav(args.middle, rate, middle)


if __name__ == "__main__":
    main()
