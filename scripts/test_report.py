#!/usr/bin/env python3
"""The closing report of scripts/test.sh, from the files its phases left in
<report dir>: "phases" (one line per step: phase, build or tests, start, end,
1 when it passed), and per phase <phase>.xml (ctest's JUnit output),
<phase>.json (ctest --show-only=json-v1, to tell each test's program) and
<phase>.failed (ctest's list of failed tests, when any failed).

Prints the time of each phase, the ten slowest tests (each with its CTest
time-out), the tests that took more than half their time-out, one line per
suite and phase, and last ctest's summary lines over all phases. Exits 1 when
any build or test failed.

Time-outs are bounds against hangs (about ten times a test's idle duration),
so a test that slows down a lot still passes: the durations here are where a
real slowdown shows."""
import json
import os
import sys
import xml.etree.ElementTree as ElementTree


def read_steps(folder):
    steps = []
    with open(os.path.join(folder, "phases"), encoding="utf-8") as f:
        for line in f:
            phase, step, start, end, ok = line.split()
            steps.append((phase, step, float(end) - float(start), ok == "1"))
    return steps


# The time-out of a test without one of its own (scripts/test.sh's --timeout).
DEFAULT_TIMEOUT = 300.0


def read_tests(path):
    """Test name -> (the program that runs it ("fixtures" for the scripts),
    its time-out in seconds)."""
    tests = {}
    if not os.path.exists(path):
        return tests
    with open(path, encoding="utf-8") as f:
        try:
            listed = json.load(f).get("tests", [])
        except ValueError:
            return tests
    for test in listed:
        command = test.get("command") or ["?"]
        program = os.path.basename(command[0])
        if not (program.startswith("test_") or program.startswith("fuzz_")):
            program = "fixtures"
        timeout = DEFAULT_TIMEOUT
        for prop in test.get("properties", []):
            if prop.get("name") == "TIMEOUT":
                try:
                    timeout = float(prop.get("value"))
                except (TypeError, ValueError):
                    pass
        tests[test["name"]] = (program, timeout)
    return tests


def read_failed(path):
    failed = set()
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                if ":" in line:
                    failed.add(line.strip().split(":", 1)[1])
    return failed


def read_results(folder, phase):
    """[(name, seconds, passed)] of one phase's tests."""
    path = os.path.join(folder, phase + ".xml")
    if not os.path.exists(path):
        return []
    failed = read_failed(os.path.join(folder, phase + ".failed"))
    results = []
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        name = case.get("name", "?")
        bad = name in failed or case.find("failure") is not None or case.get("status") == "fail"
        results.append((name, float(case.get("time") or 0), not bad))
    return results


def main():
    folder = sys.argv[1]
    steps = read_steps(folder)
    phases = []
    for phase, _, _, _ in steps:
        if phase not in phases:
            phases.append(phase)

    print("== Phase times (seconds, wall clock)")
    total = 0.0
    for phase in phases:
        parts = []
        for name, step, seconds, ok in steps:
            if name == phase:
                parts.append("%s %7.1f%s" % (step, seconds, "" if ok else " FAILED"))
                total += seconds
        print("  %-5s %s" % (phase, "   ".join(parts)))
    print("  all   %7.1f" % total)

    results = {phase: read_results(folder, phase) for phase in phases}
    listed = {phase: read_tests(os.path.join(folder, phase + ".json")) for phase in phases}

    def limit(phase, name):
        return listed[phase].get(name, ("?", DEFAULT_TIMEOUT))[1]

    print("== Ten slowest tests (seconds; the test's time-out)")
    every = [(seconds, phase, name) for phase in phases for name, seconds, _ in results[phase]]
    for seconds, phase, name in sorted(every, reverse=True)[:10]:
        print("  %7.2f  %-5s %s (%d)" % (seconds, phase, name, limit(phase, name)))
    close = [(seconds / limit(phase, name), seconds, phase, name) for seconds, phase, name in every
             if seconds > limit(phase, name) / 2]
    if close:
        print("== Tests that took more than half their time-out (seconds; the time-out)")
        for _, seconds, phase, name in sorted(close, reverse=True):
            print("  %7.2f  %-5s %s (%d)" % (seconds, phase, name, limit(phase, name)))

    print("== Suites")
    failed_names = []
    count = 0
    for phase in phases:
        build_ok = all(ok for name, step, _, ok in steps if name == phase and step == "build")
        if not build_ok:
            print("  %-5s %-28s build FAILED, no tests run" % (phase, "(all)"))
            failed_names.append("%s build" % phase)
            count += 1
            continue
        suites = {}
        for name, _, passed in results[phase]:
            suite = suites.setdefault(listed[phase].get(name, ("?",))[0], [0, 0])
            suite[0] += 1
            if not passed:
                suite[1] += 1
                failed_names.append("%s: %s" % (phase, name))
            count += 1
        tests_ok = all(ok for name, step, _, ok in steps if name == phase and step == "tests")
        if not suites and not tests_ok:
            print("  %-5s %-28s tests FAILED (no results)" % (phase, "(all)"))
            failed_names.append("%s tests" % phase)
            count += 1
        for suite in sorted(suites):
            runs, failures = suites[suite]
            verdict = "passed" if failures == 0 else "FAILED (%d failed)" % failures
            print("  %-5s %-28s %5d tests  %s" % (phase, suite, runs, verdict))

    # ctest's own closing lines, over every phase.
    passed = count - len(failed_names)
    percent = int(passed * 100.0 / count + 0.5) if count else 0
    if failed_names and percent > 99:
        percent = 99
    test_seconds = sum(seconds for _, step, seconds, _ in steps if step == "tests")
    print()
    print("%d%% tests passed, %d tests failed out of %d" % (percent, len(failed_names), count))
    print()
    print("Total Test time (real) = %7.2f sec" % test_seconds)
    if failed_names:
        print()
        print("The following tests FAILED:")
        for name in failed_names:
            print("\t%s (Failed)" % name)
        print("Errors while running CTest")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
