#!/usr/bin/env bash
# A private MariaDB server in a folder of its own: its own data, socket and TCP port on loopback,
# nothing shared with a system server.
#   mariadb-private.sh start   DIR PORT   creates the data folder when missing and starts the server
#   mariadb-private.sh ensure  DIR PORT   the same, unless the server of DIR already runs on PORT:
#                                         then it keeps running (and says so)
#   mariadb-private.sh stop    DIR        stops it (also one left over from a killed run) and says
#                                         what it stopped
#   mariadb-private.sh restart DIR PORT
# The server gets two accounts: root over the socket, and APP_USER/APP_PASSWORD (default
# tessovarin/tessovarin) from anywhere, with every right.
set -euo pipefail

cmd=${1:?start|stop|restart}
dir=$(realpath -m "${2:?data folder}")
port=${3:-33306}
app_user=${APP_USER:-tessovarin}
app_password=${APP_PASSWORD:-tessovarin}

bin_dir() { for d in /usr/sbin /usr/bin /usr/local/sbin; do [ -x "$d/mariadbd" ] && { echo "$d"; return; }; done; dirname "$(command -v mariadbd)"; }

source "$(dirname "$(realpath "$0")")/pid-file.sh"
server_pid() { pid_of_ours "$dir/server.pid" mariadbd "--datadir=$dir/data"; }

root_client() { mariadb --no-defaults --socket="$dir/mysql.sock" -uroot "$@"; }

# Sets stopped to the pid it stopped (empty when none ran).
stopped=
stop() {
  local pid
  stopped=
  if pid=$(server_pid); then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    stopped=$pid
  fi
  rm -f "$dir/server.pid" "$dir/mysql.sock"
}

# TEXT as a quoted SQL string literal: backslashes and single quotes escaped, as the server (with
# its default sql_mode) reads them.
sql_literal() {
  local s=${1//\\/\\\\}
  s=${s//\'/\'\'}
  printf "'%s'" "$s"
}

# At every start, so that a first start cut short (before the account existed) heals itself. The
# statements go on standard input, so the password shows in no command line.
accounts() {
  local account
  account="$(sql_literal "$app_user")@'%'"
  root_client <<SQL
CREATE USER IF NOT EXISTS ${account} IDENTIFIED BY $(sql_literal "$app_password");
GRANT ALL PRIVILEGES ON *.* TO ${account} WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
}

start() {
  stop
  mkdir -p "$dir"
  local user_opt=()
  [ "$(id -u)" -eq 0 ] && user_opt=(--user=root)
  if [ ! -d "$dir/data/mysql" ]; then
    rm -rf "$dir/data"
    mariadb-install-db --no-defaults "${user_opt[@]}" --datadir="$dir/data" --skip-test-db \
      --auth-root-authentication-method=socket >"$dir/install.log" 2>&1
  fi
  "$(bin_dir)/mariadbd" --no-defaults "${user_opt[@]}" --datadir="$dir/data" --socket="$dir/mysql.sock" \
    --port="$port" --bind-address=127.0.0.1 --pid-file="$dir/server.pid" --log-error="$dir/error.log" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci --max-connections=1000 \
    --innodb-buffer-pool-size=256M --innodb-flush-log-at-trx-commit=2 --skip-log-bin \
    --skip-name-resolve >/dev/null 2>&1 &
  for _ in $(seq 1 300); do
    [ -S "$dir/mysql.sock" ] && root_client -e 'select 1' >/dev/null 2>&1 && break
    sleep 0.1
  done
  if ! root_client -e 'select 1' >/dev/null 2>&1; then
    echo "MariaDB did not start; see $dir/error.log" >&2
    tail -n 20 "$dir/error.log" >&2 || true
    exit 1
  fi
  accounts
}

ensure() {
  local pid
  if pid=$(server_pid) && [ "$(root_client -N -e 'SELECT @@port' 2>/dev/null)" = "$port" ]; then
    accounts
    echo "The private MariaDB server of $dir keeps running (pid $pid, port $port)."
    return
  fi
  start
  echo "Started the private MariaDB server of $dir (pid $(server_pid), port $port)."
}

case "$cmd" in
  start) start ;;
  ensure) ensure ;;
  stop)
    stop
    if [ -n "$stopped" ]; then echo "Stopped the private MariaDB server of $dir (pid $stopped)."
    else echo "No private MariaDB server of $dir was running."; fi
    ;;
  restart) stop; start ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
