# What the benchmarks share; bench/*.sh source it from the source tree's top folder.
# shellcheck shell=bash

# Installs the given packages that are missing and builds build-bench; makes $work (on disk, for
# the servers' files) and $mem (in memory, where every client's download lands), both removed at
# exit, when every process in pids is ended.
bench_start() { # packages...
  local need=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
  done
  if [ ${#need[@]} -gt 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  fi
  tools/setup.sh build-bench -DQORDAL_BUILD_BENCH=ON -DQORDAL_BUILD_TESTS=OFF >/dev/null
  work=$(mktemp -d)
  mem=$(mktemp -d -p /dev/shm)
  chmod 755 "$work"   # nginx workers run unprivileged
  mkdir -p "$work/www"
  pids=()
  trap bench_cleanup EXIT
  if [ -n "${BENCH_DEBUG:-}" ]; then set -x; fi
}
bench_cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work" "$mem"
}

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# nginx in the background on 127.0.0.1:$nginx_port, serving $work/www. The rest of its server
# block, if any, is the argument.
# shellcheck disable=SC2120 # the rest of the server block is optional
start_nginx() {
  nginx_port=$(free_port)
  mkdir -p "$work/nginx"
  cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 128; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server { listen 127.0.0.1:$nginx_port; root $work/www; ${1:-} }
}
CONF
  nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
  pids+=($!)
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
median_of() { printf '%s\n' "$@" | median; }
