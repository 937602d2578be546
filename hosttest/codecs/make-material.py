#!/usr/bin/env python3
"""Loud-master material from real recordings: acoustic drums from Debian's Hydrogen kits and
piano, bass and strings played by fluidsynth from the FluidR3 General MIDI soundfont.

    make-material.py OUT.wav [--seconds 32] [--rate 44100] [--small]

Needs the packages sox, fluidsynth, fluid-soundfont-gm and hydrogen-drumkits. With --small the
drums are the General MIDI kit of the small TimGM6mb soundfont (timgm6mb-soundfont), which plays
everything: the material the tests make for themselves."""
import argparse, array, os, struct, subprocess, sys, tempfile, wave

KIT = "/usr/share/hydrogen/data/drumkits/ColomboAcousticDrumkit"
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
SMALL_SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
BPM = 120
BEAT = 60.0 / BPM


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def gm_drums(bars, ticks):
    """The drum pattern below on the General MIDI percussion channel."""
    events = []
    for bar in range(bars):
        for eighth in range(8):
            t = bar * 4 * ticks + eighth * ticks // 2
            hits = [(42, 70 if eighth % 2 else 95)]
            if eighth in (0, 3, 4):
                hits.append((36, 127))
            if eighth in (2, 6):
                hits.append((38, 118))
            if bar % 8 == 0 and eighth == 0:
                hits.append((49, 100))
            for note, velocity in hits:
                events.append((t, bytes([0x99, note, velocity])))
                events.append((t + ticks // 4, bytes([0x89, note, 0])))
    return events


def midi_song(bars, drums=False):
    """Piano chords, a bass line and a string pad over C - Am - F - G (and the drums, if asked),
    as a type-0 MIDI file."""
    ticks = 480
    events = gm_drums(bars, ticks) if drums else []  # (tick, bytes)
    for channel, program in ((0, 0), (1, 33), (2, 48)):
        events.append((0, bytes([0xC0 | channel, program])))
    events.append((0, bytes([0xB2, 7, 70])))  # strings a little lower
    chords = [(60, 64, 67), (57, 60, 64), (53, 57, 60), (55, 59, 62)]
    for bar in range(bars):
        root = chords[bar % 4]
        start = bar * 4 * ticks
        for beat in range(4):  # piano: the chord on every beat
            t = start + beat * ticks
            for note in root:
                events.append((t, bytes([0x90, note, 100])))
                events.append((t + ticks - 20, bytes([0x80, note, 0])))
        for eighth in range(8):  # bass: the root in eighths, an octave jump on the off-beats
            t = start + eighth * ticks // 2
            note = root[0] - 24 + (12 if eighth % 2 else 0)
            events.append((t, bytes([0x91, note, 110])))
            events.append((t + ticks // 2 - 10, bytes([0x81, note, 0])))
        for note in (root[0] + 12, root[1] + 12, root[2] + 12):  # strings: the whole bar
            events.append((start, bytes([0x92, note, 80])))
            events.append((start + 4 * ticks - 10, bytes([0x82, note, 0])))
    events.sort(key=lambda e: (e[0], e[1][0] & 0xF0 == 0x90))
    track, last = bytearray(), 0
    track += vlq(0) + b"\xFF\x51\x03" + struct.pack(">I", int(BEAT * 1e6))[1:]
    for t, data in events:
        track += vlq(t - last) + data
        last = t
    track += vlq(ticks) + b"\xFF\x2F\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, ticks) + b"MTrk" + struct.pack(">I", len(track)) + track


def read_stereo(path, rate, tmp):
    """A sample as floats, stereo interleaved, at the rate."""
    out = os.path.join(tmp, "s.wav")
    subprocess.run(["sox", path, "-r", str(rate), "-c", "2", "-b", "16", out], check=True)
    with wave.open(out) as w:
        data = array.array("h", w.readframes(w.getnframes()))
    return array.array("f", (v / 32768.0 for v in data))


def mix_into(mix, sample, at, gain):
    n = min(len(sample), len(mix) - at)
    for i in range(max(0, n)):
        mix[at + i] += gain * sample[i]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("--seconds", type=float, default=32.0)
    p.add_argument("--rate", type=int, default=44100)
    p.add_argument("--small", action="store_true")
    a = p.parse_args()
    bars = max(1, int(a.seconds / (4 * BEAT)))
    frames = int(bars * 4 * BEAT * a.rate)
    with tempfile.TemporaryDirectory() as tmp:
        mid = os.path.join(tmp, "song.mid")
        with open(mid, "wb") as f:
            f.write(midi_song(bars, drums=a.small))
        music = os.path.join(tmp, "music.wav")
        subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", str(a.rate), "-F", music,
                        SMALL_SOUNDFONT if a.small else SOUNDFONT, mid],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if a.small:
            # One synthesiser played it all: the mix peaks at -1 dBFS, 24-bit.
            subprocess.run(["sox", music, "-b", "24", a.out, "trim", "0", f"{frames}s", "gain", "-n", "-1"],
                           check=True)
            print("wrote", a.out)
            return 0
        kick = read_stereo(f"{KIT}/bassdrum-4mics-br-stereo-normal3.flac", a.rate, tmp)
        snare = read_stereo(f"{KIT}/snare-opaque-normal-mic-rimshot2.flac", a.rate, tmp)
        hat = read_stereo(f"{KIT}/hihat-closed-4.flac", a.rate, tmp)
        crash = read_stereo(f"{KIT}/crash20i__crash.flac", a.rate, tmp)
        drums = array.array("f", bytes(4 * 2 * frames))
        for bar in range(bars):
            for eighth in range(8):
                at = 2 * int((bar * 4 + eighth / 2) * BEAT * a.rate)
                mix_into(drums, hat, at, 0.5 if eighth % 2 else 0.7)
                if eighth in (0, 3, 4):
                    mix_into(drums, kick, at, 1.0)
                if eighth in (2, 6):
                    mix_into(drums, snare, at, 0.9)
            if bar % 8 == 0:
                mix_into(drums, crash, 2 * int(bar * 4 * BEAT * a.rate), 0.6)
        peak = max(abs(v) for v in drums) or 1.0
        drums_wav = os.path.join(tmp, "drums.wav")
        with wave.open(drums_wav, "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(a.rate)
            w.writeframes(array.array("h", (int(max(-32767, min(32767, v / peak * 0.9 * 32767))) for v in drums)).tobytes())
        # Drums and music side by side, then a mix that peaks at -1 dBFS, 24-bit.
        mixed = os.path.join(tmp, "mixed.wav")
        subprocess.run(["sox", "-m", "-v", "0.5", drums_wav, "-v", "0.5", music, "-b", "32", "-e", "floating-point", mixed,
                        "trim", "0", f"{frames}s"], check=True)
        subprocess.run(["sox", mixed, "-b", "24", a.out, "gain", "-n", "-1"], check=True)
    print("wrote", a.out)


if __name__ == "__main__":
    sys.exit(main())
