"""The browser stage's checks, counted: each prints "ok" or "FAIL" and what it checked;
the summary prints "N passed, N failed" and gives the exit status, 0 when every check
passed."""

counts = {"passed": 0, "failed": 0}


def check(ok, what):
    if ok:
        counts["passed"] += 1
        print(f"ok   {what}", flush=True)
    else:
        counts["failed"] += 1
        print(f"FAIL {what}", flush=True)


def summary():
    print(f"{counts['passed']} passed, {counts['failed']} failed", flush=True)
    return 0 if counts["failed"] == 0 else 1
