#!/usr/bin/env bash
# ClipvaneService measured against nginx in the same run, with wrk: static files of
# 2 KB, 100 KB and 2 MB and the day page "/Goto?today" of 200 articles, at 1, 16 and
# 64 connections, both servers on loopback ports serving the same web root. The
# service closes every connection after its reply, so nginx is measured the same way
# (keepalive_timeout 0) and, for reference, with keep-alive. Then "/Find" over 90
# days x 200 articles x 20 KB (a rare word, a common word, a whole word) next to
# "grep -rFic" over the same tree.
#
# Environment: CV_BENCH_SECONDS (seconds per wrk run, default 10), CV_BENCH_DAYS,
# CV_BENCH_ARTICLES, CV_BENCH_SIZE (the archive), CV_BENCH_WRK=0 (searches only),
# CV_BENCH_KEEP=1 keeps the folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$here/../.." && pwd)
service=$build/src/service/ClipvaneService
site=$here/service_bench_site
seconds=${CV_BENCH_SECONDS:-10}
days=${CV_BENCH_DAYS:-90}
articles=${CV_BENCH_ARTICLES:-200}
size=${CV_BENCH_SIZE:-20480}
for tool in wrk nginx curl grep; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/cv-bench-service.XXXXXX)
chmod 755 "$work"  # nginx's workers read the web root as another user
service_pid="" nginx_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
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
"$service" -debug -settings="$work/settings" -logdir="$work/logs" 2>"$work/service.err" &
service_pid=$!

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
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
nginx_pid=$!

for port in "$port_service" "$port_nginx"; do
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/s2k.htm" && break
    sleep 0.1
  done
done
# The day page as bytes, for nginx to serve as a file of the same size.
curl -s "http://127.0.0.1:$port_service/Goto?today" >"$work/www/goto-today.htm"
chmod go+r "$work/www/goto-today.htm"
echo "day page: $(grep -o '<table' "$work/www/goto-today.htm" | wc -l) articles, $(stat -c %s "$work/www/goto-today.htm") bytes"

# wrk's figures as "requests/s p50-ms p99-ms".
measure() {
  local url=$1 conns=$2 threads=$(( $2 < 4 ? $2 : 4 ))
  wrk -t"$threads" -c"$conns" -d"${seconds}s" --latency "$url" 2>&1 | awk '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
    /Requests\/sec/ { rps = $2 }
    /^ +50%/ { p50 = ms($2) }
    /^ +99%/ { p99 = ms($2) }
    /Non-2xx/ { bad = $NF }
    /Socket errors/ { errors = $0 }
    END { printf "%.0f %.3f %.3f %s\n", rps, p50, p99, (bad || errors) ? "(" bad " non-2xx; " errors ")" : "" }'
}

if [ "${CV_BENCH_WRK:-1}" = 1 ]; then
printf '\n%-14s %5s | %-27s | %-27s | %-7s | %-27s\n' "path" "conns" "ClipvaneService req/s p50 p99" \
  "nginx (close) req/s p50 p99" "ratio" "nginx (keep-alive) req/s"
for path in /s2k.htm /s100k.htm /s2m.htm "/Goto?today"; do
  nginx_path=$path
  [ "$path" = "/Goto?today" ] && nginx_path=/goto-today.htm
  for conns in 1 16 64; do
    read -r s_rps s_p50 s_p99 s_note < <(measure "http://127.0.0.1:$port_service$path" "$conns")
    read -r n_rps n_p50 n_p99 n_note < <(measure "http://127.0.0.1:$port_nginx$nginx_path" "$conns")
    read -r k_rps k_p50 k_p99 k_note < <(measure "http://127.0.0.1:$port_keep$nginx_path" "$conns")
    ratio=$(awk -v a="$s_rps" -v b="$n_rps" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    printf '%-14s %5s | %8s %8sms %8sms | %8s %8sms %8sms | %7s | %8s %8sms %8sms %s%s%s\n' "$path" "$conns" \
      "$s_rps" "$s_p50" "$s_p99" "$n_rps" "$n_p50" "$n_p99" "$ratio" "$k_rps" "$k_p50" "$k_p99" \
      "$s_note" "$n_note" "$k_note"
  done
done
echo "(/Goto?today on nginx: the same page saved as a file; the service ends that page with the"
echo " connection, which wrk also counts as a read error)"
fi

# Searches: the whole archive, no paging, so every page is read, as grep reads it.
folders=("$work"/www/Articles/*)
first=${folders[0]##*/}
last=${folders[-1]##*/}
range="fromday=${first:6:2}&frommonth=${first:4:2}&fromyear=${first:0:4}&uptoday=${last:6:2}&uptomonth=${last:4:2}&uptoyear=${last:0:4}"
grep -rFic governo "$work/www/Articles" >/dev/null  # the same warm page cache for both
echo
printf '%-28s | %-30s | %-30s\n' "search" "ClipvaneService /Find" "grep -rFic (w: -rFicw)"
search() {
  local label=$1 query=$2 grep_args=$3 word=$4
  local best_s=999999 best_g=999999 found=0 files=0 t
  for _ in 1 2 3; do
    t=$(curl -s -o "$work/find.htm" -w '%{time_total}' "http://127.0.0.1:$port_service/Find?$range&$query")
    best_s=$(awk -v a="$t" -v b="$best_s" 'BEGIN { print (a < b ? a : b) }')
    local start end
    start=$(date +%s.%N)
    files=$(grep $grep_args "$word" "$work/www/Articles" | grep -vc ':0$' || true)
    end=$(date +%s.%N)
    best_g=$(awk -v a="$start" -v e="$end" -v b="$best_g" 'BEGIN { t = e - a; print (t < b ? t : b) }')
  done
  found=$(grep -o '<table' "$work/find.htm" | wc -l)
  capped=$(grep -c 'stata limitata' "$work/find.htm" || true)
  printf '%-28s | %7.3f s %6d found %s | %7.3f s %6d files\n' "$label" "$best_s" "$found" \
    "$([ "$capped" != 0 ] && echo '(capped)')" "$best_g" "$files"
}
search "rare word (zanzibar)" "testo=zanzibar" -rFic zanzibar
search "common word (governo)" "testo=governo" -rFic governo
search "whole word (roma)" "testo=roma&bwhole=1" -rFicw roma
search "common word, first page" "testo=governo&page=1&nrows=10" -rFic governo
echo "(best of 3; /Find reads title, abstract and text of $((days * articles)) pages, grep every byte)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
