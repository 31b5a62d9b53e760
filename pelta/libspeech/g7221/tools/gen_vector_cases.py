#!/usr/bin/env python3
"""Turns the reference vectors' manifest.json into a C++ table of test cases.

Each case becomes one brace initialiser of the VectorCase struct the vector
test defines. Usage: gen_vector_cases.py manifest.json out.inc
"""
import json
import sys


def quoted(value):
    return '"%s"' % value if value else "nullptr"


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        manifest = json.load(f)
    lines = ["// Generated from manifest.json by gen_vector_cases.py."]
    for v in manifest["vectors"]:
        erased = ", ".join(str(int(n)) for n in v.get("erased_frames", []))
        errors = ", ".join("{%d, %du}" % (int(k), int(e))
                           for k, e in sorted(v.get("decoder_detected_errors", {}).items(), key=lambda kv: int(kv[0])))
        lines.append("{%s, %du, %du, %du, %du, %du, %s, %s, %s, %s, {%s}, {%s}}," % (
            quoted(v["name"]), int(v["sample_rate"]), int(v["bit_rate"]), int(v["frame_bytes"]),
            int(v["frame_samples"]), int(v["frames"]), quoted(v.get("input")), quoted(v["bitstream"]),
            quoted(v["decoded"]), quoted(v.get("decoded_erased")), erased, errors))
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
