#!/usr/bin/env bash
# Publishing measured: a day of articles (CV_BENCH_ARTICLES, default 1000, of about
# 20 KB, one in twenty with an attachment) to a local folder and by PUT to
# ClipvaneService; then the storage step alone, the same files PUT to nginx with
# WebDAV: by our loop (one HTTP/1.0 connection per file, as the service needs), by
# one curl -T process per file (a new connection each, as the protocol opens one per
# request), by one curl process opening a new connection per file (like for like with
# ours) and by one curl process uploading all files over one connection (nginx keeping
# it alive). The four alternate over at least five rounds (CV_BENCH_ROUNDS
# raises it), the upload folder emptied before each, with wall and CPU time (each
# side's processes) and the files each left checked (bench/common/side_by_side.py).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$here/../.." && pwd)
service=$build/src/service/ClipvaneService
run=$here/bench_publish_run
articles=${CV_BENCH_ARTICLES:-1000}
for tool in nginx curl python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d /tmp/cv-bench-publish.XXXXXX)
chmod 755 "$work"
service_pid="" nginx_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() { for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0; sleep 0.1; done; return 1; }

echo "machine: $(nproc) cores, load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
# Settings, credential and secrets of this run only.
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache CLIPVANE_SECRET_BACKEND=file
mkdir -p "$work/www/Articles" "$work/logs" "$work/nginx/root/up" "$work/local" "$XDG_CONFIG_HOME"

"$run" local "$work/local" "$articles"

port_service=$(free_port)
cat >"$work/settings" <<EOS
[SOFTWARE\\Clipvane\\Server]
"WebRoot"="$work/www"
"Port"=dword:$(printf '%08x' "$port_service")
"LogEvents"=dword:00000000
"Authorization"="$(printf 'bench:publish' | base64)"
EOS
"$service" -debug -settings="$work/settings" -logdir="$work/logs" 2>"$work/service.err" &
service_pid=$!
wait_port "$port_service"
"$run" service "127.0.0.1:$port_service" bench publish "$articles"

# The same files for the storage step: the pages and attachments just published.
files=$(find "$work/www/Articles" -type f | head -n "$articles" || true)
mkdir -p "$work/files"
for f in $files; do cp "$f" "$work/files/"; done
count=$(ls "$work/files" | wc -l)

port_nginx=$(free_port)
port_keep=$(free_port)
user_line=""
[ "$(id -u)" = 0 ] && user_line="user root;"
dav='location /up/ { dav_methods PUT; create_full_put_path on; dav_access user:rw group:r all:r; }'
cat >"$work/nginx/nginx.conf" <<EOS
$user_line
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  client_max_body_size 64m;
  server { listen 127.0.0.1:$port_nginx; root $work/nginx/root; keepalive_timeout 0; $dav }
  server { listen 127.0.0.1:$port_keep; root $work/nginx/root; keepalive_timeout 65; keepalive_requests 100000; $dav }
}
EOS
chmod -R a+rwX "$work/nginx/root"
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
wait_port "$port_nginx" || true
wait_port "$port_keep" || true

# One curl process for all files, over one connection; and one curl process for all
# files with a fresh connection for each (nginx closing every one after its answer), as
# ours opens one per file: the like-for-like side.
: >"$work/curl.cfg"
: >"$work/curl-fresh.cfg"
for f in "$work/files"/*; do
  printf 'upload-file = "%s"\nurl = "http://127.0.0.1:%s/up/%s"\noutput = "/dev/null"\nfail\n' "$f" "$port_keep" "$(basename "$f")" >>"$work/curl.cfg"
  printf 'upload-file = "%s"\nurl = "http://127.0.0.1:%s/up/%s"\noutput = "/dev/null"\nfail\n' "$f" "$port_nginx" "$(basename "$f")" >>"$work/curl-fresh.cfg"
done
# One curl process per file, as a shell loop runs them.
cat >"$work/curl-each.sh" <<EOS
#!/usr/bin/env bash
set -e
for f in "$work/files"/*; do curl -sf -o /dev/null -T "\$f" "http://127.0.0.1:$port_nginx/up/"; done
EOS
chmod +x "$work/curl-each.sh"
expect="$count files, $(cat "$work/files"/* | wc -c) bytes"
WORK=$work RUN=$run PORT_NGINX=$port_nginx EXPECT=$expect python3 - >"$work/config.json" <<'EOS'
import json, os
w = os.environ["WORK"]
print(json.dumps({"comparisons": [{
    "title": "storing the day's files by PUT to nginx (WebDAV)", "output": w + "/nginx/root/up",
    "expect": os.environ["EXPECT"],
    "sides": [
        {"name": "PUT loop (ours)", "argv": [os.environ["RUN"], "put", "127.0.0.1:" + os.environ["PORT_NGINX"], w + "/files"]},
        {"name": "curl -T, one per file", "argv": [w + "/curl-each.sh"]},
        {"name": "curl -K, a connection per file", "argv": ["curl", "-s", "-K", w + "/curl-fresh.cfg"]},
        {"name": "curl -K, one connection", "argv": ["curl", "-s", "-K", w + "/curl.cfg"]},
    ]}]}))
EOS
mkdir -p "$work/nginx/root/up"
chmod a+rwX "$work/nginx/root/up"
python3 "$here/../common/side_by_side.py" programs "$work/config.json"
echo "($count files; ours, curl -T and the first curl -K open one connection per file, the last curl -K keeps one open)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
