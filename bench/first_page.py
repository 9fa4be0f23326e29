#!/usr/bin/env python3
"""Starts the assistant program on the stand-in web site and prints how long
it took until the engine asked for the registration page, in ms.

  first_page.py <quellbo-browser> <web site address>
"""

import json
import subprocess
import sys
import time
import urllib.request


def pages_seen(base):
    with urllib.request.urlopen(base + "/_standin/requests") as answer:
        return [r["path"] for r in json.load(answer)]


def main():
    program, base = sys.argv[1], sys.argv[2]
    before = pages_seen(base).count("/user/user_register.html")
    start = time.monotonic()
    helper = subprocess.Popen([program, "--website", base], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while pages_seen(base).count("/user/user_register.html") == before:
            if time.monotonic() - start > 30 or helper.poll() is not None:
                print("the registration page was never asked for", file=sys.stderr)
                return 1
            time.sleep(0.005)
        print("first_page_ms=%d" % ((time.monotonic() - start) * 1000))
        return 0
    finally:
        helper.terminate()
        helper.wait()


if __name__ == "__main__":
    sys.exit(main())
