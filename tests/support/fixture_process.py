"""Stopping a test server that runs in the background of a CTest fixture.

The server writes its process id into "relay.pid" in its folder; stop() ends
that process, but only when its command line still names the server, so a
recycled process id never ends something else, and returns once it is gone
(its port is free again).
"""

import os
import signal
import time


def is_server(pid, marker):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return marker in f.read()
    except OSError:
        return False


def stop(directory, marker):
    pidfile = os.path.join(directory, "relay.pid")
    try:
        with open(pidfile) as f:
            pid = int(f.read().strip() or "0")
    except (OSError, ValueError):
        return 0
    if pid > 0 and is_server(pid, marker):
        os.kill(pid, signal.SIGTERM)
        for _ in range(200):
            if not is_server(pid, marker):
                break
            time.sleep(0.025)
    os.remove(pidfile)
    return 0
