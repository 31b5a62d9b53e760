#!/usr/bin/env python3
"""Turns the codec's constant tables (tables.json) into a C++ header and source.

The numbers are copied by machine so that no table is ever retyped by hand.
Usage: gen_tables.py tables.json out_header out_source
"""
import json
import sys

NAMESPACE = "libspeech::impl::tab"


def c_type(kind):
    if kind == "int16":
        return "int16_t"
    if kind == "uint16":
        return "uint16_t"
    raise SystemExit("unknown table type: %s" % kind)


def flatten(data):
    if isinstance(data, list):
        for item in data:
            yield from flatten(item)
    else:
        yield data


def check_shape(name, data, dims):
    if not dims:
        if isinstance(data, list):
            raise SystemExit("%s: deeper than its dims" % name)
        return
    if not isinstance(data, list) or len(data) != dims[0]:
        raise SystemExit("%s: shape does not match dims %s" % (name, dims))
    for item in data:
        check_shape(name, item, dims[1:])


def initialiser(data, indent):
    if data and isinstance(data[0], list):
        inner = ",\n".join(" " * (indent + 2) + initialiser(row, indent + 2).lstrip() for row in data)
        return " " * indent + "{\n" + inner + "\n" + " " * indent + "}"
    values = [str(v) for v in data]
    lines = []
    for start in range(0, len(values), 16):
        lines.append(" " * (indent + 2) + ", ".join(values[start:start + 16]))
    return " " * indent + "{\n" + ",\n".join(lines) + "\n" + " " * indent + "}"


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        doc = json.load(f)
    tables = doc["tables"]
    scalars = doc.get("scalars", {})

    header = [
        "// Generated from tables.json by gen_tables.py: the codec's constant tables.",
        "// Read-only data, safe from any thread.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace %s {" % NAMESPACE,
        "",
    ]
    source = [
        "// Generated from tables.json by gen_tables.py.",
        '#include "g7221_tables.h"',
        "",
        "namespace %s {" % NAMESPACE,
        "",
    ]
    for name, scalar in scalars.items():
        header.append("inline constexpr int %s = %d;" % (name, int(scalar)))
    header.append("")

    for name in sorted(tables):
        table = tables[name]
        dims = [int(d) for d in table["dims"]]
        check_shape(name, table["data"], dims)
        kind = c_type(table["type"])
        lo, hi = (-32768, 32767) if kind == "int16_t" else (0, 65535)
        for v in flatten(table["data"]):
            if not isinstance(v, int) or v < lo or v > hi:
                raise SystemExit("%s: value %r outside %s" % (name, v, kind))
        extents = "".join("[%d]" % d for d in dims)
        header.append("extern const %s %s%s;" % (kind, name, extents))
        source.append("const %s %s%s =\n%s;\n" % (kind, name, extents, initialiser(table["data"], 0)))

    header += ["", "} // namespace %s" % NAMESPACE, ""]
    source += ["} // namespace %s" % NAMESPACE, ""]
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write("\n".join(header))
    with open(sys.argv[3], "w", encoding="utf-8") as f:
        f.write("\n".join(source))


if __name__ == "__main__":
    main()
