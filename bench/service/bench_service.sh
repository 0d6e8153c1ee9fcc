#!/usr/bin/env bash
# ClipvaneService measured against nginx with wrk: static files of 2 KB, 100 KB and
# 2 MB and the day page "/Goto?today" of 200 articles (nginx serves the same bytes as
# a file), at 1, 16 and 64 connections, both servers on loopback ports serving the
# same web root. The service closes every connection after its reply, so nginx does
# too (keepalive_timeout 0). Then "/Find" over 90 days x 200 articles x 20 KB (a rare
# word, a common word, a whole word) next to "grep -rFic" over the same tree.
#
# Every comparison runs its sides alternately over at least five rounds
# (CV_BENCH_ROUNDS raises it), both servers started afresh before each wrk run, and
# reports each side's min and median of requests/s (or wall time) and of the CPU time
# of its processes (nginx: master and workers), with the ratio of medians; a side
# whose replies are not all whole and alike, or whose search finds other pages than
# grep, ends the run with an error (bench/common/side_by_side.py).
#
# Environment: CV_BENCH_SECONDS (seconds per wrk run, default 3), CV_BENCH_ROUNDS,
# CV_BENCH_DAYS, CV_BENCH_ARTICLES, CV_BENCH_SIZE (the archive), CV_BENCH_WRK=0
# (searches only), CV_BENCH_FIND=0 (no searches), CV_BENCH_KEEPALIVE=1 (nginx with
# keep-alive as a third side, for reference), CV_BENCH_ONLY=text (only the
# comparisons whose title contains it), CV_BENCH_KEEP=1 keeps the folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$here/../.." && pwd)
service=$build/src/service/ClipvaneService
site=$here/service_bench_site
driver=$here/../common/side_by_side.py
seconds=${CV_BENCH_SECONDS:-3}
days=${CV_BENCH_DAYS:-90}
articles=${CV_BENCH_ARTICLES:-200}
size=${CV_BENCH_SIZE:-20480}
for tool in wrk nginx curl grep python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/cv-bench-service.XXXXXX)
chmod 755 "$work"  # nginx's workers read the web root as another user
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
  [ "${CV_BENCH_KEEP:-0}" = 1 ] || rm -rf "$work"
}
trap cleanup EXIT

echo "machine: $(nproc) cores, load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "building the web root ($days days x $articles articles x $size bytes) in $work"
"$site" "$work/www" "$days" "$articles" "$size" >/dev/null
chmod -R go+rX "$work/www"
mkdir -p "$work/logs" "$work/nginx"

port_service=$("$site" --free-port)
port_nginx=$("$site" --free-port)
port_keep=$("$site" --free-port)
cat >"$work/settings" <<EOF
[SOFTWARE\\Clipvane\\Server]
"WebRoot"="$work/www"
"Port"=dword:$(printf '%08x' "$port_service")
"LogEvents"="0"
EOF
user_line=""
[ "$(id -u)" = 0 ] && user_line="user root;"
cat >"$work/nginx/nginx.conf" <<EOF
$user_line
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  include /etc/nginx/mime.types;
  default_type text/plain;
  sendfile on;
  tcp_nopush on;
  access_log $work/nginx/access.log;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server { listen 127.0.0.1:$port_nginx; root $work/www; keepalive_timeout 0; }
  server { listen 127.0.0.1:$port_keep; root $work/www; keepalive_timeout 65; }
}
EOF
# The day page as bytes, for nginx to serve as a file of the same size.
"$service" -debug -settings="$work/settings" -logdir="$work/logs" 2>"$work/service.err" &
service_pid=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port_service/s2k.htm" && break
  sleep 0.1
done
curl -s "http://127.0.0.1:$port_service/Goto?today" >"$work/www/goto-today.htm"
kill "$service_pid" && wait "$service_pid" 2>/dev/null || true
service_pid=""
chmod go+r "$work/www/goto-today.htm"
echo "day page: $(grep -o '<table' "$work/www/goto-today.htm" | wc -l) articles, $(stat -c %s "$work/www/goto-today.htm") bytes"

folders=("$work"/www/Articles/*)
first=${folders[0]##*/}
last=${folders[-1]##*/}
range="fromday=${first:6:2}&frommonth=${first:4:2}&fromyear=${first:0:4}&uptoday=${last:6:2}&uptomonth=${last:4:2}&uptoyear=${last:0:4}"
grep -rFic governo "$work/www/Articles" >/dev/null  # the same warm page cache for both

WORK=$work SERVICE=$service PORT_SERVICE=$port_service PORT_NGINX=$port_nginx PORT_KEEP=$port_keep \
SECONDS_PER_RUN=$seconds RANGE=$range python3 - >"$work/config.json" <<'EOS'
import json, os
w = os.environ["WORK"]
servers = {
    "service": {"argv": [os.environ["SERVICE"], "-debug", "-settings=" + w + "/settings", "-logdir=" + w + "/logs"],
                "port": int(os.environ["PORT_SERVICE"]), "ready": "/s2k.htm"},
    "nginx": {"argv": ["nginx", "-p", w + "/nginx", "-c", w + "/nginx/nginx.conf", "-g", "daemon off;"],
              "port": int(os.environ["PORT_NGINX"]), "ready": "/s2k.htm"},
}
keep = os.environ.get("CV_BENCH_KEEPALIVE") == "1"
runs = []
if os.environ.get("CV_BENCH_WRK", "1") == "1":
    for path in ["/s2k.htm", "/s100k.htm", "/s2m.htm", "/Goto?today"]:
        nginx_path = "/goto-today.htm" if path.startswith("/Goto") else path
        for conns in [1, 16, 64]:
            sides = [{"name": "ClipvaneService", "server": "service", "path": path},
                     {"name": "nginx (close)", "server": "nginx", "path": nginx_path}]
            if keep:
                sides.append({"name": "nginx (keep-alive)", "server": "nginx", "path": nginx_path,
                              "port": int(os.environ["PORT_KEEP"])})
            runs.append({"title": "%s at %d connections" % (path, conns), "conns": conns, "sides": sides})
searches = []
if os.environ.get("CV_BENCH_FIND", "1") == "1":
    articles = w + "/www/Articles"
    for label, query, args, word in [("rare word (zanzibar)", "testo=zanzibar", "-rFic", "zanzibar"),
                                     ("common word (governo)", "testo=governo", "-rFic", "governo"),
                                     ("whole word (roma)", "testo=roma&bwhole=1", "-rFicw", "roma")]:
        searches.append({"title": "/Find, " + label, "server": "service",
                         "path": "/Find?" + os.environ["RANGE"] + "&" + query,
                         "grep": ["grep", args, word, articles], "grep_name": "grep " + args})
print(json.dumps({"servers": servers, "seconds": int(os.environ["SECONDS_PER_RUN"]), "wrk": runs,
                  "searches": searches}))
EOS
python3 "$driver" servers "$work/config.json"
echo "(/Goto?today on nginx: the same page saved as a file. /Find reads title, abstract and text"
echo " of $((days * articles)) pages, grep every byte; both are given the whole archive, no paging)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
