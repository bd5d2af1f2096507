# Sourced by ./test: starts and stops the services the tests reach, and exports where they are.
# Ports come from the environment when set, so several build folders can test side by side.

free_port() {
  local p=$1
  while (exec 3<>/dev/tcp/127.0.0.1/"$p") 2>/dev/null; do p=$((p + 1)); done
  echo "$p"
}

start_test_services() {
  local dir=$1
  export TEST_SERVICES_DIR="$dir"
  export TEST_DB_PORT=${TEST_DB_PORT:-$(free_port 33306)}
  export TEST_DB_HOST=127.0.0.1
  export TEST_DB_USER=tessovarin
  export TEST_DB_PASSWORD=tessovarin
  export TEST_DB_SOCKET="$dir/mariadb/mysql.sock"
  # Restarting the server is part of some tests (reconnect after a restart).
  export TEST_DB_RESTART_CMD="$PWD/scripts/mariadb-private.sh restart $dir/mariadb $TEST_DB_PORT"
  export TEST_DB_ROOT_CMD="mariadb --no-defaults --socket=$TEST_DB_SOCKET -uroot"
  export LANG=C LC_ALL=C QT_QPA_PLATFORM=offscreen
  ./scripts/mariadb-private.sh start "$dir/mariadb" "$TEST_DB_PORT"
  return 0
}

stop_test_services() {
  ./scripts/mariadb-private.sh stop "$TEST_SERVICES_DIR/mariadb" || true
}
