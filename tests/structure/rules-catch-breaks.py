#!/usr/bin/env python3
"""scripts/check-structure.py refuses each break of its rules, on small trees made for it, and
passes the same trees without the break."""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-structure.py")

# A tree that keeps every rule: the shell over the engine, the window over the shell.
CLEAN = {
    "source/vt/dsp/Filter.h": "",
    "source/Processor/engine/Engine.h": '#include "vt/dsp/Filter.h"\n',
    "source/Processor/engine/Engine.cpp": '#include "Processor/engine/Engine.h"\n',
    "source/Processor/presets/Presets.h": "",
    "source/Processor/ClipperProcessor.h": '#include "Processor/engine/Engine.h"\n#include "Processor/presets/Presets.h"\n',
    "source/Processor/window/Window.h": '#include "Processor/ClipperProcessor.h"\n',
    "source/Processor/window/Window.cpp": '#include "Processor/window/Window.h"\n',
    "tools/render/main.cpp": "",
}

# Each break: the files it adds or changes, and what the check must say.
BREAKS = [
    ("shared code on the processor", {"source/vt/dsp/Filter.h": '#include "Processor/engine/Engine.h"\n'},
     "the shared code must not depend on the processor"),
    ("engine on the window", {"source/Processor/engine/Engine.cpp": '#include "Processor/window/Window.h"\n'},
     "the engine must not depend on the window"),
    ("engine on the presets", {"source/Processor/engine/Engine.h": '#include "Processor/presets/Presets.h"\n'},
     "the engine must not depend on the presets"),
    ("engine on the shell", {"source/Processor/engine/Engine.cpp": '#include "Processor/ClipperProcessor.h"\n'},
     "the engine must not depend on the processor around it"),
    ("units in a circle", {"source/Processor/ClipperProcessor.cpp": '#include "Processor/window/Window.h"\n'},
     "units (a header and its source) depend on each other in a circle"),
    ("files in a circle", {"source/Processor/presets/Presets.h": '#include "Processor/ClipperProcessor.h"\n'},
     "files include each other in a circle"),
]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
        return done.returncode, done.stderr


def main():
    failures = []
    status, said = run(CLEAN)
    if status != 0:
        failures.append(f"the clean tree is refused: {said}")
    for name, change, expected in BREAKS:
        status, said = run({**CLEAN, **change})
        if status != 1 or expected not in said:
            failures.append(f"{name}: exit {status}, said {said!r}; expected exit 1 and {expected!r}")
    for f in failures:
        print("FAIL: " + f, file=sys.stderr)
    print(f"{len(BREAKS) - len(failures)} of {len(BREAKS)} breaks refused" if not failures else "", end="")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
