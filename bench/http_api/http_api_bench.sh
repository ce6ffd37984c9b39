#!/usr/bin/env bash
# Load benchmark of the local API against nginx, both on loopback with `Connection: close`.
# Usage: bench/http_api/http_api_bench.sh <bench build folder>
# Seeds 10,000 prompts, then runs wrk on /prompts/{id}, /tags and /prompts/search?q=… against
# our server and against nginx serving the very same bodies as static files. Prints a Markdown
# table and writes it to <build>/http_api_bench.md.
set -euo pipefail

build=$(cd "${1:-build-bench}" && pwd)
server="$build/bench/http_api/http_api_bench_server"
duration=${HTTP_API_BENCH_SECONDS:-5}
connections=${HTTP_API_BENCH_CONNECTIONS:-16}
threads=$(nproc)
[ "$threads" -gt 4 ] && threads=4

for tool in wrk nginx curl; do
    command -v "$tool" >/dev/null || { echo "http_api_bench: $tool is missing (scripts/install-deps.sh)"; exit 1; }
done
[ -x "$server" ] || { echo "http_api_bench: $server not built"; exit 1; }

work=$(mktemp -d /tmp/quillark-http-bench.XXXXXX)
chmod 755 "$work"
server_pid=""
nginx_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/db"
"$server" "$threads" "$work/db" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 1 600); do
    grep -q '^port=' "$work/server.out" 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.err"; exit 1; }
    sleep 0.1
done
read -r port id < <(sed -n 's/^port=\([0-9]*\) id=\([0-9]*\)$/\1 \2/p' "$work/server.out")

query="q=prompt%20123"
declare -a paths=("/prompts/$id" "/tags" "/prompts/search?$query")

# nginx serves each body at the same path as a static file (the query is ignored).
www="$work/www"
mkdir -p "$www/prompts"
for path in "${paths[@]}"; do
    file="$www${path%%\?*}"
    curl -sf "http://127.0.0.1:$port$path" -o "$file"
done
chmod -R a+rX "$www"
nginx_port=$("$server" --free-port)
cat >"$work/nginx.conf" <<CONF
worker_processes $threads;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
    access_log off;
    types { }
    default_type application/json;
    keepalive_timeout 0;
    client_body_temp_path $work/nginx-body;
    proxy_temp_path $work/nginx-proxy;
    fastcgi_temp_path $work/nginx-fastcgi;
    uwsgi_temp_path $work/nginx-uwsgi;
    scgi_temp_path $work/nginx-scgi;
    server {
        listen 127.0.0.1:$nginx_port;
        root $www;
    }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" -e "$work/nginx-error.log" &
nginx_pid=$!
for _ in $(seq 1 100); do
    curl -sf "http://127.0.0.1:$nginx_port/tags" -o /dev/null && break
    sleep 0.1
done

# Requests per second and the 99th percentile latency (in ms) of one wrk run.
measure() {
    local out rps p99 errors
    out=$(wrk -t2 -c"$connections" -d"${duration}s" --latency -H 'Connection: close' "$1")
    rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
    p99=$(awk '$1 == "99%" {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; printf "%.2f", v}' <<<"$out")
    errors=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
    echo "$rps $p99 ${errors:-0}"
}

table="$build/http_api_bench.md"
{
    echo "| route | quillark req/s | quillark p99 ms | nginx req/s | nginx p99 ms | ratio |"
    echo "|---|---|---|---|---|---|"
    for path in "${paths[@]}"; do
        read -r ours ours_p99 ours_bad < <(measure "http://127.0.0.1:$port$path")
        read -r theirs theirs_p99 _ < <(measure "http://127.0.0.1:$nginx_port${path%%\?*}")
        [ "$ours_bad" = "0" ] || echo "warning: $ours_bad non-2xx replies on $path" >&2
        ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
        label=${path/\/prompts\/$id/\/prompts\/\{id\}}
        echo "| \`$label\` | $ours | $ours_p99 | $theirs | $theirs_p99 | $ratio |"
    done
} | tee "$table"
echo "(wrk -t2 -c$connections -d${duration}s, Connection: close; $threads worker threads / nginx workers; 10,000 prompts)"
