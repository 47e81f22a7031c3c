#!/bin/bash
# Sweeps the library folders' standard containers onto the kernel allocator:
# std::vector<  ->  kt::Vector<, and in the folders of STRING_FOLDERS
# std::string  ->  kt::String (std::string_view and std::string::npos stay),
# with the include of kernel/memory/kt_allocator.h.
# Kept on the global heap (std::):
#   - the whole kernel/: its containers live outside a start-up (ini and
#     settings read before the allocator starts, the memory start-up itself,
#     the log, the resource image closed after the allocator's shut-down, the
#     timers' global list);
#   - the wire-form codecs (message bodies, request and reply buffers and their
#     records): fixture writers, golden-file tests and fuzz targets encode and
#     decode them outside a start-up of the library;
#   - any line that says "global heap" in a comment on it or on the line above
#     (a container that crosses the C surface or outlives a shut-down).
# Not committed: re-run on an up-to-date tree, then commit the result.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 - "$@" <<'PY'
import os, re, sys

FOLDERS = ["messaging", "housekeeping", "datastore", "countrydata", "tokeniser", "dictionary", "drilldown", "overlay",
           "verify/client", "verify/engine", "capture", "batch"]
# The folders whose strings are converted too (one folder at a time, each
# committed when its build and tests pass).
STRING_FOLDERS = ["messaging", "housekeeping", "datastore", "countrydata", "tokeniser", "dictionary", "drilldown", "overlay",
                  "verify/client", "verify/engine", "capture", "batch"]
INCLUDE = '#include "kernel/memory/kt_allocator.h"'
STRING = re.compile(r"std::string(?![_A-Za-z0-9:])")
CODECS = re.compile(r"(_messages|_codec|init_buffer_|search_buffer_|engine_search_reply|engine_search_read|"
                    r"engine_init_read|engine_reply|dcp_lookup_body)[a-z_]*\.(h|cpp)$")
MARK = "global heap"
# Files whose containers all stay std:: (on the global heap): text functions
# that a fuzz target or a test runs without a start-up of the library.
GLOBAL_HEAP_FILES = {"capture/format/uf_format_text.cpp", "capture/format/uf_format.h"}

def convert(path, strings):
    with open(path) as f:
        lines = f.read().split("\n")
    changed = False
    for i, line in enumerate(lines):
        if MARK in line or (i > 0 and MARK in lines[i - 1]):
            continue
        code, sep, comment = line.partition("//")
        new = code
        # Code written for a vector of any allocator stays as it is.
        if "std::vector<" in new and not re.search(r"std::vector<[^<>]*,\s*Allocator>", new):
            new = new.replace("std::vector<", "kt::Vector<")
        if strings:
            new = STRING.sub("kt::String", new)
        if new != code:
            lines[i] = new + sep + comment
            changed = True
    if not changed:
        return False
    text = "\n".join(lines)
    if INCLUDE not in text:
        # After the last quoted include, else after the last include.
        incs = [i for i, l in enumerate(lines) if l.startswith('#include "')]
        if not incs:
            incs = [i for i, l in enumerate(lines) if l.startswith("#include <")]
        at = incs[-1] + 1
        quoted = [l for l in lines if l.startswith('#include "')]
        # Keep the quoted includes sorted: insert at its place among them.
        block = [i for i in incs if lines[i].startswith('#include "')]
        if block:
            at = block[-1] + 1
            for i in block:
                if lines[i] > INCLUDE:
                    at = i
                    break
        else:
            lines.insert(at, "")
            at += 1
        lines.insert(at, INCLUDE)
        text = "\n".join(lines)
    with open(path, "w") as f:
        f.write(text)
    return True

count = 0
for folder in FOLDERS:
    for root, _, files in os.walk(folder):
        for name in sorted(files):
            path = os.path.join(root, name)
            if name.endswith((".cpp", ".h")) and not CODECS.search(name) and path not in GLOBAL_HEAP_FILES:
                strings = any(root == f or root.startswith(f + "/") for f in STRING_FOLDERS)
                if convert(path, strings):
                    count += 1
print(f"converted {count} files")
PY
