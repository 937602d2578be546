#!/usr/bin/env python3
"""A WAV file with white noise far under hearing added to it: the same music, a different input
to the codecs' decisions.

    add-noise.py IN.wav OUT.wav [--dbfs -120] [--seed 1]

The noise is Gaussian, its rms the level given against full scale, seeded, independent in each
channel; the file keeps its rate, channels and sample width (16, 24 or 32-bit integer). Needs sox."""
import argparse, random, subprocess, sys


def main():
    p = argparse.ArgumentParser()
    p.add_argument("inp")
    p.add_argument("out")
    p.add_argument("--dbfs", type=float, default=-120.0)
    p.add_argument("--seed", type=int, default=1)
    a = p.parse_args()
    info = lambda flag: subprocess.run(["soxi", flag, a.inp], capture_output=True, text=True, check=True).stdout.strip()
    rate, channels, bits = info("-r"), info("-c"), int(info("-b"))
    width = bits // 8
    if info("-e") != "Signed Integer PCM" or width not in (2, 3, 4):
        sys.exit("add-noise.py: 16, 24 or 32-bit integer WAV only")
    frames = subprocess.run(["sox", a.inp, "-t", "raw", "-e", "signed-integer", "-b", str(bits), "-L", "-"],
                            capture_output=True, check=True).stdout
    full = float(1 << (8 * width - 1))
    rms = full * 10.0 ** (a.dbfs / 20.0)
    rng = random.Random(a.seed)
    out = bytearray(len(frames))
    for at in range(0, len(frames), width):
        value = int.from_bytes(frames[at:at + width], "little", signed=True)
        value = int(round(value + rng.gauss(0.0, rms)))
        value = max(-int(full), min(int(full) - 1, value))
        out[at:at + width] = value.to_bytes(width, "little", signed=True)
    raw = ["-t", "raw", "-e", "signed-integer", "-b", str(bits), "-L", "-r", rate, "-c", channels]
    subprocess.run(["sox", *raw, "-", "-b", str(bits), a.out], input=bytes(out), check=True)


if __name__ == "__main__":
    main()
