#!/usr/bin/env python3
"""How far the codecs' decodes move where a master changes by noise far under hearing, and what
codec-safe delivery decides on each: the master and copies of it with noise added (add-noise.py,
one seed each), each rendered with --codec-check and with --codec-safe.

    codec-safe-spread.py TOOL MASTER.wav [--drive 9] [--seeds 8] [--dbfs -120] [--codecs streaming]
                         [--renders 4]

Prints, for --codec-check, each codec's decoded true peak on the master (twice: from one run to
the next), the range over the seeds and the largest move from the master's; then, for
--codec-safe, each input's renders, outcome, worst decode and loudness, and their spread. The
render settings are those of the measurements: ceiling -1, match off, --true-peak -1 --bits 16."""
import argparse, json, os, subprocess, sys, tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def render(tool, inp, out, drive, *extra):
    r = subprocess.run([tool, inp, out, f"drive={drive}", "ceiling=-1", "match=Off", "--true-peak", "-1",
                        "--bits", "16", "--json", *extra], capture_output=True, text=True)
    text = r.stdout
    return r.returncode, json.loads(text[text.index("{"):]) if "{" in text else None


def main():
    p = argparse.ArgumentParser()
    p.add_argument("tool")
    p.add_argument("master")
    p.add_argument("--drive", type=float, default=9)
    p.add_argument("--seeds", type=int, default=8)
    p.add_argument("--dbfs", type=float, default=-120.0)
    p.add_argument("--codecs", default="streaming")
    p.add_argument("--renders", type=int, default=4)
    a = p.parse_args()
    with tempfile.TemporaryDirectory() as work:
        inputs = [("master", a.master)]
        for seed in range(1, a.seeds + 1):
            noisy = os.path.join(work, f"seed{seed}.wav")
            subprocess.run([sys.executable, os.path.join(HERE, "add-noise.py"), a.master, noisy, "--dbfs",
                            str(a.dbfs), "--seed", str(seed)], check=True)
            inputs.append((f"seed {seed}", noisy))
        out = os.path.join(work, "out.wav")

        checked = [render(a.tool, path, out, a.drive, "--codec-check", a.codecs)[1]["codecs"] for _, path in inputs]
        again = render(a.tool, a.master, out, a.drive, "--codec-check", a.codecs)[1]["codecs"]
        print(f"--codec-check {a.codecs}, drive {a.drive:g}, noise {a.dbfs:g} dBFS rms, {a.seeds} seeds: "
              "decoded true peak (dBTP)")
        for codec, figures in checked[0].items():
            own = figures["true_peak_dbtp"]
            seeds = [c[codec]["true_peak_dbtp"] for c in checked[1:]]
            print(f"  {codec:10} master {own:+.3f}, again {again[codec]['true_peak_dbtp']:+.3f}; seeds "
                  f"{min(seeds):+.3f} to {max(seeds):+.3f}, largest move {max(abs(s - own) for s in seeds):.3f} dB")

        print(f"--codec-safe {a.codecs}, --codec-safe-renders {a.renders}:")
        renders, worst = [], []
        for name, path in inputs:
            status, j = render(a.tool, path, out, a.drive, "--codec-safe", a.codecs, "--codec-safe-renders",
                               str(a.renders), "--codec-safe-best")
            safe = j["codec_safe"]
            peaks = {c: f["true_peak_dbtp"] for c, f in j["codecs"].items()}
            codec = max(peaks, key=peaks.get)
            renders.append(safe["passes"])
            worst.append(peaks[codec])
            outcome = "settled" if safe["settled"] else "NOT settled (refused without --codec-safe-best)"
            print(f"  {name:8} {safe['passes']} renders, {outcome}, worst {codec} {peaks[codec]:+.3f} dBTP, "
                  f"{j['output_loudness_lufs']:.2f} LUFS, cost {safe['loudness_cost_lu']:.2f} LU")
        print(f"  renders {min(renders)} to {max(renders)}, worst decode {min(worst):+.3f} to {max(worst):+.3f} dBTP")


if __name__ == "__main__":
    main()
