#!/usr/bin/env bash
# Download throughput and memory of Qordal beside curl in the same run: HTTP from a local nginx
# and FTP from a local vsftpd, all on 127.0.0.1, every client writing into memory (tmpfs).
# Two paths of ours: the windowless transfer alone, and a whole run of the main window
# (offscreen) from Start to its result line. Each figure is the median of the runs, which
# alternate between curl and ours. Then the fixed cost of a small download through the window
# (Start to the result line for 1 MiB, beside curl's whole download), and the window's
# independence: a download paced to 1 MiB/s by the project's test server (5 MiB, about 5 s),
# measured with the UI thread left alone and kept busy for 2 s from 4 s after Start, alternating.
# The busy spell covers the download's end on purpose: the result is the rate of its last
# second, and on loopback the socket buffers hold what arrives while a reader is held earlier.
# Usage: bench/run.sh [size of the large file, default 1G] [runs, default 3]
set -euo pipefail
cd "$(dirname "$0")/.."
big=${1:-1G}
runs=${2:-3}

. bench/common.sh
bench_start nginx-light vsftpd curl time
transfer_bin=$PWD/build-bench/bench/qordal_bench_transfer
window_bin=$PWD/build-bench/bench/qordal_bench_window

mkdir -p "$work/empty"
head -c 1M /dev/urandom > "$work/www/small.bin"
head -c "$big" /dev/urandom > "$work/www/big.bin"   # in the page cache after the first read
big_bytes=$(stat -c %s "$work/www/big.bin")
small_bytes=$(stat -c %s "$work/www/small.bin")

start_nginx
http_port=$nginx_port

ftp_port=$(free_port)
cat > "$work/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$ftp_port
background=NO
run_as_launching_user=YES
anonymous_enable=YES
no_anon_password=YES
anon_root=$work/www
local_enable=NO
write_enable=NO
pasv_enable=YES
secure_chroot_dir=$work/empty
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
xferlog_enable=NO
use_sendfile=YES
CONF
vsftpd "$work/vsftpd.conf" &
pids+=($!)
# The paced file: 5 MiB in steps of a tenth of 1 MiB every 100 ms, as a steady line delivers.
/usr/bin/python3 tests/servers/http_server.py > "$work/paced.out" &
pids+=($!)
for _ in $(seq 50); do
  grep -q '^READY' "$work/paced.out" 2>/dev/null && break
  sleep 0.1
done
paced_url="http://127.0.0.1:$(awk '/^READY/ {print $2}' "$work/paced.out")/slow/5242880/1048576"
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$http_port/small.bin" &&
    curl -s -o /dev/null "ftp://127.0.0.1:$ftp_port/small.bin" && break
  sleep 0.1
done

# One run of each client on one file, alternating: prints "curl ours" in bytes per second.
curl_once() { curl -s -o "$mem/curl.bin" -w '%{speed_download}\n' "$1"; rm -f "$mem/curl.bin"; }
ours_once() { # bytes, then the bench program and its arguments
  local bytes=$1; shift
  QORDAL_BENCH_BYTES=$bytes "$@" 2> "$work/ours.err" || { cat "$work/ours.err" >&2; return 1; }
  rm -f "$mem/ours.bin" "$mem/qordal.tmp"
}
compare() { # name, curl URL, bytes, our arguments...
  local name=$1 url=$2 bytes=$3; shift 3
  local c=() o=()
  for _ in $(seq "$runs"); do
    c+=("$(curl_once "$url")")
    o+=("$(ours_once "$bytes" "$@")")
  done
  local cm om
  cm=$(median_of "${c[@]}")
  om=$(median_of "${o[@]}")
  awk -v n="$name" -v c="$cm" -v o="$om" -v big="$big" -v r="$runs" 'BEGIN {
    printf "%-28s %s: qordal %8.1f MB/s   curl %8.1f MB/s   ratio %.3f   (median of %d)\n",
      n, big, o/1e6, c/1e6, o/c, r }'
}
# Seconds from Start to the result line for the small file, beside curl's whole download.
seconds_compare() { # name, curl URL, our arguments...
  local name=$1 url=$2; shift 2
  local c=() o=() n=$((runs * 2))
  for _ in $(seq "$n"); do
    c+=("$(curl -s -o "$mem/curl.bin" -w '%{time_total}\n' "$url")")
    rm -f "$mem/curl.bin"
    o+=("$(ours_once "$small_bytes" "$@" | awk '{print $2}')")
  done
  local cm om
  cm=$(median_of "${c[@]}")
  om=$(median_of "${o[@]}")
  awk -v n="$name" -v c="$cm" -v o="$om" -v r="$n" 'BEGIN {
    printf "%-28s 1 MiB: qordal %.3f s   curl %.3f s   (median of %d)\n", n, o, c, r }'
}
# The rate the result line reports for the paced file, the UI thread left alone and kept busy.
busy_compare() { # name, our arguments...
  local name=$1; shift
  local a=() b=() bytes=5242880
  for _ in $(seq "$runs"); do
    a+=("$(ours_once "$bytes" "$@" | awk '{print $3}')")
    b+=("$(ours_once "$bytes" env QORDAL_BENCH_BLOCK_UI=4000,2000 "$@" | awk '{print $3}')")
  done
  local am bm
  am=$(median_of "${a[@]}")
  bm=$(median_of "${b[@]}")
  awk -v n="$name" -v a="$am" -v b="$bm" -v r="$runs" 'BEGIN {
    printf "%-28s 5 MiB at 1 MiB/s: measured alone %.1f KB/s, UI busy 2 s %.1f KB/s   ratio %.3f   (median of %d)\n",
      n, a/1e3, b/1e3, b/a, r }'
}
# Peak resident memory (KiB) of the windowless transfer of one file.
peak() { # the transfer program's arguments...
  /usr/bin/time -f 'MAXRSS %M' "$transfer_bin" "$@" 2>&1 >/dev/null | awk '/^MAXRSS/ {print $2}'
  rm -f "$mem/ours.bin"
}

echo "== Qordal download benchmark ($(date -u +%F), $(nproc) cores, $runs runs)"
http_big="http://127.0.0.1:$http_port/big.bin"
ftp_big="ftp://127.0.0.1:$ftp_port/big.bin"
# Warm the page cache, so the first figure measures the same as the others.
curl -s -o /dev/null "$http_big"
compare "HTTP, windowless transfer" "$http_big" "$big_bytes" \
  "$transfer_bin" http "$http_big" "$mem/ours.bin"
compare "HTTP, window (Start..line)" "$http_big" "$big_bytes" "$window_bin" "$mem" "$http_big"
compare "FTP, windowless transfer" "$ftp_big" "$big_bytes" \
  "$transfer_bin" ftp 127.0.0.1 "$ftp_port" big.bin "$mem/ours.bin"
compare "FTP, window (Start..line)" "$ftp_big" "$big_bytes" \
  "$window_bin" "$mem" "ftp://127.0.0.1:$ftp_port" big.bin
seconds_compare "HTTP, window (Start..line)" "http://127.0.0.1:$http_port/small.bin" \
  "$window_bin" "$mem" "http://127.0.0.1:$http_port/small.bin"
seconds_compare "FTP, window (Start..line)" "ftp://127.0.0.1:$ftp_port/small.bin" \
  "$window_bin" "$mem" "ftp://127.0.0.1:$ftp_port" small.bin
busy_compare "HTTP, window, UI thread busy" "$window_bin" "$mem" "$paced_url"
for proto in http ftp; do
  if [ $proto = http ]; then
    small=(http "http://127.0.0.1:$http_port/small.bin" "$mem/ours.bin")
    large=(http "$http_big" "$mem/ours.bin")
  else
    small=(ftp 127.0.0.1 "$ftp_port" small.bin "$mem/ours.bin")
    large=(ftp 127.0.0.1 "$ftp_port" big.bin "$mem/ours.bin")
  fi
  printf '%-5s peak memory (max RSS) of the windowless transfer: 1 MiB file %s KiB, %s file %s KiB\n' \
    "${proto^^}" "$(peak "${small[@]}")" "$big" "$(peak "${large[@]}")"
done
