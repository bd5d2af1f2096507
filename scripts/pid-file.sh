# Sourced by the scripts that start servers of their own and stop them through a pid file.
#   pid_of_ours PIDFILE PROGRAM ARGUMENT
# prints the pid that PIDFILE names while that process is still PROGRAM started with ARGUMENT (its
# own folder, say), since a pid file left by a killed run may name a process that took the number.
pid_of_ours() {
  local pidfile=$1 program=$2 argument=$3 pid a
  local args=()
  [ -f "$pidfile" ] || return 1
  pid=$(cat "$pidfile" 2>/dev/null) || return 1
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  mapfile -d '' -t args 2>/dev/null <"/proc/$pid/cmdline" || return 1
  [ ${#args[@]} -gt 1 ] && [ "$(basename -- "${args[0]}")" = "$program" ] || return 1
  for a in "${args[@]:1}"; do
    if [ "$a" = "$argument" ]; then
      echo "$pid"
      return 0
    fi
  done
  return 1
}
