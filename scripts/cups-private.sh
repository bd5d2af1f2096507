#!/usr/bin/env bash
# A private CUPS server (Debian's cupsd, never the machine's) in a folder of its own: its own
# configuration, spool, socket (DIR/cups.sock) and TCP port on loopback, and three raw queues named
# like the three label-printer settings (scripts/label-queues.sh). Their device is our backend
# (tests/support/cups_arquivo_backend), which writes each job into JOBS as job-<id>.pdf beside
# job-<id>.info (copies, title, user, queue). Clients reach it with CUPS_SERVER=DIR/cups.sock.
# Nothing is installed or changed system-wide.
#   cups-private.sh start DIR PORT JOBS   (re)starts the server on PORT or the first free port above
#                                         it; job numbers go on from its last start
#   cups-private.sh stop  DIR             stops it (also one left over from a killed run) and says
#                                         what it stopped
set -euo pipefail

cmd=${1:?start|stop}
dir=$(realpath -m "${2:?server folder}")
scripts="$(dirname "$(realpath "$0")")"
source "$scripts/label-queues.sh"
source "$scripts/pid-file.sh"
backend="$scripts/../tests/support/cups_arquivo_backend"

# Sets stopped to the pid it stopped (empty when none ran).
stopped=
stop() {
  local pid
  stopped=
  if pid=$(pid_of_ours "$dir/server.pid" cupsd "$dir/conf/cupsd.conf"); then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    stopped=$pid
  fi
  rm -f "$dir/server.pid" "$dir/ready"
}

start() {
  local port=${1:?port} jobs q
  jobs=$(realpath -m "${2:?jobs folder}")
  stop
  while (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null; do port=$((port + 1)); done
  # Everything but the cache (which holds the next job number) is made anew.
  rm -rf "$dir"/{conf,bin,spool,state,log}
  mkdir -p "$dir"/{conf,bin/backend,spool/tmp,cache,state,log} "$jobs"
  # Backends run as root only when not readable by others; the jobs folder is ours alone.
  chmod 700 "$jobs" "$dir/spool"
  ln -s /usr/lib/cups/daemon "$dir/bin/daemon"
  ln -s /usr/lib/cups/notifier "$dir/bin/notifier"
  [ -d /usr/lib/cups/filter ] && ln -s /usr/lib/cups/filter "$dir/bin/filter"
  install -m 700 "$backend" "$dir/bin/backend/arquivo"
  cat >"$dir/conf/cups-files.conf" <<CONF
ServerRoot $dir/conf
ServerBin $dir/bin
DataDir /usr/share/cups
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
User lp
Group lp
SystemGroup root
FileDevice No
Sandboxing Relaxed
CONF
  cat >"$dir/conf/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
Listen $dir/cups.sock
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
LogLevel warn
MaxJobs 0
PreserveJobFiles No
PreserveJobHistory No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
CONF
  : >"$dir/conf/printers.conf"
  for q in $LABEL_QUEUES; do
    printf '<Printer %s>\nInfo %s\nDeviceURI arquivo:%s\nState Idle\nAccepting Yes\nShared No\nJobSheets none none\nErrorPolicy abort-job\nOpPolicy default\n</Printer>\n' \
      "$q" "$q" "$jobs" >>"$dir/conf/printers.conf"
  done
  cupsd -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
  echo $! >"$dir/server.pid"
  for _ in $(seq 1 100); do
    if lpstat -h "$dir/cups.sock" -p "$LABEL_QUEUE_PCP" >/dev/null 2>&1; then
      touch "$dir/ready"
      return 0
    fi
    kill -0 "$(cat "$dir/server.pid")" 2>/dev/null || break
    sleep 0.1
  done
  echo "CUPS server did not start:" >&2
  cat "$dir/log/error_log" "$dir/log/cupsd.out" >&2 2>/dev/null || true
  exit 1
}

case "$cmd" in
  start) start "${3:-}" "${4:-}" ;;
  stop)
    stop
    if [ -n "$stopped" ]; then echo "Stopped the private CUPS server of $dir (pid $stopped)."
    else echo "No private CUPS server of $dir was running."; fi
    ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
