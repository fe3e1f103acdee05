#!/usr/bin/env bash
# Download throughput and memory of the transfer dialogs' workers, side by side with curl in the
# same run: HTTP from a local nginx and FTP from a local pyftpdlib server, all on 127.0.0.1.
# Usage: bench/run.sh [size of the large file, default 1G]
set -euo pipefail
cd "$(dirname "$0")/.."
big=${1:-1G}

need=()
for p in nginx-light curl time python3-pyftpdlib; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
tools/setup.sh build-bench -DQORDAL_BUILD_BENCH=ON -DQORDAL_BUILD_TESTS=OFF >/dev/null
bin=build-bench/bench/qordal_bench_download

work=$(mktemp -d)
chmod 755 "$work"   # nginx workers run unprivileged
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
[ -n "${BENCH_DEBUG:-}" ] && set -x

# Both downloads go to a null device: /dev/null itself is a plain file in some sandboxes, and
# writing a gigabyte into memory would measure that instead.
sink="$work/null"
mknod -m 666 "$sink" c 1 3 2>/dev/null || sink=/dev/null

mkdir -p "$work/www"
head -c 1M /dev/urandom > "$work/www/small.bin"
truncate -s "$big" "$work/www/big.bin"   # sparse: the disk is not what is measured

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

http_port=$(free_port)
mkdir -p "$work/nginx"
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server { listen 127.0.0.1:$http_port; root $work/www; }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
pids+=($!)

/usr/bin/python3 tests/servers/ftp_server.py "$work/www" --anonymous > "$work/ftp.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q '^READY' "$work/ftp.out" 2>/dev/null && break; sleep 0.1; done
ftp_port=$(awk '/^READY/ {print $2; exit}' "$work/ftp.out")
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$http_port/small.bin" && break; sleep 0.1; done

# Each figure is the best of three runs, so a passing hiccup of the machine does not decide it.
# Bytes per second of a curl download to the sink.
curl_rate() {
  for _ in 1 2 3; do curl -s -o "$sink" -w '%{speed_download}\n' "$1"; done | sort -g | tail -1
}
# Bytes per second and peak resident memory (KiB) of a download through a dialog's worker.
ours() {
  local best=0 rss=0 r m
  for _ in 1 2 3; do
    r=$(QORDAL_BENCH_SINK="$sink" /usr/bin/time -f 'MAXRSS %M' "$bin" "$@" 2> "$work/time.out")
    m=$(awk '/^MAXRSS/ {print $2}' "$work/time.out")
    best=$(awk -v a="$best" -v b="$r" 'BEGIN {print (b > a) ? b : a}')
    rss=$(( m > rss ? m : rss ))
  done
  echo "$best $rss"
}

report() { # name, URL of the large file for curl, our arguments for the large and the small file
  local name=$1 c o rss_big rss_small
  c=$(curl_rate "$2")
  read -r o rss_big < <(ours $3)
  read -r _ rss_small < <(ours $4)
  awk -v n="$name" -v c="$c" -v o="$o" -v rs="$rss_small" -v rb="$rss_big" -v big="$big" 'BEGIN {
    printf "%-5s %s file: qordal %8.1f MB/s   curl %8.1f MB/s   ratio %.2f\n", n, big, o/1e6, c/1e6, o/c;
    printf "%-5s peak memory (max RSS): 1 MiB file %d KiB, %s file %d KiB\n", n, rs, big, rb }'
}

echo "== Qordal download benchmark ($(date -u +%F), $(nproc) cores)"
big_bytes=$(stat -c %s "$work/www/big.bin")
small_bytes=$(stat -c %s "$work/www/small.bin")
report HTTP "http://127.0.0.1:$http_port/big.bin" \
  "http http://127.0.0.1:$http_port/big.bin $big_bytes" \
  "http http://127.0.0.1:$http_port/small.bin $small_bytes"
report FTP "ftp://127.0.0.1:$ftp_port/big.bin" \
  "ftp 127.0.0.1 $ftp_port /big.bin $big_bytes" "ftp 127.0.0.1 $ftp_port /small.bin $small_bytes"
