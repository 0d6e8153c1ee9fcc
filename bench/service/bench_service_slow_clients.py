#!/usr/bin/env python3
"""ClipvaneService under many slow clients, measured (never a pass or fail).

1 200 connections from 24 loopback addresses (127.0.1.1-24, 50 each, within the share
of one address) hold the service: half send nothing, half send half a request and then
one header line every 5 s, as a "slowloris" does; a connection the service closes is
opened again a second later. Meanwhile a new client (127.0.0.200) asks for a small page
every 200 ms. Reported per case: that client's request time (median, maximum, requests
not answered within 10 s) and the CPU time the service uses per second, next to the
same client's times with no slow clients at all (the reference).

Cases, each with a service started afresh:
  reference      no slow clients
  soft 1024      soft limit of open files 1024, the hard one as this shell has it (what
                 systemd gives a service by default; the service raises its soft limit)
  soft=hard 1024 both limits 1024 (the service cannot raise it: it holds fewer
                 connections and closes the oldest waiting ones for new clients)
  readers 1024   both limits 1024, and the slow clients are readers instead: each asks
                 for an 8 MiB file with a 2 KiB receive buffer, then reads one byte a
                 second, and is opened again at once when the service closes it (each
                 holds a socket and the file: the service closes stalled replies for
                 new clients)
  readers, at once  the same with no warm-up

Environment: CV_BENCH_SLOW (connections, 1200), CV_BENCH_ADDRESSES (24),
CV_BENCH_SECONDS (measured seconds per case, 20), CV_BENCH_WARMUP (seconds between
opening the slow connections and measuring, 8: the service takes a connection that
sends nothing only after 5 s), CV_BENCH_LIMIT (the soft limit, 1024),
CV_BENCH_SERVICE (another ClipvaneService to measure, e.g. an older build),
CV_BENCH_KEEP=1 keeps the folder. The last case repeats "readers 1024" with no
warm-up: the new client begins as the readers connect, and its first second is
reported request by request (in the first second of every case a request begins every
200 ms whether or not the one before has been answered).

CV_BENCH_BURSTS=N runs N bursts instead of the cases: each starts a service afresh at
both limits CV_BENCH_LIMIT, opens the SLOW readers at once (opened again at once when
closed) with the new client beginning among them (a request every 100 ms), for
CV_BENCH_BURST_SECONDS (6). Reported per burst and over all: the new client's worst wait
and its requests not served (503 or no answer), the readers refused with 503, the
service's descriptors at their highest (looked at every 5 ms), whether the service
said it was out of descriptors, and the kernel memory of the replies as the kernel
counts it (sock_diag, what `ss -tm` shows as "w": the bytes queued to send), looked at
every 200 ms: the largest of one connection, and at the moment their total was highest
that total, the connections then and their median; beside it the growth of the
kernel's TCP memory (/proc/net/sockstat, every socket of the machine). After each
burst, nginx (its packaged defaults: sendfile, a backlog of 511, the kernel's own send
buffers; worker_connections at the limit, under the same limits of open files) serves
the same file to the same readers and new client, with the same figures (its
descriptors: the master's and the workers' together). CV_BENCH_NGINX=0 leaves nginx
out. With the kernel's own send buffers a stalled reader holds up to tcp_wmem's
largest (4 MiB), so a burst of nginx's would take the whole machine's TCP memory past
the mark where the kernel starts to refuse and reset other programs' connections: nginx
gets only as many readers as keep that bound below half the mark, and says so
(CV_BENCH_NGINX_READERS sets the number: on a machine of its own, SLOW).
"""
import multiprocessing
import os
import re
import resource
import selectors
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
from side_by_side import process_tree  # noqa: E402  (the processes of a server)
BUILD = os.path.abspath(os.path.join(HERE, "..", ".."))
SERVICE = os.environ.get("CV_BENCH_SERVICE", os.path.join(BUILD, "src", "service", "ClipvaneService"))
SLOW = int(os.environ.get("CV_BENCH_SLOW", "1200"))
ADDRESSES = int(os.environ.get("CV_BENCH_ADDRESSES", "24"))
SECONDS = float(os.environ.get("CV_BENCH_SECONDS", "20"))
WARMUP = float(os.environ.get("CV_BENCH_WARMUP", "8"))
LIMIT = int(os.environ.get("CV_BENCH_LIMIT", "1024"))
PROBE_INTERVAL = 0.2
PROBE_TIMEOUT = 10.0
DRIP = 5.0      # seconds between the header lines of a slow client
REOPEN = 1.0    # seconds before a closed slow connection is opened again
PROBE_FROM = "127.0.0.200"
PAGE = b"page"
BURSTS = int(os.environ.get("CV_BENCH_BURSTS", "0"))
BURST_SECONDS = float(os.environ.get("CV_BENCH_BURST_SECONDS", "6"))
BURST_INTERVAL = 0.1
NGINX = os.environ.get("CV_BENCH_NGINX", "1") == "1" and shutil.which("nginx") is not None
NGINX_READERS = os.environ.get("CV_BENCH_NGINX_READERS")
MEMORY_INTERVAL = 0.2


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def request(port, timeout, status=None):
    """One whole request from PROBE_FROM; the seconds it took, or None. `status`, when
    given, is a list that gets the reply's status (0: no reply)."""
    start = time.perf_counter()
    try:
        with socket.socket() as s:
            s.settimeout(timeout)
            s.bind((PROBE_FROM, 0))
            s.connect(("127.0.0.1", port))
            s.sendall(b"GET /a.htm HTTP/1.0\r\n\r\n")
            reply = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                reply += chunk
    except OSError:
        if status is not None:
            status.append(0)
        return None
    took = time.perf_counter() - start
    if status is not None:
        status.append(int(reply[9:12]) if reply[9:12].isdigit() else 0)
    return took if reply.startswith(b"HTTP/1.1 200") and reply.endswith(PAGE) else None


def paced(first, end, interval):
    """The moments (time.monotonic()) at which a request is due: one every `interval`
    from `first` until `end`; a request that takes longer delays the next."""
    due = first
    while True:
        now = time.monotonic()
        if now >= end:
            return
        if now < due:
            time.sleep(due - now)
            continue
        due += interval
        yield now


def probe(port, start, end, pipe):
    """The new client, in a process of its own so the slow clients never delay it.
    Sends its times, its failures, and each request of the first second after `start`
    (when it began, its time or None, and its status). In the first second a request
    begins every PROBE_INTERVAL whether or not the one before has been answered, so that
    a request held up hides none of the others; after it, one at a time."""
    times, failures, first = [], 0, []
    lock = threading.Lock()

    def first_request(began):
        status = []
        took = request(port, PROBE_TIMEOUT, status)
        with lock:
            first.append((began, took, status[0] if status else 0))

    starters = []
    for k in range(round(1.0 / PROBE_INTERVAL)):
        due = start + k * PROBE_INTERVAL
        if due >= end:
            break
        now = time.monotonic()
        if now < due:
            time.sleep(due - now)
        starter = threading.Thread(target=first_request, args=(max(time.monotonic(), start) - start,))
        starter.start()
        starters.append(starter)
    for _ in paced(start + 1.0, end, PROBE_INTERVAL):
        took = request(port, PROBE_TIMEOUT)
        if took is None:
            failures += 1
        else:
            times.append(took)
    for starter in starters:
        starter.join()
    for _, took, _ in first:
        if took is None:
            failures += 1
        else:
            times.append(took)
    pipe.send((times, failures, sorted(first)))
    pipe.close()


def burst_probe(port, start, end, pipe):
    """The new client of a burst: a request every BURST_INTERVAL from `start` to `end`.
    Sends, for each request, when it began after `start`, its time (None: not served)
    and its status."""
    results = []
    for now in paced(start, end, BURST_INTERVAL):
        status = []
        took = request(port, PROBE_TIMEOUT, status)
        results.append((now - start, took, status[0] if status else 0))
    pipe.send(results)
    pipe.close()


class DescriptorWatch:
    """The descriptors the processes (a server's: the process and its children) hold
    together at their highest, looked at every 5 ms."""

    def __init__(self, pid):
        self.pid = pid
        self.highest = 0
        self.stop = False
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        pids, looked = [self.pid], 0.0
        while not self.stop:
            if time.monotonic() - looked > 0.5:
                pids, looked = process_tree(self.pid), time.monotonic()
            held = 0
            for pid in pids:
                try:
                    held += len(os.listdir("/proc/%d/fd" % pid))
                except OSError:
                    pass
            self.highest = max(self.highest, held)
            time.sleep(0.005)

    def end(self):
        self.stop = True
        self.thread.join()
        return self.highest


NETLINK_SOCK_DIAG, SOCK_DIAG_BY_FAMILY, INET_DIAG_SKMEMINFO = 4, 20, 7
SK_MEMINFO_WMEM_QUEUED = 5


def send_memory(port):
    """The bytes queued to send (SK_MEMINFO_WMEM_QUEUED, "w" of `ss -tm`) of every
    established IPv4 TCP connection whose local port is `port`, as the kernel counts
    them (sock_diag)."""
    found = []
    with socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM, NETLINK_SOCK_DIAG) as nl:
        # inet_diag_req_v2: family, protocol, extensions, pad, states; then an empty id.
        req = struct.pack("=BBBBI", socket.AF_INET, socket.IPPROTO_TCP, 1 << (INET_DIAG_SKMEMINFO - 1), 0,
                          1 << 1) + bytes(48)
        nl.sendto(struct.pack("=IHHII", 16 + len(req), SOCK_DIAG_BY_FAMILY, 0x301, 1, 0) + req, (0, 0))
        while True:
            data = nl.recv(1 << 20)
            at = 0
            while at + 16 <= len(data):
                length, kind = struct.unpack_from("=IH", data, at)
                if kind in (2, 3) or length < 16:  # NLMSG_ERROR, NLMSG_DONE
                    return found
                msg = at + 16
                if struct.unpack_from(">H", data, msg + 4)[0] == port:
                    # inet_diag_msg is 72 bytes; its attributes follow.
                    a, end = msg + 72, at + length
                    while a + 4 <= end:
                        size, attr = struct.unpack_from("=HH", data, a)
                        if size < 4:
                            break
                        if attr == INET_DIAG_SKMEMINFO:
                            found.append(struct.unpack_from("=9I", data, a + 4)[SK_MEMINFO_WMEM_QUEUED])
                        a += (size + 3) & ~3
                at += (length + 3) & ~3


def tcp_memory():
    """The kernel's TCP memory of the whole machine, in bytes (/proc/net/sockstat)."""
    with open("/proc/net/sockstat") as f:
        for line in f:
            if line.startswith("TCP:"):
                fields = line.split()
                return int(fields[fields.index("mem") + 1]) * os.sysconf("SC_PAGE_SIZE")
    return 0


class MemoryWatch:
    """The send memory of a server's connections, looked at every MEMORY_INTERVAL: the
    largest of one connection; at the look where their total was highest, that total,
    the connections then and their median; the growth of the machine's TCP memory at its
    highest."""

    def __init__(self, port):
        self.port = port
        self.largest = 0
        self.total, self.count, self.median = 0, 0, 0
        self.base = tcp_memory()
        self.machine = 0
        self.stop = False
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while not self.stop:
            queued = send_memory(self.port)
            if queued:
                self.largest = max(self.largest, max(queued))
                if sum(queued) > self.total:
                    self.total, self.count, self.median = sum(queued), len(queued), statistics.median(queued)
            self.machine = max(self.machine, tcp_memory() - self.base)
            time.sleep(MEMORY_INTERVAL)

    def end(self):
        self.stop = True
        self.thread.join()
        return self


def established(s):
    """Whether the connection is still open both ways (TCP_INFO's state)."""
    try:
        return s.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)[0] == 1
    except OSError:
        return False


class SlowClients:
    """SLOW connections from ADDRESSES addresses, kept open as a slowloris keeps them, or
    (readers) reading a large reply one byte a second."""

    def __init__(self, port, count, readers=False):
        self.port = port
        self.readers = readers
        self.selector = selectors.DefaultSelector()
        self.socks = [None] * count
        self.next = [0.0] * count  # when to open again, or to send the next line
        self.closed = 0            # closed by the service
        self.opened = 0
        self.refused = 0           # readers answered 503
        self.heard = [False] * count  # the start of the reply looked at

    def address(self, i):
        return "127.0.1.%d" % (1 + i % ADDRESSES)

    def open(self, i, now):
        s = socket.socket()
        try:
            if self.readers:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)
            s.bind((self.address(i), 0))
            s.settimeout(2)
            s.connect(("127.0.0.1", self.port))
            s.setblocking(False)
            if self.readers:
                s.send(b"GET /big.bin HTTP/1.0\r\n\r\n")
            elif i % 2:
                s.send(b"GET /a.htm HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        except OSError:
            s.close()
            self.next[i] = now + (0 if self.readers else REOPEN)
            return
        self.socks[i] = s
        self.heard[i] = False
        self.next[i] = now + (1.0 if self.readers else DRIP)
        if not self.readers:
            self.selector.register(s, selectors.EVENT_READ, i)
        self.opened += 1

    def drop(self, i, now):
        if not self.readers:
            self.selector.unregister(self.socks[i])
        self.socks[i].close()
        self.socks[i] = None
        self.next[i] = now + (0 if self.readers else REOPEN)
        self.closed += 1

    def run_readers_until(self, end):
        while True:
            now = time.monotonic()
            if now >= end:
                return
            for i, s in enumerate(self.socks):
                if s is None:
                    if now >= self.next[i]:
                        self.open(i, now)
                    continue
                if not self.heard[i]:
                    try:
                        head = s.recv(12, socket.MSG_PEEK)
                        self.heard[i] = True
                        self.refused += head.startswith(b"HTTP/1.1 503")
                    except BlockingIOError:
                        pass
                    except OSError:
                        self.heard[i] = True
                if not established(s):
                    self.drop(i, now)
                elif now >= self.next[i]:
                    try:
                        s.recv(1)
                    except OSError:
                        pass
                    self.next[i] = now + 1.0
            time.sleep(0.05)

    def run_until(self, end):
        if self.readers:
            return self.run_readers_until(end)
        while True:
            now = time.monotonic()
            if now >= end:
                return
            for key, _ in self.selector.select(timeout=0.1):
                i = key.data
                try:
                    gone = not self.socks[i].recv(4096)
                except BlockingIOError:
                    gone = False
                except OSError:
                    gone = True
                if gone:
                    self.drop(i, now)
            now = time.monotonic()
            for i, s in enumerate(self.socks):
                if now < self.next[i]:
                    continue
                if s is None:
                    self.open(i, now)
                elif i % 2:
                    try:
                        s.send(b"X-a: b\r\n")
                        self.next[i] = now + DRIP
                    except OSError:
                        self.drop(i, now)
                else:
                    self.next[i] = now + DRIP

    def held(self):
        return sum(s is not None for s in self.socks)

    def close(self):
        for s in self.socks:
            if s is not None:
                s.close()


def start_service(work, name, limits):
    """A service started afresh on a free port with the limits of open files `limits`
    (soft, hard), its standard error in a file named after `name`, once it answers:
    (port, process, that file)."""
    port = free_port()
    settings = os.path.join(work, "settings")
    with open(settings, "w") as f:
        f.write('[SOFTWARE\\Clipvane\\Server]\n"WebRoot"="%s/www"\n"Port"=dword:%08x\n"LogEvents"="0"\n' % (work, port))
    return start_server("the service", [SERVICE, "-debug", "-settings=" + settings,
                                        "-logdir=" + os.path.join(work, "logs")],
                        port, os.path.join(work, "service-%s.err" % name), limits)


def start_server(what, argv, port, errors, limits):
    """`argv` started with the limits of open files `limits` (soft, hard) and its
    standard error in the file `errors`, once it answers on `port`: (port, process,
    that file)."""
    err = open(errors, "w+")
    server = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=err,
                              preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, limits))
    for _ in range(100):
        if request(port, 1.0) is not None:
            return port, server, err
        time.sleep(0.1)
    server.terminate()
    server.wait()
    sys.exit(what + " did not answer; see " + err.name)


def start_nginx(work, name, limits):
    """nginx started afresh on a free port serving the same web root with its packaged
    defaults (sendfile, tcp_nopush, a backlog of 511, the kernel's own send buffers),
    each connection closed after its reply as the service does, worker_connections at
    the limit of open files `limits` (soft, hard) that each process gets: (port, master
    process, its error log)."""
    port = free_port()
    folder = os.path.join(work, "nginx-" + name)
    os.makedirs(folder, exist_ok=True)
    conf = os.path.join(folder, "nginx.conf")
    with open(conf, "w") as f:
        f.write("%s\nworker_processes auto;\npid %s/nginx.pid;\nerror_log %s/error.log;\n"
                "events { worker_connections %d; }\n"
                "http { include /etc/nginx/mime.types; default_type application/octet-stream; sendfile on; "
                "tcp_nopush on; access_log off; client_body_temp_path %s/body; proxy_temp_path %s/proxy; "
                "fastcgi_temp_path %s/fastcgi; uwsgi_temp_path %s/uwsgi; scgi_temp_path %s/scgi; "
                "server { listen 127.0.0.1:%d; root %s/www; keepalive_timeout 0; } }\n"
                % ("user root;" if os.getuid() == 0 else "", folder, folder, limits[0], folder, folder, folder, folder,
                   folder, port, work))
    return start_server("nginx", ["nginx", "-p", folder, "-c", conf, "-g", "daemon off;"], port,
                        os.path.join(folder, "stderr"), limits)


def nginx_readers():
    """How many readers nginx gets in a burst, and why fewer than SLOW (or None)."""
    if NGINX_READERS:
        return int(NGINX_READERS), None
    with open("/proc/sys/net/ipv4/tcp_wmem") as f:
        per_reader = int(f.read().split()[2])
    with open("/proc/sys/net/ipv4/tcp_mem") as f:
        pressure = int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
    safe = max(1, pressure // 2 // per_reader)
    if safe >= SLOW:
        return SLOW, None
    return safe, ("%d readers would queue up to %.1f GiB in the kernel (%d KiB each), past its TCP memory pressure "
                  "mark of %.1f GiB, where it starts to refuse and reset other programs' connections: %d readers "
                  "(CV_BENCH_NGINX_READERS sets the number)"
                  % (SLOW, SLOW * per_reader / 2.0 ** 30, per_reader // 1024, pressure / 2.0 ** 30, safe))


def run_case(work, name, slow, limits, readers=False, warmup=None):
    port, service, err = start_service(work, re.sub(r"\W+", "-", name), limits)
    try:
        err.seek(0)
        started = re.search(r"listening on (.*)", err.read())
        clients = SlowClients(port, slow, readers)
        if warmup is None:
            warmup = WARMUP if slow else 1.0
        # Without a warm-up the new client begins as the slow clients connect.
        start = time.monotonic() + warmup
        end = start + SECONDS
        here, there = multiprocessing.Pipe(False)
        prober = multiprocessing.Process(target=probe, args=(port, start, end, there))
        prober.start()
        clients.run_until(start)
        cpu_start, closed_start = cpu_seconds(service.pid), clients.closed
        clients.run_until(end)
        cpu = (cpu_seconds(service.pid) - cpu_start) / SECONDS
        closed = clients.closed - closed_start
        held = clients.held()
        times, failures, first = here.recv()
        prober.join()
        clients.close()
    finally:
        service.terminate()
        service.wait()
        err.close()
    ms = sorted(t * 1000 for t in times)
    print("%-15s %s" % (name, started.group(1) if started else "(no start line)"))
    if ms:
        print("  new client: %d requests, median %.2f ms, max (the worst wait) %.2f ms, not answered within %.0f s: %d"
              % (len(ms), statistics.median(ms), ms[-1], PROBE_TIMEOUT, failures))
    else:
        print("  new client: no request answered (%d not answered within %.0f s)" % (failures, PROBE_TIMEOUT))
    answered = [took for _, took, _ in first if took is not None]
    print("  first second: %d requests, %d answered, %d refused or not answered"
          % (len(first), len(answered), len(first) - len(answered)))
    for began, took, status in first:
        print("    begun at %4.0f ms: %s" % (began * 1000, "answered in %.0f ms" % (took * 1000) if took is not None
                                              else "refused (%d)" % status if status else "not answered"))
    print("  service CPU: %.3f s per second" % cpu)
    if slow:
        print("  slow clients: %d of %d open at the end; %.1f closed by the service per second (opened again after %.0f s)"
              % (held, slow, closed / SECONDS, 0 if readers else REOPEN))
    return ms


def run_burst(work, number, side="service", readers=SLOW):
    """One burst (see the top) against the service or nginx; returns its figures."""
    start_server = start_nginx if side == "nginx" else start_service
    port, server, err = start_server(work, "burst-%d" % number, (LIMIT, LIMIT))
    try:
        watch = DescriptorWatch(server.pid)
        memory = MemoryWatch(port)
        clients = SlowClients(port, readers, True)
        start = time.monotonic()
        end = start + BURST_SECONDS
        here, there = multiprocessing.Pipe(False)
        prober = multiprocessing.Process(target=burst_probe, args=(port, start, end, there))
        prober.start()
        clients.run_until(end)
        results = here.recv()
        prober.join()
        memory.end()
        clients.close()
        highest = watch.end()
    finally:
        server.terminate()
        server.wait()
        err.seek(0)
        said = err.read()
        err.close()
    waits = [took for _, took, _ in results if took is not None]
    return {
        "started": (re.search(r"listening on (.*)", said) or [None, "(no start line)"])[1],
        "requests": len(results),
        "worst": max(waits) if waits else None,
        "not_served": sum(took is None for _, took, _ in results),
        "refused": sum(status == 503 for _, _, status in results),
        "readers_refused": clients.refused,
        "readers_cut": clients.closed,
        "highest": highest,
        "out_of_descriptors": "out of descriptors" in said,
        "memory": memory,
    }


def kib(n):
    return "%.0f KiB" % (n / 1024.0)


def mib(n):
    return "%.1f MiB" % (n / 2.0 ** 20)


def report_burst(label, f):
    m = f["memory"]
    print("%s: new client worst wait %s over %d requests, not served %d (503: %d); readers refused (503) %d, "
          "closed by the server in all %d; descriptors at their highest %d of %d%s; send memory: largest %s, at "
          "the highest total %s over %d connections (median %s); machine's TCP memory up by %s" %
          (label, "%.0f ms" % (f["worst"] * 1000) if f["worst"] is not None else "-", f["requests"],
           f["not_served"], f["refused"], f["readers_refused"], f["readers_cut"], f["highest"], LIMIT,
           "; OUT OF DESCRIPTORS" if f["out_of_descriptors"] else "", kib(m.largest), mib(m.total), m.count,
           kib(m.median), mib(m.machine)))


def report_side(name, figures):
    worst = [f["worst"] for f in figures if f["worst"] is not None]
    memories = [f["memory"] for f in figures]
    print("%s over %d bursts: worst wait %.0f ms (median of the bursts' worst %.0f ms); not served %d of %d requests "
          "(503: %d); bursts with a wait over 2 s: %d; readers refused %d; descriptors at their highest %d of %d; "
          "bursts out of descriptors: %d" %
          (name, len(figures), max(worst) * 1000 if worst else -1, statistics.median(worst) * 1000 if worst else -1,
           sum(f["not_served"] for f in figures), sum(f["requests"] for f in figures),
           sum(f["refused"] for f in figures), sum(w > 2 for w in worst),
           sum(f["readers_refused"] for f in figures), max(f["highest"] for f in figures), LIMIT,
           sum(f["out_of_descriptors"] for f in figures)))
    top = max(memories, key=lambda m: m.total)
    print("%s send memory over %d bursts: one connection at most %s (the bursts' largest: median %s); the total at "
          "its highest %s over %d connections (median of a connection then %s); the machine's TCP memory up by %s "
          "at most" %
          (name, len(figures), kib(max(m.largest for m in memories)),
           kib(statistics.median(m.largest for m in memories)), mib(top.total), top.count, kib(top.median),
           mib(max(m.machine for m in memories))))


def run_bursts(work):
    print("%d bursts of %d readers of an 8 MiB file from %d addresses, both limits of open files %d; "
          "the new client every %.0f ms for %.0f s from the start of each" %
          (BURSTS, SLOW, ADDRESSES, LIMIT, BURST_INTERVAL * 1000, BURST_SECONDS))
    readers, why = nginx_readers() if NGINX else (0, None)
    if NGINX:
        print("after each, nginx (%s) with %d readers%s" %
              (subprocess.run(["nginx", "-v"], capture_output=True, text=True).stderr.strip(), readers,
               ": " + why if why else ""))
    figures, nginx = [], []
    for number in range(1, BURSTS + 1):
        f = run_burst(work, number)
        figures.append(f)
        if number == 1:
            print("service: " + f["started"])
        report_burst("burst %2d" % number, f)
        if NGINX:
            n = run_burst(work, number, "nginx", readers)
            nginx.append(n)
            report_burst("   nginx", n)
    report_side("service", figures)
    if nginx:
        report_side("nginx", nginx)


def main():
    if not os.access(SERVICE, os.X_OK):
        sys.exit("missing: " + SERVICE)
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    need = SLOW + 256
    if hard != resource.RLIM_INFINITY and hard < need:
        sys.exit("this shell may open %d files; %d are needed (ulimit -Hn)" % (hard, need))
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, need), hard))
    service_hard = hard if hard == resource.RLIM_INFINITY or hard > LIMIT else LIMIT
    work = tempfile.mkdtemp(prefix="cv-bench-slow.")
    try:
        os.makedirs(os.path.join(work, "www"))
        os.makedirs(os.path.join(work, "logs"))
        with open(os.path.join(work, "www", "a.htm"), "wb") as f:
            f.write(PAGE)
        with open(os.path.join(work, "www", "big.bin"), "wb") as f:
            f.write(b"b" * (8 << 20))
        with open("/proc/loadavg") as f:
            load = " ".join(f.read().split()[:3])
        print("machine: %d cores, load average at start: %s" % (os.cpu_count(), load))
        print("%d slow connections from %d addresses; the new client every %.0f ms for %.0f s per case"
              % (SLOW, ADDRESSES, PROBE_INTERVAL * 1000, SECONDS))
        print("service: " + SERVICE)
        if BURSTS > 0:
            run_bursts(work)
            with open("/proc/loadavg") as f:
                print("load average at the end: " + " ".join(f.read().split()[:3]))
            return
        reference = run_case(work, "reference", 0, (LIMIT, service_hard))
        for name, limits, readers, warmup in [("soft %d" % LIMIT, (LIMIT, service_hard), False, None),
                                              ("soft=hard %d" % LIMIT, (LIMIT, LIMIT), False, None),
                                              ("readers %d" % LIMIT, (LIMIT, LIMIT), True, None),
                                              ("readers, at once", (LIMIT, LIMIT), True, 0.0)]:
            ms = run_case(work, name, SLOW, limits, readers, warmup)
            if ms and reference:
                print("  median against the reference: %.2f x" % (statistics.median(ms) / statistics.median(reference)))
        with open("/proc/loadavg") as f:
            print("load average at the end: " + " ".join(f.read().split()[:3]))
    finally:
        if os.environ.get("CV_BENCH_KEEP") == "1":
            print("kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    multiprocessing.set_start_method("fork")
    main()
