#!/usr/bin/env python3
"""Side-by-side comparison of our program against a reference doing the same work,
for the benchmarks written as scripts (servers measured with wrk, programs run as
child processes). It follows side_by_side.h: the sides run alternately over several
rounds (at least five; CV_BENCH_ROUNDS raises it), the order reversed every other
round; each side's `fresh` step (untimed) puts it back to where it starts; every
round's result is checked, and a result that fails the check or differs from the
side's first round ends the program with an error. The report gives each side's
minimum and median of its figure (wall time, or requests per second) and of its CPU
time, and the ratio of medians of every reference to the first side.

CPU time: for a child program, its own user + system time (os.wait4); for a server,
the user + system time of its processes (the master and its workers) read from
/proc/<pid>/stat before and after the run.

Used as a library by the scripts' own drivers, and as a command:
  side_by_side.py servers CONFIG.json    (see run_servers)
  side_by_side.py programs CONFIG.json   (see run_programs)
"""
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")


def rounds():
    try:
        asked = int(os.environ.get("CV_BENCH_ROUNDS", "0"))
    except ValueError:
        asked = 0
    return max(5, asked)


def load_average():
    return "%.2f %.2f %.2f" % os.getloadavg()


def fail(title, side, why):
    sys.stderr.write('%s: side "%s" failed its check: %s\n' % (title, side, why))
    sys.exit(1)


# --- processes ---------------------------------------------------------------------

def process_tree(pid):
    """The process and all its descendants (nginx: the master and its workers)."""
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        try:
            for task in os.listdir("/proc/%d/task" % p):
                with open("/proc/%d/task/%s/children" % (p, task)) as f:
                    todo.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return found


def cpu_seconds(pids):
    """User + system time of the processes, in seconds."""
    total = 0
    for p in pids:
        try:
            with open("/proc/%d/stat" % p) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except (OSError, IndexError, ValueError):
            pass
    return total / TICKS


def run_child(argv, stdout=subprocess.PIPE):
    """Runs a program; returns (wall seconds, cpu seconds, output bytes, exit status)."""
    t0 = time.monotonic()
    child = subprocess.Popen(argv, stdout=stdout, stderr=subprocess.DEVNULL)
    out = child.stdout.read() if stdout == subprocess.PIPE else b""
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - t0
    child.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_utime + usage.ru_stime, out, child.returncode


def http_get(port, path, timeout=120):
    """A GET on a new connection, read until the server closes: (status, head, body)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(("GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n" % path).encode())
        chunks = []
        while True:
            b = s.recv(1 << 20)
            if not b:
                break
            chunks.append(b)
    reply = b"".join(chunks)
    head, _, body = reply.partition(b"\r\n\r\n")
    status = int(head.split(b" ", 2)[1]) if head.startswith(b"HTTP/") else 0
    return status, head.decode("latin-1"), body


class Server:
    """A server program run in the foreground by us, started afresh on demand."""

    def __init__(self, name, argv, port, ready_path="/"):
        self.name, self.argv, self.port, self.ready_path = name, argv, port, ready_path
        self.proc = None

    def start(self):
        self.stop()
        self.proc = subprocess.Popen(self.argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(300):
            try:
                http_get(self.port, self.ready_path, timeout=2)
                break
            except OSError:
                time.sleep(0.02)
        else:
            raise SystemExit("%s did not start" % self.name)
        if self.argv[0].endswith("nginx"):
            # The workers come up just after the master answers.
            for _ in range(100):
                if len(process_tree(self.proc.pid)) > 1:
                    break
                time.sleep(0.01)

    def pids(self):
        return process_tree(self.proc.pid) if self.proc else []

    def stop(self):
        if self.proc:
            self.proc.terminate()
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self.proc = None


# --- the comparison ----------------------------------------------------------------

class Side:
    """`run` returns (figure, cpu seconds, result text); the figure is wall seconds
    for a timed side or requests per second for a rate side."""

    def __init__(self, name, run, fresh=None):
        self.name, self.run, self.fresh = name, run, fresh


def run_comparison(title, sides, check=None, same_result=False, rate=False, cpu_unit=None):
    """Runs the sides alternately and prints the report; returns {name: (figures, cpus)}.
    `rate`: the figure is a rate (higher is better, the ratio is ours / theirs);
    otherwise a wall time (the ratio is theirs / ours: above 1, the first side is
    faster). `cpu_unit`: how the CPU figure is printed ("us/req", default "ms")."""
    n = rounds()
    figures = {s.name: [] for s in sides}
    cpus = {s.name: [] for s in sides}
    results = {}
    load_before = load_average()
    for r in range(n):
        order = sides if r % 2 == 0 else list(reversed(sides))
        for side in order:
            if side.fresh:
                side.fresh()
            figure, cpu, result = side.run()
            figures[side.name].append(figure)
            cpus[side.name].append(cpu)
            if check:
                why = check(side.name, result)
                if why:
                    fail(title, side.name, why)
            if side.name not in results:
                results[side.name] = result
            elif result != results[side.name]:
                fail(title, side.name, 'round %d gave "%s", the first "%s"' % (r + 1, result, results[side.name]))
    if same_result:
        first = sides[0].name
        for s in sides:
            if results[s.name] != results[first]:
                fail(title, s.name, 'result "%s" differs from %s\'s "%s"' % (results[s.name], first, results[first]))
    print("\n== %s (%d rounds alternated; load %s at the start, %s at the end)" % (title, n, load_before, load_average()))
    unit = cpu_unit or "ms"
    scale = 1e6 if cpu_unit else 1e3
    if rate:
        print("%-26s %11s %11s %13s %13s  %s" % ("side", "req/s min", "req/s median", "cpu min", "cpu median", "result"))
    else:
        print("%-26s %11s %11s %13s %13s  %s" % ("side", "wall min", "wall median", "cpu min", "cpu median", "result"))
    for s in sides:
        f, c = figures[s.name], cpus[s.name]
        if rate:
            cols = ("%11.0f" % min(f), "%11.0f" % statistics.median(f))
        else:
            cols = ("%9.1fms" % (min(f) * 1e3), "%9.1fms" % (statistics.median(f) * 1e3))
        print("%-26s %s %s %13s %13s  %s" % (s.name, cols[0], cols[1], "%.1f%s" % (min(c) * scale, unit),
                                              "%.1f%s" % (statistics.median(c) * scale, unit), results[s.name]))
    ours, ours_cpu = statistics.median(figures[sides[0].name]), statistics.median(cpus[sides[0].name])
    for s in sides[1:]:
        theirs, theirs_cpu = statistics.median(figures[s.name]), statistics.median(cpus[s.name])
        if rate:
            print("ratio of medians %s / %s: %.2fx req/s, %.2fx cpu (%s / %s)" % (
                sides[0].name, s.name, ours / theirs if theirs else 0, theirs_cpu / ours_cpu if ours_cpu else 0,
                s.name, sides[0].name))
        else:
            print("ratio of medians %s / %s: %.2fx wall, %.2fx cpu" % (
                s.name, sides[0].name, theirs / ours if ours else 0, theirs_cpu / ours_cpu if ours_cpu else 0))
    sys.stdout.flush()
    return figures, cpus


# --- wrk ---------------------------------------------------------------------------

WRK_SCRIPT = """
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("CVRESULT %d %d %d %d %d %d %d %d\\n", summary.requests, summary.bytes,
    summary.duration, e.connect, e.read, e.write, e.status, e.timeout))
end
"""


def wrk(url, conns, seconds, script):
    threads = min(conns, 4)
    out = subprocess.run(["wrk", "-t%d" % threads, "-c%d" % conns, "-d%ds" % seconds, "-s", script, url],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False).stdout.decode()
    for line in out.splitlines():
        if line.startswith("CVRESULT"):
            v = [int(x) for x in line.split()[1:]]
            return dict(requests=v[0], bytes=v[1], seconds=v[2] / 1e6, connect=v[3], read=v[4], write=v[5],
                        status=v[6], timeout=v[7])
    raise SystemExit("wrk gave no result for %s:\n%s" % (url, out))


def run_servers(config_path):
    """Compares servers with wrk and searches with programs, as CONFIG.json says:
    {"servers": {name: {"argv": [...], "port": n, "ready": path}},
     "seconds": n,
     "wrk": [{"title": t, "conns": n, "sides": [{"name": shown, "server": name, "path": p,
                                                 "port": n (another port of that server; optional)}]}],
     "searches": [{"title": t, "server": name, "path": p, "count": "<table",
                   "grep": [argv...]}]}
    Every wrk run starts both servers afresh; a response must come whole (no non-2xx,
    no connect, write or timeout errors, read errors only where the reply is ended by
    the close) with the same body on both sides. A search side's result is the number
    of pages found, which must equal the number of files grep finds."""
    with open(config_path) as f:
        config = json.load(f)
    servers = {name: Server(name, s["argv"], s["port"], s.get("ready", "/")) for name, s in config["servers"].items()}
    seconds = int(config.get("seconds", 3))
    script = tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False)
    script.write(WRK_SCRIPT)
    script.close()
    try:
        only = os.environ.get("CV_BENCH_ONLY", "")
        for comparison in config.get("wrk", []):
            title, conns = comparison["title"], comparison["conns"]
            if only not in title:
                continue
            bodies = {}
            for side in comparison["sides"]:
                server = servers[side["server"]]
                server.start()
                status, head, body = http_get(side.get("port", server.port), side["path"])
                server.stop()
                if status != 200:
                    fail(title, side["name"], "status %d" % status)
                bodies[side["name"]] = (body, "content-length:" in head.lower())
            first = comparison["sides"][0]["name"]
            for name, (body, _) in bodies.items():
                if body != bodies[first][0]:
                    fail(title, name, "its body (%d bytes) differs from %s's (%d bytes)" % (
                        len(body), first, len(bodies[first][0])))

            def make_run(side):
                server = servers[side["server"]]
                url = "http://127.0.0.1:%d%s" % (side.get("port", server.port), side["path"])
                body, has_length = bodies[side["name"]]

                def run():
                    pids = server.pids()
                    cpu0 = cpu_seconds(pids)
                    w = wrk(url, conns, seconds, script.name)
                    cpu = cpu_seconds(pids) - cpu0
                    n = max(w["requests"], 1)
                    problems = []
                    if w["status"]:
                        problems.append("%d non-2xx" % w["status"])
                    for kind in ("connect", "write", "timeout"):
                        if w[kind]:
                            problems.append("%d %s errors" % (w[kind], kind))
                    # A reply without a length ends with the close, which wrk counts as a
                    # read error: one per reply at most, plus the connections cut at the end.
                    allowed = w["requests"] + conns if not has_length else 0
                    if w["read"] > allowed:
                        problems.append("%d read errors" % w["read"])
                    # Every reply counted is whole, a head of less than 1 KiB and the body;
                    # wrk also counts the bytes of the replies still on their way when the
                    # run ends, at most one per connection (with a 2 MB body at one
                    # connection, some 2 KB more per reply over a short run).
                    in_flight = conns * (len(body) + 1024)
                    if not n * len(body) < w["bytes"] < n * (len(body) + 1024) + in_flight:
                        problems.append("%.0f bytes per reply for a body of %d" % (w["bytes"] / n, len(body)))
                    result = "ok" if not problems else ", ".join(problems)
                    return w["requests"] / w["seconds"], cpu / n, result

                return run

            sides = []
            for side in comparison["sides"]:
                server = servers[side["server"]]
                sides.append(Side(side["name"], make_run(side), fresh=server.start))
            run_comparison(title, sides, check=lambda name, result: "" if result == "ok" else result, rate=True,
                           cpu_unit="us/req")
            for server in servers.values():
                server.stop()

        for search in config.get("searches", []):
            title = search["title"]
            if only not in title:
                continue
            server = servers[search["server"]]
            server.start()
            marker = search.get("count", "<table").encode()

            def find_run():
                pids = server.pids()
                cpu0 = cpu_seconds(pids)
                t0 = time.monotonic()
                status, _, body = http_get(server.port, search["path"])
                wall = time.monotonic() - t0
                cpu = cpu_seconds(pids) - cpu0
                return wall, cpu, "%d pages" % body.count(marker) if status == 200 else "status %d" % status

            def grep_run():
                wall, cpu, out, code = run_child(search["grep"])
                files = sum(1 for line in out.splitlines() if not line.endswith(b":0"))
                return wall, cpu, "%d pages" % files if code in (0, 1) else "exit %d" % code

            run_comparison(title, [Side(search.get("name", "ClipvaneService /Find"), find_run),
                                   Side(search.get("grep_name", " ".join(search["grep"][:2])), grep_run)],
                           same_result=True)
            server.stop()
    finally:
        for server in servers.values():
            server.stop()
        os.unlink(script.name)


def folder_result(folder):
    """What a run left in `folder`: its files and their bytes."""
    names = os.listdir(folder)
    return "%d files, %d bytes" % (len(names), sum(os.path.getsize(os.path.join(folder, n)) for n in names))


def run_programs(config_path):
    """Compares programs (each side one command, run as a child; its CPU time is its
    own and that of the children it waited for), as CONFIG.json says:
    {"comparisons": [{"title": t, "output": folder, "expect": "N files, B bytes",
                      "sides": [{"name": shown, "argv": [...]}]}]}
    Before every run `output` is emptied; after it, what the run left there is the
    side's result, which must be `expect` on every side."""
    with open(config_path) as f:
        config = json.load(f)
    for comparison in config["comparisons"]:
        title, output = comparison["title"], comparison["output"]

        def fresh():
            for name in os.listdir(output):
                os.unlink(os.path.join(output, name))

        def make_run(side):
            def run():
                wall, cpu, _, code = run_child(side["argv"], stdout=subprocess.DEVNULL)
                return wall, cpu, folder_result(output) if code == 0 else "exit %d" % code

            return run

        expect = comparison.get("expect")
        run_comparison(title, [Side(s["name"], make_run(s), fresh=fresh) for s in comparison["sides"]],
                       check=(lambda name, result: "" if expect is None or result == expect else
                              "left %s, not %s" % (result, expect)),
                       same_result=True)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "servers":
        run_servers(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "programs":
        run_programs(sys.argv[2])
    else:
        sys.stderr.write("usage: side_by_side.py servers|programs CONFIG.json\n")
        sys.exit(2)
