#!/usr/bin/env bash
# Qordal's download measurement over parallel streams, beside curl on the same files in the same
# run, from a local nginx on 127.0.0.1; both clients write into memory (tmpfs). Figures:
#  1. nginx limiting each connection (limit_rate): Streams=1 and Streams=4, and curl over one
#     connection and over 4 ranges at once (--parallel); the ratio of 4 streams to 1;
#  2. no limit: Streams=4 beside curl --parallel fetching the same 4 ranges of the large file;
#  3. the pinger under load: the download of 2. with LoadedPing=1 beside LoadedPing=0, its cost
#     in percent of the rate;
#  4. the peak memory (max RSS) of qordal --run with Streams=16 on the large file, beside curl's
#     with 16 ranges.
# Every rate is the bytes over the time from the first byte of any connection to the last byte of
# all, the figure Qordal reports (for curl: the earliest time_starttransfer to the latest
# time_total of its transfers, which start together). Each figure is the median of the runs,
# which alternate between the contenders. The program runs from a copy in memory, so its nameless
# download file, its settings and every other file of its own stay there.
# Usage: bench/streams.sh [size of the large file, default 1G] [runs, default 3]
set -euo pipefail
cd "$(dirname "$0")/.."
big=${1:-1G}
runs=${2:-3}
# nginx's limit per connection: 64 MiB take 16 s over one connection, 4 s over four. nginx lets
# each connection send its first second's worth at once, so four connections measure somewhat
# more than 4x one: curl's ratio beside ours shows how much.
limit=4m
limited=64M

. bench/common.sh
bench_start nginx-light curl time python3

mkdir -p "$mem/home"
head -c "$limited" /dev/urandom > "$work/www/limited.bin"
head -c "$big" /dev/urandom > "$work/www/big.bin"   # in the page cache after the first read
limited_bytes=$(stat -c %s "$work/www/limited.bin")
big_bytes=$(stat -c %s "$work/www/big.bin")
cp build-bench/qordal "$mem/home/qordal"   # a folder of its own: its files lie beside it

start_nginx "location /limited/ { alias $work/www/; limit_rate $limit; }"
base="http://127.0.0.1:$nginx_port"
for _ in $(seq 50); do
  curl -s -o /dev/null "$base/big.bin" && break   # also warms the page cache
  sleep 0.1
done
curl -s -o /dev/null "$base/limited.bin"

# One run of qordal --run on the section [Bezeq]; prints "rate streams loaded_samples", the rate
# in bytes per second. A download that is not "ok" stops the benchmark.
qordal_env=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$mem/home"
  XDG_CONFIG_HOME="$mem/home/config" XDG_STATE_HOME="$mem/home/state"
  XDG_CACHE_HOME="$mem/home/cache" XDG_RUNTIME_DIR="$mem/home")
section_more=""   # more lines of the section, if any
qordal_ini() { # URL, streams, loaded ping 0|1
  printf '[Bezeq]\nServer=127.0.0.1\nDownload=%s\nStreams=%s\nLoadedPing=%s\n%s' "$1" "$2" "$3" \
    "$section_more" > "$mem/bench.ini"
}
qordal_run() { # the command before the program (e.g. /usr/bin/time ...), if any
  "$@" "${qordal_env[@]}" "$mem/home/qordal" --run --no-dial --no-log --no-history \
    --rows bezeq-download --max-time 600 --format json --config "$mem/bench.ini"
}
qordal_once() { # URL, streams, loaded ping 0|1, then the command before the program, if any
  qordal_ini "$1" "$2" "$3"
  qordal_run "${@:4}" > "$work/q.json" 2> "$work/q.err" || { cat "$work/q.err" "$work/q.json" >&2; return 1; }
  /usr/bin/python3 - "$work/q.json" "$2" <<'PY'
import json, sys
m = [m for m in json.load(open(sys.argv[1]))["measurements"] if m["kind"] == "download"][0]
if m["status"] != "ok":
    sys.exit("qordal: " + str(m["status"]) + ": " + str(m["error"]))
streams = m.get("streams")
if streams != int(sys.argv[2]):
    print("qordal used %s of %s streams: %s" % (streams, sys.argv[2], m.get("streams_note")),
          file=sys.stderr)
print(m["average_bytes_per_second"], streams, m.get("loaded_rtt_samples") or 0)
PY
}

# curl over n ranges of one file at once (n=1: the whole file over one connection); prints the
# rate in bytes per second.
curl_ranges() { # URL, bytes, n, then the command before curl (e.g. /usr/bin/time ...), if any
  local url=$1 bytes=$2 n=$3 args=(--parallel --parallel-immediate --parallel-max "$3")
  local i first=0 last
  for ((i = 0; i < n; i++)); do   # the parts qordal fetches: the first (bytes % n) a byte longer
    last=$((first + bytes / n - 1 + (i < bytes % n ? 1 : 0)))
    ((i == 0)) || args+=(--next)
    args+=(-s -S -f --max-time 600 -o "$mem/curl.$i" -w '%{time_starttransfer} %{time_total} %{size_download}\n')
    ((n == 1)) || args+=(-r "$first-$last")
    args+=("$url")
    first=$((last + 1))
  done
  # curl draws its progress meter for --parallel even with -s: only its errors are shown.
  "${@:4}" curl "${args[@]}" > "$work/curl.out" 2> "$work/curl.err" ||
    { tr '\r' '\n' < "$work/curl.err" | grep '^curl:' >&2; return 1; }
  rm -f "$mem"/curl.*
  awk -v want="$bytes" '
    NR == 1 || $1 < first { first = $1 }
    $2 > last { last = $2 }
    { sum += $3 }
    END {
      if (sum != want) { print "curl: " sum " of " want " bytes" > "/dev/stderr"; exit 1 }
      printf "%.0f\n", sum / (last - first)
    }' "$work/curl.out"
}

mbs() { awk -v r="$1" 'BEGIN { printf "%.1f MB/s", r / 1e6 }'; }
# "met" when the figure a is at least (ge) or under (lt) the target b.
met() { awk -v a="$1" -v op="$2" -v b="$3" 'BEGIN { print ((op == "ge" ? a >= b : a < b) ? "met" : "NOT met") }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

echo "== Qordal streams benchmark ($(date -u +%F), $(nproc) cores, $runs runs, $(uptime | grep -o 'load average.*'))"

# 1. Each connection limited by the server.
q1=() q4=() c1=() c4=()
url="$base/limited/limited.bin"
for _ in $(seq "$runs"); do
  q1+=("$(qordal_once "$url" 1 0 | awk '{print $1}')")
  c1+=("$(curl_ranges "$url" "$limited_bytes" 1)")
  q4+=("$(qordal_once "$url" 4 0 | awk '{print $1}')")
  c4+=("$(curl_ranges "$url" "$limited_bytes" 4)")
done
q1m=$(median_of "${q1[@]}") q4m=$(median_of "${q4[@]}")
c1m=$(median_of "${c1[@]}") c4m=$(median_of "${c4[@]}")
printf '1. limit_rate %s per connection, %s file:\n' "$limit" "$limited"
r=$(ratio "$q4m" "$q1m")
printf '   qordal Streams=1 %s, Streams=4 %s: ratio %sx (target at least 3.8x: %s)\n' \
  "$(mbs "$q1m")" "$(mbs "$q4m")" "$r" "$(met "$r" ge 3.8)"
printf '   curl one connection %s, --parallel 4 ranges %s: ratio %sx\n' \
  "$(mbs "$c1m")" "$(mbs "$c4m")" "$(ratio "$c4m" "$c1m")"

# 2. Loopback with no limit.
q=() c=()
url="$base/big.bin"
for _ in $(seq "$runs"); do
  c+=("$(curl_ranges "$url" "$big_bytes" 4)")
  q+=("$(qordal_once "$url" 4 0 | awk '{print $1}')")
done
qm=$(median_of "${q[@]}") cm=$(median_of "${c[@]}")
printf '2. no limit, %s file, 4 ranges at once:\n' "$big"
r=$(ratio "$qm" "$cm")
printf '   qordal Streams=4 %s, curl --parallel %s: ratio %s (target at least 1: %s)\n' \
  "$(mbs "$qm")" "$(mbs "$cm")" "$r" "$(met "$r" ge 1)"

# 3. The pinger's cost, on the download of 2. made to last 3 s (Duration), so that a short spell
# of other load on the machine weighs less. A cost of 1% is still within what such load moves
# one run, so each pair of runs back to back gives its own cost (the pair's order alternating),
# and the figure is the median of three times as many pairs as runs. The CPU time the program
# takes (user and system) beside it is less moved by that load.
section_more=$'Duration=3\n'
on=() off=() costs=() cpu_off=() cpu_on=() cpu_costs=() samples=()
# The command after it, its CPU seconds (user and system, to the microsecond) put in the file.
cpu_time=(/usr/bin/python3 -c 'import resource, subprocess, sys
code = subprocess.run(sys.argv[2:]).returncode
u = resource.getrusage(resource.RUSAGE_CHILDREN)
open(sys.argv[1], "w").write("%.6f\n" % (u.ru_utime + u.ru_stime))
sys.exit(code)')
for i in $(seq $((runs * 3))); do
  if ((i % 2)); then
    a=$(qordal_once "$url" 4 0 "${cpu_time[@]}" "$work/cpu.off")
    b=$(qordal_once "$url" 4 1 "${cpu_time[@]}" "$work/cpu.on")
  else
    b=$(qordal_once "$url" 4 1 "${cpu_time[@]}" "$work/cpu.on")
    a=$(qordal_once "$url" 4 0 "${cpu_time[@]}" "$work/cpu.off")
  fi
  read -r rate_off _ <<< "$a"
  read -r rate_on _ n <<< "$b"
  off+=("$rate_off") on+=("$rate_on") samples+=("$n")
  costs+=("$(awk -v a="$rate_on" -v b="$rate_off" 'BEGIN { print (b - a) / b * 100 }')")
  c_off=$(cat "$work/cpu.off") c_on=$(cat "$work/cpu.on")
  cpu_off+=("$c_off") cpu_on+=("$c_on")
  cpu_costs+=("$(awk -v a="$c_on" -v b="$c_off" 'BEGIN { print (a - b) / b * 100 }')")
done
# The median of costs in percent, how far the middle half of them spreads, and the verdict on a
# target under 1%: one the middle half spreads wider than cannot be told from the noise.
cost_line() {
  printf '%s\n' "$@" | sort -g | awk '{ c[NR] = $1 }
    END {
      m = (NR % 2) ? c[(NR + 1) / 2] : (c[NR / 2] + c[NR / 2 + 1]) / 2
      lo = c[int((NR + 3) / 4)]; hi = c[NR + 1 - int((NR + 3) / 4)]
      printf "%+.2f%% (the middle half of the pairs from %+.2f%% to %+.2f%%; target under 1%%: %s)",
        m, lo, hi, (hi - lo > 1) ? "cannot tell, the pairs spread wider" : (m < 1 ? "met" : "NOT met")
    }'
}
section_more=""
printf '3. pings under load to 127.0.0.1, the download of 2. for 3 s (%d pairs):\n' "${#costs[@]}"
printf '   rate: LoadedPing=0 %s, LoadedPing=1 %s (%s samples): cost %s\n' \
  "$(mbs "$(median_of "${off[@]}")")" "$(mbs "$(median_of "${on[@]}")")" \
  "$(median_of "${samples[@]}")" "$(cost_line "${costs[@]}")"
printf '   CPU time of the run: LoadedPing=0 %.3f s, LoadedPing=1 %.3f s: cost %s\n' \
  "$(median_of "${cpu_off[@]}")" "$(median_of "${cpu_on[@]}")" "$(cost_line "${cpu_costs[@]}")"

# 4. Peak memory with 16 streams (pinging as a section with a Server does by default).
qr=() cr=()
for _ in $(seq "$runs"); do
  qordal_once "$url" 16 1 /usr/bin/time -o "$work/rss" -f %M > /dev/null
  qr+=("$(tail -n 1 "$work/rss")")
  curl_ranges "$url" "$big_bytes" 16 /usr/bin/time -o "$work/rss" -f %M > /dev/null
  cr+=("$(tail -n 1 "$work/rss")")
done
qm=$(median_of "${qr[@]}" | awk '{ printf "%.1f", $1 * 1024 / 1e6 }')
cm=$(median_of "${cr[@]}" | awk '{ printf "%.1f", $1 * 1024 / 1e6 }')
printf '4. peak memory (max RSS), %s file over 16 connections:\n' "$big"
printf '   qordal Streams=16 %s MB (target under 40 MB: %s), curl --parallel 16 ranges %s MB\n' \
  "$qm" "$(met "$qm" lt 40)" "$cm"
