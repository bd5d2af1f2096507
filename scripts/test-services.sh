# Sourced by ./test: starts and stops the services the tests reach, and exports where they are.
# Ports come from the environment when set, so several build folders can test side by side.
# Sourced from the project folder.
source scripts/pid-file.sh
source scripts/label-queues.sh

free_port() {
  local p=$1
  while (exec 3<>/dev/tcp/127.0.0.1/"$p") 2>/dev/null; do p=$((p + 1)); done
  echo "$p"
}

start_test_services() {
  local dir=$1
  export TEST_SERVICES_DIR="$dir"
  start_test_database "$dir" 33306
  export QT_QPA_PLATFORM=offscreen
  start_smtp_sinks "$dir/smtp"
  start_ftp_server "$dir/ftp"
  start_cups_server "$dir/cups"
  return 0
}

# The private MariaDB alone (under DIR/mariadb, on TEST_DB_PORT or the first free port from
# FIRST_PORT), with the TEST_DB_* settings the tests and benchmarks read.
start_test_database() {
  local dir=$1
  export TEST_DB_PORT=${TEST_DB_PORT:-$(free_port "$2")}
  export TEST_DB_HOST=127.0.0.1
  export TEST_DB_USER=tessovarin
  export TEST_DB_PASSWORD=tessovarin
  export TEST_DB_SOCKET="$dir/mariadb/mysql.sock"
  # Restarting the server is part of some tests (reconnect after a restart).
  export TEST_DB_RESTART_CMD="$PWD/scripts/mariadb-private.sh restart $dir/mariadb $TEST_DB_PORT"
  export TEST_DB_ROOT_CMD="mariadb --no-defaults --default-character-set=utf8mb4 --socket=$TEST_DB_SOCKET -uroot"
  export LANG=C LC_ALL=C
  ./scripts/mariadb-private.sh start "$dir/mariadb" "$TEST_DB_PORT"
}

stop_test_services() {
  stop_smtp_sinks "$TEST_SERVICES_DIR/smtp"
  stop_ftp_server "$TEST_SERVICES_DIR/ftp"
  stop_cups_server "$TEST_SERVICES_DIR/cups"
  ./scripts/mariadb-private.sh stop "$TEST_SERVICES_DIR/mariadb" >/dev/null || true
}

# A test certificate authority, a server certificate for localhost/127.0.0.1 signed by it, and a
# second authority that signed nothing the sinks show (for the wrong-CA case).
make_test_ca() {
  local ca=$1
  mkdir -p "$ca"
  local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  for name in ca other-ca; do
    openssl req -x509 "${ec[@]}" -keyout "$ca/$name.key" -out "$ca/$name.pem" -days 2 \
      -subj "/CN=Tessovarin test $name" -addext "basicConstraints=critical,CA:TRUE" \
      -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  done
  openssl req "${ec[@]}" -keyout "$ca/server.key" -out "$ca/server.csr" -subj "/CN=localhost" 2>/dev/null
  printf '%s\n' "subjectAltName=DNS:localhost,IP:127.0.0.1" "basicConstraints=CA:FALSE" \
    "keyUsage=digitalSignature" "extendedKeyUsage=serverAuth" >"$ca/server.ext"
  openssl x509 -req -in "$ca/server.csr" -CA "$ca/ca.pem" -CAkey "$ca/ca.key" -CAcreateserial \
    -out "$ca/server.pem" -days 2 -extfile "$ca/server.ext" 2>/dev/null
}

# SMTP sinks (tests/support/smtp_sink.py) run by Debian's own python3, which has python3-aiosmtpd,
# whatever python3 comes first on the PATH. Each build folder gets its own range of ports.
start_smtp_sinks() {
  local dir=$1
  rm -rf "$dir"
  mkdir -p "$dir/mail"
  make_test_ca "$dir/ca"
  local p=$((20000 + (TEST_DB_PORT % 1000) * 10))
  export TEST_SMTP_HOST=127.0.0.1
  export TEST_SMTP_IMPLICIT_PORT=$(free_port "$p")
  export TEST_SMTP_STARTTLS_PORT=$(free_port $((TEST_SMTP_IMPLICIT_PORT + 1)))
  export TEST_SMTP_AUTH_PORT=$(free_port $((TEST_SMTP_STARTTLS_PORT + 1)))
  export TEST_SMTP_PLAIN_PORT=$(free_port $((TEST_SMTP_AUTH_PORT + 1)))
  export TEST_SMTP_STALL_PORT=$(free_port $((TEST_SMTP_PLAIN_PORT + 1)))
  export TEST_SMTP_CA_FILE="$dir/ca/ca.pem"
  export TEST_SMTP_WRONG_CA_FILE="$dir/ca/other-ca.pem"
  export TEST_SMTP_MAIL_DIR="$dir/mail"
  export TEST_SMTP_USER=notifica@tessovarin.test
  export TEST_SMTP_PASSWORD="s3nha-de-teste"
  /usr/bin/python3 "$PWD/tests/support/smtp_sink.py" --host "$TEST_SMTP_HOST" --mail-dir "$TEST_SMTP_MAIL_DIR" \
    --cert "$dir/ca/server.pem" --key "$dir/ca/server.key" --user "$TEST_SMTP_USER" \
    --password "$TEST_SMTP_PASSWORD" --ready-file "$dir/ready" --implicit "$TEST_SMTP_IMPLICIT_PORT" \
    --starttls "$TEST_SMTP_STARTTLS_PORT" --auth "$TEST_SMTP_AUTH_PORT" --plain "$TEST_SMTP_PLAIN_PORT" \
    --stall "$TEST_SMTP_STALL_PORT" >"$dir/sink.log" 2>&1 &
  echo $! >"$dir/sink.pid"
  wait_ready "SMTP sinks" "$dir/ready" "$dir/sink.pid" "$dir/sink.log"
}

# Waits (up to 10 s) for a started service's ready file; shows its log when it dies or never gets ready.
wait_ready() {
  local what=$1 ready=$2 pidfile=$3 log=$4 i
  for i in $(seq 100); do
    [ -f "$ready" ] && return 0
    kill -0 "$(cat "$pidfile")" 2>/dev/null || break
    sleep 0.1
  done
  echo "$what did not start:" >&2
  cat "$log" >&2
  return 1
}

stop_smtp_sinks() {
  local pid
  if pid=$(pid_of_ours "$1/sink.pid" python3 "$1/ready"); then kill "$pid" 2>/dev/null || true; fi
  rm -f "$1/sink.pid"
}

# FTP server (tests/support/ftp_server.py, Debian's python3 with python3-pyftpdlib) serving
# TEST_FTP_ROOT to one user; TEST_FTP_CLOSED_PORT has nothing listening (a server that is gone).
start_ftp_server() {
  local dir=$1
  rm -rf "$dir"
  mkdir -p "$dir/root"
  export TEST_FTP_HOST=127.0.0.1
  export TEST_FTP_PORT=$(free_port $((10000 + (TEST_DB_PORT % 1000) * 10)))
  export TEST_FTP_CLOSED_PORT=$(free_port $((TEST_FTP_PORT + 1)))
  export TEST_FTP_USER=backup
  export TEST_FTP_PASSWORD="s3nha-ftp"
  export TEST_FTP_ROOT="$dir/root"
  /usr/bin/python3 "$PWD/tests/support/ftp_server.py" --host "$TEST_FTP_HOST" --port "$TEST_FTP_PORT" \
    --root "$TEST_FTP_ROOT" --user "$TEST_FTP_USER" --password "$TEST_FTP_PASSWORD" \
    --ready-file "$dir/ready" >"$dir/server.log" 2>&1 &
  echo $! >"$dir/server.pid"
  wait_ready "FTP server" "$dir/ready" "$dir/server.pid" "$dir/server.log"
}

stop_ftp_server() { stop_server_of "$1"; }

# Stops the server whose pid is in the folder's server.pid (one of ours, told by its ready file).
stop_server_of() {
  local pid
  if pid=$(pid_of_ours "$1/server.pid" python3 "$1/ready"); then kill "$pid" 2>/dev/null || true; fi
  rm -f "$1/server.pid"
}

# The private CUPS server of scripts/cups-private.sh with its three label queues; the backend writes
# each job into TEST_CUPS_JOBS_DIR, and the tests reach the server through CUPS_SERVER.
start_cups_server() {
  local dir=$1
  rm -rf "$dir"
  export TEST_CUPS_PORT=$(free_port $((16000 + (TEST_DB_PORT % 1000) * 10)))
  export TEST_CUPS_SOCKET="$dir/cups.sock"
  export TEST_CUPS_JOBS_DIR="$dir/jobs"
  export TEST_LABEL_QUEUE_PCP=$LABEL_QUEUE_PCP TEST_LABEL_QUEUE_CAIXAS=$LABEL_QUEUE_CAIXAS
  export TEST_LABEL_QUEUE_UNIMOV=$LABEL_QUEUE_UNIMOV
  ./scripts/cups-private.sh start "$dir" "$TEST_CUPS_PORT" "$TEST_CUPS_JOBS_DIR"
  export CUPS_SERVER="$TEST_CUPS_SOCKET"
}

stop_cups_server() { ./scripts/cups-private.sh stop "$1" >/dev/null || true; }
