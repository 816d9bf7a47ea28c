#!/usr/bin/env bash
# A private Postfix on loopback for tests: its own configuration, queue and
# log in a new directory under $TMPDIR (or /tmp), smtpd on a free port of
# 127.0.0.1, delivery by virtual(8) into Maildirs there. Debian's defaults
# otherwise, since a test against it shows what a stock server does.
#
#   postfix_server.sh start STATE_FILE
#       Starts Postfix and waits for its greeting. STATE_FILE then holds
#       shell assignments: KVO_POSTFIX_PORT, KVO_POSTFIX_DIR (Maildirs under
#       KVO_POSTFIX_DIR/mail/<user>/Maildir for alice and bob @example.test),
#       KVO_POSTFIX_LOG, KVO_POSTFIX_PID.
#   postfix_server.sh stop STATE_FILE
#       Stops exactly the master process recorded there, waits until it is
#       gone, and removes the directory and STATE_FILE.
#
# Needs root (the master starts as root and runs its services as user
# postfix) and the postfix package; without them it starts nothing, leaves
# STATE_FILE empty and succeeds, and the tests that need it skip.
set -euo pipefail

python=/usr/bin/python3

running() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  stat="${stat##*) }"
  [ -n "$stat" ] && [[ "$stat" != Z* ]]
}

free_port() {
  "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

start() {
  local state=$1
  if [ "$(id -u)" -ne 0 ] || ! command -v postfix >/dev/null; then
    echo "postfix_server: needs root and postfix; the tests that need it skip" >&2
    : >"$state"
    exit 0
  fi
  local dir
  dir="$(mktemp -d "${TMPDIR:-/tmp}/kvo-postfix.XXXXXX")"
  chmod 755 "$dir"
  : >"$state"
  write() { printf "%s='%s'\n" "$1" "$2" >>"$state"; }
  write KVO_POSTFIX_DIR "$dir"
  mkdir -p "$dir/etc" "$dir/spool" "$dir/data" "$dir/log"
  chown postfix "$dir/data"
  for user in alice bob; do
    mkdir -p "$dir/mail/$user/Maildir/"{cur,new,tmp}
    echo "$user@example.test $user/Maildir/" >>"$dir/etc/vmailbox"
  done
  chown -R 65534:65534 "$dir/mail"
  local port
  port="$(free_port)"
  cat >"$dir/etc/main.cf" <<CONF
compatibility_level = 3.6
queue_directory = $dir/spool
data_directory = $dir/data
maillog_file = $dir/log/postfix.log
maillog_file_prefixes = $dir/log
myhostname = localhost
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
alias_maps =
alias_database =
virtual_mailbox_domains = example.test
virtual_mailbox_base = $dir/mail
virtual_mailbox_maps = texthash:$dir/etc/vmailbox
virtual_uid_maps = static:65534
virtual_gid_maps = static:65534
smtpd_relay_restrictions = reject_unauth_destination
CONF
  {
    echo "127.0.0.1:$port inet n - n - - smtpd"
    for service in "pickup unix n - n 60 1 pickup" "cleanup unix n - n - 0 cleanup" "qmgr unix n - n 300 1 qmgr" \
      "tlsmgr unix - - n 1000? 1 tlsmgr" "rewrite unix - - n - - trivial-rewrite" "bounce unix - - n - 0 bounce" \
      "defer unix - - n - 0 bounce" "trace unix - - n - 0 bounce" "verify unix - - n - 1 verify" \
      "flush unix n - n 1000? 0 flush" "proxymap unix - - n - - proxymap" "smtp unix - - n - - smtp" \
      "relay unix - - n - - smtp" "showq unix n - n - - showq" "error unix - - n - - error" \
      "retry unix - - n - - error" "discard unix - - n - - discard" "local unix - n n - - local" \
      "virtual unix - n n - - virtual" "lmtp unix - - n - - lmtp" "anvil unix - - n - 1 anvil" \
      "scache unix - - n - 1 scache" "postlog unix-dgram n - n - 1 postlogd"; do
      echo "$service"
    done
  } >"$dir/etc/master.cf"
  # Postfix re-reads a configuration younger than a second until it cools down.
  touch -d '1 minute ago' "$dir/etc/main.cf" "$dir/etc/master.cf" "$dir/etc/vmailbox"
  write KVO_POSTFIX_LOG "$dir/log/postfix.log"
  postfix -c "$dir/etc" start </dev/null >>"$dir/log/start.log" 2>&1 || {
    echo "postfix_server: postfix did not start" >&2
    cat "$dir/log/start.log" "$dir/log/postfix.log" >&2 2>/dev/null || true
    return 1
  }
  local pid
  pid="$(tr -d ' \n' <"$dir/spool/pid/master.pid")"
  write KVO_POSTFIX_PID "$pid"
  write KVO_POSTFIX_PORT "$port"
  "$python" - "$port" <<'PY' || { echo "postfix_server: no greeting" >&2; return 1; }
import socket, sys, time
deadline = time.time() + 10
while time.time() < deadline:
    try:
        with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=2) as s:
            s.settimeout(5)
            if s.recv(512).startswith(b"220"):
                s.sendall(b"QUIT\r\n")
                sys.exit(0)
    except OSError:
        pass
    time.sleep(0.05)
sys.exit(1)
PY
  echo "postfix_server: SMTP on 127.0.0.1:$port (pid $pid)"
}

stop() {
  local state=$1
  [ -f "$state" ] || return 0
  local KVO_POSTFIX_DIR="" KVO_POSTFIX_PID=""
  # shellcheck disable=SC1090
  . "$state"
  if [ -n "$KVO_POSTFIX_PID" ] && running "$KVO_POSTFIX_PID"; then
    kill "$KVO_POSTFIX_PID" 2>/dev/null || true
    for _ in $(seq 1 100); do
      running "$KVO_POSTFIX_PID" || break
      sleep 0.1
    done
  fi
  case "$KVO_POSTFIX_DIR" in
    */kvo-postfix.*) rm -rf "$KVO_POSTFIX_DIR" ;;
  esac
  rm -f "$state"
}

[ $# -eq 2 ] || { echo "usage: $0 start|stop STATE_FILE" >&2; exit 2; }
case "$1" in
  start)
    if ! start "$2"; then
      stop "$2"
      exit 1
    fi
    ;;
  stop) stop "$2" ;;
  *) exit 2 ;;
esac
