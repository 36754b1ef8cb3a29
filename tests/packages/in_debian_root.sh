#!/bin/sh
# Run as root inside a fresh Debian root by debian_root.sh: installs the
# Debian packages of /checks/packages with apt, as an administrator would,
# then uses each: a C consumer through pkg-config (no -L, no run path), the
# program from PATH, the SQLite extension by name, the PostgreSQL extension
# on a server of its own (Unix socket only, stopped also after a failure),
# and, where /checks/npm-project exists, the npm package on Debian's Node.js.
set -eu
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
key='packaging key'
stored=a1078541530d680f71610e526e116c63661b226a687d # "Meet me at the mill"
plain='Meet me at the mill'

fail() {
  echo "Debian packages: $*" >&2
  exit 1
}

echo "::: apt-get install the packages"
{
  apt-get update -q &&
    apt-get install -y -q --no-install-recommends /checks/packages/*.deb gcc libc6-dev pkg-config \
      sqlite3 nodejs
} >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; fail "apt-get install failed"; }

echo "::: C consumer through pkg-config"
flags="$(pkg-config --cflags --libs korin_encrypt)"
case "$flags" in *-L* | *rpath*) fail "pkg-config gives library folders: $flags" ;; esac
# shellcheck disable=SC2086 # the flags are words
gcc -o /tmp/consumer /checks/consumer.c $flags
/tmp/consumer
ldd /tmp/consumer | grep -Eq 'libkorin_encrypt\.so\.1 => (/usr)?/lib/x86_64-linux-gnu/libkorin_encrypt\.so\.1 ' ||
  fail "the consumer does not use the installed library"

echo "::: korin-encrypt from PATH"
[ "$(command -v korin-encrypt)" = /usr/bin/korin-encrypt ] || fail "korin-encrypt is not on PATH"
[ "$(KORIN_KEY="$key" korin-encrypt decrypt "$stored")" = "$plain" ] ||
  fail "korin-encrypt does not decrypt the stored cipher text"
[ -s /usr/share/man/man1/korin-encrypt.1 ] || fail "no man page"

echo "::: SQLite: .load korin_encrypt_sqlite"
result="$(sqlite3 :memory: '.load korin_encrypt_sqlite' "SELECT korin_decrypt('$stored', '$key');")"
[ "$result" = "$plain" ] || fail "SQLite gave '$result'"

echo "::: PostgreSQL: CREATE EXTENSION korin_encrypt"
bin="$(echo /usr/lib/postgresql/*/bin)"
server="$(mktemp -d)"
chown postgres: "$server"
as_postgres() { runuser -u postgres -- "$@"; }
as_postgres "$bin/initdb" --auth=peer --username=postgres -D "$server/data" >"$server/initdb.log" ||
  { cat "$server/initdb.log"; fail "initdb failed"; }
stop_server() { as_postgres "$bin/pg_ctl" -D "$server/data" -m immediate stop >/dev/null 2>&1 || true; }
trap stop_server EXIT
as_postgres "$bin/pg_ctl" -D "$server/data" -l "$server/server.log" -w \
  -o "-c listen_addresses='' -k $server" start >/dev/null || { cat "$server/server.log"; fail "no server"; }
result="$(as_postgres psql -h "$server" -d postgres -X -q -tA -v ON_ERROR_STOP=1 \
  -c 'CREATE EXTENSION korin_encrypt;' -c "SELECT korin_decrypt('$stored', '$key');")"
[ "$result" = "$plain" ] || fail "PostgreSQL gave '$result'"
stop_server
trap - EXIT

if [ -d /checks/npm-project ]; then
  echo "::: npm package on Debian's Node.js"
  (cd /checks/npm-project && node consumer.js "$(cat npm-version)")
fi
echo "Debian packages: installed and used"
