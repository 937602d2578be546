#!/usr/bin/env python3
"""The figures of docs/measurements.md, each made from the built tools' own output.

    python3 scripts/figures.py FIGURE BUILD OUT_DIR

FIGURE: aliasing, rate-conversion, codecs, cpu or bypass. Prints the figures' numbers too.
"""
import json
import os
import subprocess
import sys
import tempfile
import wave

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

BG, PANEL, CREAM, CYAN, BLUE, WARN = "#10131c", "#181d2a", "#f7ecd2", "#19f0d8", "#3d8bff", "#ff9f43"


def style():
    plt.rcParams.update({
        "figure.facecolor": BG, "axes.facecolor": PANEL, "axes.edgecolor": "#3a3f4d",
        "axes.labelcolor": CREAM, "text.color": CREAM, "xtick.color": CREAM, "ytick.color": CREAM,
        "grid.color": "#2a3040", "axes.grid": True, "font.size": 11, "legend.facecolor": PANEL,
        "legend.edgecolor": "#3a3f4d",
    })


def tool(build, *args):
    """Runs the render tool; returns its JSON summary (with --json) or its output."""
    run = subprocess.run([os.path.join(build, "tools", "vt-clipper-render"), *args],
                         capture_output=True, text=True)
    if run.returncode not in (0, 3):
        sys.exit("vt-clipper-render %s failed: %s" % (" ".join(args), run.stderr or run.stdout))
    if "--json" in args:
        return json.loads(run.stdout[run.stdout.index("{"):])
    return run.stdout


def write_wav(path, audio, rate):
    """Float stereo (n x 2) to a 32-bit float WAV through sox (Python's wave writes integers only)."""
    raw = path + ".f32"
    np.asarray(audio, dtype="<f4").tofile(raw)
    subprocess.run(["sox", "-V1", "-t", "f32", "-r", str(rate), "-c", "2", raw, "-e", "floating-point", "-b", "32", path], check=True)
    os.remove(raw)


def read_wav(path):
    raw = path + ".f32"
    subprocess.run(["sox", "-V1", path, "-t", "f32", "-e", "floating-point", "-b", "32", raw], check=True)
    audio = np.fromfile(raw, dtype="<f4").reshape(-1, 2)
    os.remove(raw)
    return audio


def save(fig, out, name):
    path = os.path.join(out, name)
    fig.savefig(path, dpi=100, facecolor=BG)
    plt.close(fig)
    print("wrote", path)


def labelled_bars(ax, labels, values, colours, texts, left=0.0, pad=0.1):
    """Horizontal bars from `left`, the first on top, each with its text just past its end."""
    ax.barh(labels, np.array(values) - left, left=left, color=colours)
    for i, (v, text) in enumerate(zip(values, texts)):
        ax.text(max(v, left) + pad, i, text, va="center")
    ax.invert_yaxis()


def finish(fig, ax, out, name, xlabel, ylabel, title):
    ax.set_xlabel(xlabel)
    ax.set_ylabel(ylabel)
    ax.set_title(title)
    fig.tight_layout()
    save(fig, out, name)


def aliasing(build, out, work):
    """A -6 dBFS 5 kHz sine clipped 12 dB at 48 kHz: the plug-in's 4x path against a 16x render."""
    rate, seconds = 48000, 2
    t = np.arange(rate * seconds) / rate
    sine = 0.5 * np.sin(2 * np.pi * 5000 * t)
    src = os.path.join(work, "sine5k.wav")
    write_wav(src, np.stack([sine, sine], axis=1), rate)
    fig, ax = plt.subplots(figsize=(11, 5))
    for factor, colour in ((4, WARN), (16, CYAN)):
        dst = os.path.join(work, "sine5k-%dx.wav" % factor)
        tool(build, src, dst, "drive=12", "ceiling=-6", "match=Off", "--float", "--oversampling", str(factor))
        x = read_wav(dst)[rate // 2: rate // 2 + rate, 0]  # one exact second: every tone on a 1 Hz bin
        spectrum = np.abs(np.fft.rfft(x)) / (len(x) / 2)
        db = 20 * np.log10(np.maximum(spectrum, 1e-12))
        db -= db[5000]
        harmonics = np.zeros_like(db, dtype=bool)
        harmonics[5000::5000] = True
        audible = np.arange(len(db)) >= 20
        audible &= np.arange(len(db)) <= 20000
        rest = 10 * np.log10(np.sum(spectrum[audible & ~harmonics] ** 2) / spectrum[5000] ** 2)
        label = "%s: audible aliasing %.1f dB" % ("4x, the plug-in's live path" if factor == 4 else "--oversampling 16", rest)
        ax.plot(np.arange(len(db)) / 1000, db, color=colour, lw=0.8, label=label)
        print("aliasing %dx: %.1f dB" % (factor, rest))
    ax.set_xlim(0, 24)
    ax.set_ylim(-160, 5)
    ax.legend(loc="lower left")
    finish(fig, ax, out, "aliasing.png", "frequency (kHz)", "level against the 5 kHz tone (dB)",
           "A 5 kHz sine clipped 12 dB at 48 kHz: what folds back below 20 kHz")


def true_peak(build, path, work):
    """The tool's BS.1770 true peak of a file, as its summary reads any input."""
    return tool(build, path, os.path.join(work, "measured.wav"), "bypass=Bypass", "--json")["input_true_peak_dbtp"]


def rate_conversion(build, out, work):
    """A 96 kHz master delivered at 44.1 kHz: converted afterwards, or by the tool with the limit held after."""
    song = os.path.join(work, "song.wav")
    tool(build, "--write-demo", song, "--song")
    song96 = os.path.join(work, "song96.wav")
    subprocess.run(["sox", song, "-r", "96000", song96, "rate", "-v"], check=True)
    settings = ["drive=9", "ceiling=-1", "match=Off", "--true-peak", "-1"]
    at96 = os.path.join(work, "m96.wav")
    tool(build, song96, at96, *settings, "--float")
    after = os.path.join(work, "m96-sox441.wav")
    subprocess.run(["sox", at96, "-r", "44100", "-e", "floating-point", "-b", "32", after, "rate", "-v"], check=True)
    inside = os.path.join(work, "m441.wav")
    tool(build, song96, inside, *settings, "--rate", "44100", "--float")
    bars = [("96 kHz, --true-peak -1", true_peak(build, at96, work)),
            ("then sox rate -v to 44.1 kHz", true_peak(build, after, work)),
            ("--rate 44100 --true-peak -1", true_peak(build, inside, work))]
    fig, ax = plt.subplots(figsize=(10, 4.5))
    for name, v in bars:
        print("rate conversion: %s %+.2f dBTP" % (name, v))
    labelled_bars(ax, [b[0] for b in bars], [b[1] for b in bars], [CYAN, WARN, CYAN],
                  ["%+.2f dBTP" % b[1] for b in bars], left=-3, pad=0.05)
    ax.axvline(-1, color=BLUE, ls="--", lw=1)
    ax.set_xlim(-3, 2)
    finish(fig, ax, out, "rate-conversion.png", "true peak (dBTP, BS.1770)", None,
           "The demo song clipped at 96 kHz, delivered at 44.1 kHz under -1 dBTP")


def codecs(build, out, work):
    """Decoded true peaks after four codecs, before and after --codec-safe."""
    song = os.path.join(work, "song.wav")
    tool(build, "--write-demo", song, "--song")
    settings = ["drive=9", "ceiling=-1", "match=Off", "--true-peak", "-1", "--bits", "16", "--json"]
    before = tool(build, song, os.path.join(work, "checked.wav"), *settings, "--codec-check", "streaming")
    after = tool(build, song, os.path.join(work, "safe.wav"), *settings, "--codec-safe", "streaming")
    names = list(before["codecs"].keys())
    x = np.arange(len(names))
    fig, ax = plt.subplots(figsize=(10, 4.5))
    b = [before["codecs"][n]["true_peak_dbtp"] for n in names]
    a = [after["codecs"][n]["true_peak_dbtp"] for n in names]
    ax.bar(x - 0.2, np.array(b) + 4, 0.4, bottom=-4, color=WARN, label="--codec-check (the plain master)")
    ax.bar(x + 0.2, np.array(a) + 4, 0.4, bottom=-4, color=CYAN,
           label="--codec-safe: %d renders, %.2f LU" % (after["codec_safe"]["passes"], after["codec_safe"]["loudness_cost_lu"]))
    for i in range(len(names)):
        ax.text(i - 0.2, b[i] + 0.08, "%+.2f" % b[i], ha="center")
        ax.text(i + 0.2, a[i] + 0.08, "%+.2f" % a[i], ha="center")
        print("codecs: %s %+.2f -> %+.2f dBTP" % (names[i], b[i], a[i]))
    ax.axhline(-1, color=BLUE, ls="--", lw=1)
    ax.set_xticks(x, names)
    ax.set_ylim(-4, 2)
    ax.legend(loc="lower right")
    finish(fig, ax, out, "codecs.png", None, "decoded true peak (dBTP)",
           "The demo song at -1 dBTP, %.1f LUFS, after streaming codecs" % before["output_loudness_lufs"])


def cpu(build, out, work):
    """The benchmarks' cost of each path, as a ratio to JUCE's 4x oversampler in the same run."""
    cases = ["Baseline/Oversampling", "Full/program", "Multiband/program", "Full/program/live8x", "Full/program/live16x",
             "Full/program/live32x", "Multiband/program/live16x", "TruePeakLimiter/-1dBTP"]
    report = os.path.join(work, "bench.json")
    subprocess.run([os.path.join(build, "benchmarks", "vt_bench"), "--benchmark_filter=^(%s)$" % "|".join(cases),
                    "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true",
                    "--benchmark_out=" + report, "--benchmark_out_format=json"], capture_output=True, text=True, check=True)
    with open(report) as f:
        runs = json.load(f)["benchmarks"]
    times = {r["run_name"]: r["real_time"] for r in runs if r.get("aggregate_name") == "median"}
    base = times["Baseline/Oversampling"]
    names = [c for c in cases if c in times]
    ratios = [times[c] / base for c in names]
    fig, ax = plt.subplots(figsize=(10, 5))
    for name, r in zip(names, ratios):
        print("cpu: %s %.2fx" % (name, r))
    labelled_bars(ax, names, ratios, [CREAM if n.startswith("Baseline") else CYAN for n in names],
                  ["%.2fx" % r for r in ratios])
    finish(fig, ax, out, "cpu.png", "time per block against JUCE's 4x oversampler alone (median of three)", None,
           "Stereo at 48 kHz, blocks of 512 (vt_bench)")


def bypass(build, out, work):
    """Bypass and mix 0 against the input: not one sample differs, at three rates."""
    rows = []
    for rate in (44100, 48000, 96000):
        n = rate * 2
        rng = np.random.default_rng(7)
        noise = rng.uniform(-0.95, 0.95, size=(n, 2))
        loud, quiet = os.path.join(work, "noise%d.wav" % rate), os.path.join(work, "quiet%d.wav" % rate)
        write_wav(loud, noise, rate)
        write_wav(quiet, noise * 0.1, rate)
        # The last row, for comparison: quiet noise (-20 dB) through the oversampling filters
        # without a sample clipped: what the filters alone change.
        for label, src, settings in (("bypass", loud, ["bypass=Bypass", "drive=12"]), ("mix 0 %", loud, ["mix=0", "drive=12"]),
                                     ("the filters alone", quiet, ["drive=0", "match=Off", "ceiling=0", "soft=0"])):
            dst = os.path.join(work, "bypassed.wav")
            tool(build, src, dst, *settings, "--float")
            diff = np.max(np.abs(read_wav(dst) - read_wav(src)))
            rows.append((rate, label, diff))
            print("bypass: %d Hz %s: largest difference %s" % (rate, label, "0 (bit for bit)" if diff == 0 else "%.1f dB" % (20 * np.log10(diff))))
    fig, ax = plt.subplots(figsize=(10, 4.5))
    labels = ["%s, %.1f kHz" % (l, r / 1000) for r, l, _ in rows]
    values = [(-200 if d == 0 else 20 * np.log10(d)) for _, _, d in rows]
    labelled_bars(ax, labels, values, [CYAN if v <= -200 else WARN for v in values],
                  ["0: bit for bit" if v <= -200 else "%.1f dB" % v for v in values], left=-200, pad=2)
    ax.set_xlim(-200, 0)
    finish(fig, ax, out, "bypass.png", "largest difference from the input, latency compensated (dB)", None,
           "Full-band noise: bypass and mix 0 against the oversampling filters alone")


def main():
    figure, build, out = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(out, exist_ok=True)
    style()
    makers = {"aliasing": aliasing, "rate-conversion": rate_conversion, "codecs": codecs, "cpu": cpu, "bypass": bypass}
    if figure not in makers:
        sys.exit("figures.py: no figure %r (%s)" % (figure, ", ".join(makers)))
    with tempfile.TemporaryDirectory() as work:
        makers[figure](build, out, work)


if __name__ == "__main__":
    main()
