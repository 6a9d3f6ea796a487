#!/usr/bin/env python3
"""Every test of the build has the project's time limit, so that a hang fails in minutes.

The properties of the discovered GoogleTest cases are written by CMake's discovery script,
which splits a list value into separate arguments: a list given there before TIMEOUT takes the
limit with it, silently. Hence this check reads what ctest itself will apply.

Usage: every_test_has_a_time_limit.py CTEST BUILD_DIR LIMIT
"""
import json
import subprocess
import sys


def main() -> int:
    ctest, build, limit = sys.argv[1], sys.argv[2], float(sys.argv[3])
    out = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"], check=True,
                         capture_output=True, text=True).stdout
    tests = json.loads(out)["tests"]
    faltas = []
    for t in tests:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        valor = props.get("TIMEOUT")
        if valor is None or not 0 < float(valor) <= limit:
            faltas.append(f"{t['name']}: TIMEOUT {valor}")
    for f in faltas:
        print(f)
    print(f"{len(tests)} tests, {len(faltas)} without the limit of {limit:g} s")
    return 1 if faltas or not tests else 0


if __name__ == "__main__":
    sys.exit(main())
