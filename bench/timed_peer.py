"""The loop every PyTango peer of the benchmarks runs: one request a line on
standard input, one answer a line on standard output, the seconds the request
took, or a line starting with "error" when it failed. The first request of
each kind (the same line) is made once untimed before its timed one."""

import sys
import time


def serve(prepare, failure=None):
    """prepare(line) gives the request as a call of no argument; failure, when
    given, names what failed in a call's result (None: nothing did)."""
    seen = set()
    for line in sys.stdin:
        try:
            call = prepare(line)
            if line not in seen:
                call()
                seen.add(line)
            start = time.perf_counter()
            result = call()
            elapsed = time.perf_counter() - start
            failed = failure(result) if failure else None
            del result
            answer = ("error " + failed) if failed else "%.9f" % elapsed
        except Exception as e:  # noqa: BLE001  (any failure is answered)
            answer = "error " + str(e).replace("\n", " ")[:200]
        sys.stdout.write(answer + "\n")
        sys.stdout.flush()
    return 0
