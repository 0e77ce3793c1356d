#!/usr/bin/env python3
"""The administrator's guide names only what the program has: every switch,
host-settings key, quoted text and repository path that README.md and
docs/administration.md, monitor.md and features.md name is looked up in the
source tree, so the guide cannot drift from the program silently.

What is checked (the markup the guide keeps to):
  switches   every word that begins with "--" (or is one of the program's
             short switches "-d", "-d0") must stand in a source file as a
             string literal's start ("--name" or "--name=..."); switches
             of other commands are listed in FOREIGN_SWITCHES.
  keys       in docs/administration.md, every backticked word that looks
             like a host-settings key (a capitalised word such as
             `S3Endpoint`) must be a key that net/EndpointSettings.cpp
             accepts, and every key it accepts must be named there.
  quotes     every text between double quotes (a message, a file name, a
             status word) must occur in a source file exactly as written.
             Inside fenced blocks (```) and backticks nothing is a quote.
  paths      every backticked repository path (beginning with one of the
             checkout's top folders, such as `scripts/run.sh`) must exist.
Source files are the checkout's .cpp, .h, .sh, .py, .txt and .service files
outside build folders; Markdown files never count as sources.

Usage: check_docs.py <checkout>     check the checkout's guide
       check_docs.py --self-test    check that made-up names are caught
"""
import os
import re
import sys
import tempfile

GUIDE = ["README.md", "docs/administration.md", "docs/monitor.md", "docs/features.md"]
KEYS_DOC = "docs/administration.md"
KEYS_SOURCE = "net/EndpointSettings.cpp"
SOURCE_SUFFIXES = (".cpp", ".h", ".sh", ".py", ".txt", ".service")
TOP_FOLDERS = ("backup/", "bench/", "cmake/", "config/", "core/", "docs/", "manager/", "monitor/", "net/",
               "onlinedisk/", "scripts/", "service/", "sync/", "tests/")
# Switches of other programs that the guide shows in its commands.
FOREIGN_SWITCHES = {"--now", "--user", "--test-dir", "--no-ff", "--ff-only"}
SHORT_SWITCHES = {"-d", "-d0"}

SWITCH = re.compile(r"(?<![\w/-])(--[A-Za-z][A-Za-z0-9-]*|-d0?)(?![\w-])")
KEY = re.compile(r"^[A-Z][A-Za-z0-9]*[a-z][A-Za-z0-9]*$")
BACKTICKED = re.compile(r"`([^`]+)`")
QUOTED = re.compile(r'"([^"]+)"')
FENCE = re.compile(r"^```.*?^```", re.S | re.M)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def source_text(top):
    """All source files' texts joined (the build folders left out)."""
    parts = []
    for root, dirs, files in os.walk(top):
        dirs[:] = [d for d in dirs if not d.startswith(".") and not d.startswith("build") and d != "__pycache__"]
        for name in files:
            if name.endswith(SOURCE_SUFFIXES):
                parts.append(read(os.path.join(root, name)))
    return "\n".join(parts)


def accepted_keys(top):
    """The keys net/EndpointSettings.cpp accepts: the quoted words of its key table."""
    text = read(os.path.join(top, KEYS_SOURCE))
    table = re.search(r"kKnownKeys[^{]*\{(.*?)\};", text, re.S)
    if table is None:
        return None
    return set(re.findall(r'"([A-Za-z0-9]+)"', table.group(1)))


def check(top):
    """The problems found, one line each."""
    problems = []
    sources = source_text(top)
    keys = accepted_keys(top)
    if keys is None:
        return ["%s: the table of accepted keys (kKnownKeys) was not found" % KEYS_SOURCE]
    for doc in GUIDE:
        path = os.path.join(top, doc)
        if not os.path.exists(path):
            problems.append("%s: missing" % doc)
            continue
        text = read(path)
        for switch in sorted(set(SWITCH.findall(text))):
            if switch in FOREIGN_SWITCHES:
                continue
            if ('"%s"' % switch) not in sources and ('"%s=' % switch) not in sources:
                problems.append("%s: switch %s is not the program's" % (doc, switch))
        # Lines joined: a quote or a backticked text may wrap.
        flowing = re.sub(r"[ \t]*\n[ \t]*", " ", FENCE.sub("", text))
        backticked = BACKTICKED.findall(flowing)
        for word in sorted(set(backticked)):
            if word.startswith(TOP_FOLDERS):
                relative = word.split()[0]
                if not os.path.exists(os.path.join(top, relative)):
                    problems.append("%s: path %s does not exist" % (doc, relative))
        if doc == KEYS_DOC:
            named = {w for w in backticked if KEY.match(w)}
            for word in sorted(named - keys):
                problems.append("%s: %s is not a key of endpoints.conf" % (doc, word))
            for key in sorted(keys - named):
                problems.append("%s: endpoints.conf key %s is not described" % (doc, key))
        prose = BACKTICKED.sub("", flowing)
        for quoted in sorted(set(QUOTED.findall(prose))):
            if quoted not in sources:
                problems.append('%s: "%s" is not in the source tree' % (doc, quoted))
    return problems


def self_test():
    """A made-up switch, key, quote and path are each reported; true ones are not."""
    with tempfile.TemporaryDirectory() as top:
        os.makedirs(os.path.join(top, "net"))
        os.makedirs(os.path.join(top, "docs"))
        os.makedirs(os.path.join(top, "scripts"))
        with open(os.path.join(top, KEYS_SOURCE), "w") as f:
            f.write('const char* const kKnownKeys[] = {"S3Endpoint", "CAFile"};\n'
                    'const char* a = "--settings=";\nconst char* b = "--local";\n'
                    'const char* m = "has not been configured.";\n')
        with open(os.path.join(top, "scripts", "run.sh"), "w") as f:
            f.write("#!/bin/sh\n")
        with open(os.path.join(top, "README.md"), "w") as f:
            f.write('Run `scripts/run.sh --local` or --settings=x; it says "has not been configured."\n'
                    "```\nzorvik --pseudoservice-typo \"not checked in a fence\"\n```\n"
                    'Also --made-up, `scripts/gone.sh` and "a made-up message".\n')
        for quiet in ("monitor.md", "features.md"):
            with open(os.path.join(top, "docs", quiet), "w") as f:
                f.write("Nothing here.\n")
        with open(os.path.join(top, KEYS_DOC), "w") as f:
            f.write("`S3Endpoint` and `MadeUpHost`, `systemctl enable --now zorvik`.\n")
        found = check(top)
    expected = [
        "README.md: switch --made-up is not the program's",
        "README.md: switch --pseudoservice-typo is not the program's",
        "README.md: path scripts/gone.sh does not exist",
        'README.md: "a made-up message" is not in the source tree',
        "docs/administration.md: MadeUpHost is not a key of endpoints.conf",
        "docs/administration.md: endpoints.conf key CAFile is not described",
    ]
    if sorted(found) != sorted(expected):
        print("self-test: expected\n  %s\nfound\n  %s" % ("\n  ".join(sorted(expected)), "\n  ".join(sorted(found))))
        return False
    return True


def main(argv):
    if argv == ["--self-test"]:
        ok = self_test()
        print("self-test %s" % ("passed" if ok else "FAILED"))
        return 0 if ok else 1
    if len(argv) != 1:
        print(__doc__)
        return 2
    problems = check(argv[0])
    for problem in problems:
        print(problem)
    print("%d problem(s) in %s" % (len(problems), ", ".join(GUIDE)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
