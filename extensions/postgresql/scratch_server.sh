# A PostgreSQL server of its own for a test or a benchmark: initdb into a
# scratch folder, listening only on a Unix socket in that folder (TCP off),
# run as user nobody when started by root. Source this file, then
#   scratch_server_start [setting=value ...]   # sets PGHOST, PGPORT, PGUSER, scratch_log
#   scratch_server_stop                        # also called on exit
# Needs pg_config on the PATH.
scratch_server_bindir="$(pg_config --bindir)"
scratch_server_folder=""

scratch_server_as_owner() {
  if [[ "$(id -u)" == 0 ]]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
  else
    "$@"
  fi
}

scratch_server_stop() {
  [[ -n "$scratch_server_folder" ]] || return 0
  if [[ -f "$scratch_server_folder/data/postmaster.pid" ]]; then
    scratch_server_as_owner "$scratch_server_bindir/pg_ctl" -D "$scratch_server_folder/data" \
      -m immediate -w stop >/dev/null || true
  fi
  rm -rf "$scratch_server_folder"
  scratch_server_folder=""
}

scratch_server_start() {
  scratch_server_folder="$(mktemp -d /tmp/korin-postgresql.XXXXXX)"
  trap scratch_server_stop EXIT
  [[ "$(id -u)" == 0 ]] && chown 65534:65534 "$scratch_server_folder"
  chmod 700 "$scratch_server_folder"
  scratch_log="$scratch_server_folder/server.log"
  # Only the folder's owner (and root) can reach the socket, so trust is safe.
  scratch_server_as_owner "$scratch_server_bindir/initdb" -D "$scratch_server_folder/data" \
    --username=korin --auth=trust --encoding=UTF8 --locale=C >"$scratch_server_folder/initdb.log" ||
    { cat "$scratch_server_folder/initdb.log"; return 1; }
  local options="-c listen_addresses='' -c unix_socket_directories='$scratch_server_folder'"
  options+=" -c unix_socket_permissions=0700 -c port=5432"
  local setting
  for setting in "$@"; do options+=" -c $setting"; done
  scratch_server_as_owner "$scratch_server_bindir/pg_ctl" -D "$scratch_server_folder/data" \
    -o "$options" -l "$scratch_log" -w start >/dev/null || { cat "$scratch_log"; return 1; }
  export PGHOST="$scratch_server_folder" PGPORT=5432 PGUSER=korin
}
