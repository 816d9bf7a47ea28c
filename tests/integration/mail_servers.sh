#!/usr/bin/env bash
# Real mail servers on loopback for tests: Dovecot (POP3) and aiosmtpd (SMTP
# with AUTH required), both serving the same Maildirs, so a message sent by
# SMTP can be fetched back by POP3. Everything lives in a new private
# directory under $TMPDIR (or /tmp), runs as the current user, and listens on
# free ports of 127.0.0.1 only. TLS uses a throwaway CA made at start.
#
#   mail_servers.sh start STATE_FILE
#       Starts both servers and waits until each greets. STATE_FILE then holds
#       shell assignments (KEY='value', one a line), among them:
#         KVO_SMTP_PORT, KVO_POP3_PORT   ports on 127.0.0.1 (plain; STARTTLS / STLS offered)
#         KVO_SMTP_SUBMISSION_PORT       STARTTLS required before anything else, AUTH only after it
#         KVO_SMTPS_PORT, KVO_POP3S_PORT  TLS from the first byte
#         KVO_TLS_CA_FILE    the CA that signed the servers' certificate (CN=localhost,
#                            names localhost, 127.0.0.1 and ::1)
#         KVO_TLS_OTHER_CA_FILE  a CA that signed nothing the servers send
#         KVO_MAIL_USER, KVO_MAIL_PASSWORD, KVO_MAIL_ADDRESS      alice, alicepw
#         KVO_MAIL_USER2, KVO_MAIL_PASSWORD2, KVO_MAIL_ADDRESS2   bob, "bob secret" (with a space)
#         KVO_MAIL_USER3, KVO_MAIL_PASSWORD3, KVO_MAIL_ADDRESS3   carol, carolpw
#         KVO_MAIL_DIR    the private directory; KVO_MAIL_DIR/mail/<user>/Maildir per user
#         KVO_DOVECOT_PID, KVO_SMTP_PID   the processes started
#       Any domain is accepted after the at sign; a local part that is no user
#       is refused at RCPT TO. A shell reads the file with ". STATE_FILE".
#   mail_servers.sh stop STATE_FILE
#       Stops exactly the processes recorded in STATE_FILE, waits until they
#       are gone, and removes the directory and STATE_FILE. Stopping what is
#       not running (or a missing STATE_FILE) succeeds.
#
# Several sets may run side by side, each with its own STATE_FILE.
# Needs dovecot (dovecot-core, dovecot-pop3d), openssl and /usr/bin/python3
# with aiosmtpd (python3-aiosmtpd).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
python=/usr/bin/python3

usage() {
  echo "usage: $0 start|stop STATE_FILE" >&2
  exit 2
}

# True while pid runs; a zombie counts as gone (PID 1 may reap late).
running() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  stat="${stat##*) }"
  [ -n "$stat" ] && [[ "$stat" != Z* ]]
}

stop_pid() {
  local pid=$1
  [ -n "$pid" ] || return 0
  running "$pid" || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do
    running "$pid" || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

free_port() {
  "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# Prefix of a command started with "&": it runs as the leader of a new
# session (so no signal meant for the caller's terminal reaches it), under the
# very PID that $! reports.
detached=("$python" -c 'import os, sys; os.setsid(); os.execvp(sys.argv[1], sys.argv[1:])')

# Waits until something on port greets with a line starting with prefix,
# while process pid (when given) still runs.
wait_for_greeting() {
  local port=$1 prefix=$2 pid=${3:-0}
  "$python" - "$port" "$prefix" "$pid" <<'PY'
import os, socket, sys, time
port, prefix, pid = int(sys.argv[1]), sys.argv[2].encode(), int(sys.argv[3])
def alive():
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False
deadline = time.time() + 10
while time.time() < deadline and (pid == 0 or alive()):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            s.settimeout(5)
            if s.recv(512).startswith(prefix):
                sys.exit(0)
    except OSError:
        pass
    time.sleep(0.05)
sys.exit(1)
PY
}

# Waits until something accepts connections on port (a TLS port greets only
# after a handshake).
wait_for_port() {
  "$python" - "$1" <<'PY'
import socket, sys, time
deadline = time.time() + 10
while time.time() < deadline:
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=2).close()
        sys.exit(0)
    except OSError:
        time.sleep(0.05)
sys.exit(1)
PY
}

start() {
  local state=$1
  local base="${TMPDIR:-/tmp}"
  # Dovecot's unix sockets live in the directory; their paths must stay short.
  [ ${#base} -le 40 ] || base=/tmp
  local dir
  dir="$(mktemp -d "$base/kvo-mail.XXXXXX")"
  : >"$state"
  write() { printf "%s='%s'\n" "$1" "$2" >>"$state"; }
  write KVO_MAIL_DIR "$dir"

  local uid gid
  if [ "$(id -u)" -eq 0 ]; then
    # Dovecot refuses mail uid 0; nobody can always be used.
    uid=65534
    gid=65534
  else
    uid="$(id -u)"
    gid="$(id -g)"
  fi
  # The mail user must be able to enter the directory, mktemp makes it 0700.
  chmod 755 "$dir"
  mkdir -p "$dir/run" "$dir/state" "$dir/log"

  local users=(alice bob carol)
  local passwords=(alicepw "bob secret" carolpw)
  : >"$dir/users"
  : >"$dir/smtp-users"
  local i
  for i in "${!users[@]}"; do
    local user=${users[$i]} password=${passwords[$i]}
    mkdir -p "$dir/mail/$user/Maildir/"{cur,new,tmp}
    printf '%s:{PLAIN}%s:%s:%s::%s::\n' "$user" "$password" "$uid" "$gid" "$dir/mail/$user" >>"$dir/users"
    printf '%s:%s\n' "$user" "$password" >>"$dir/smtp-users"
    local n=$((i + 1))
    [ $n -eq 1 ] && n=""
    write "KVO_MAIL_USER$n" "$user"
    write "KVO_MAIL_PASSWORD$n" "$password"
    write "KVO_MAIL_ADDRESS$n" "$user@example.test"
  done
  # Dovecot's auth process reads the file as its own unprivileged user.
  chmod 644 "$dir/users"
  [ "$(id -u)" -eq 0 ] && chown -R "$uid:$gid" "$dir/mail"

  # A CA for this run only, and the servers' certificate signed by it.
  local tls="$dir/tls"
  mkdir -p "$tls"
  (
    cd "$tls"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 30 -subj "/CN=Kvo Mail Test CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=localhost"
    printf '%s\n' "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1" "basicConstraints=critical,CA:FALSE" \
      "keyUsage=critical,digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" >server.ext
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 30 -extfile server.ext \
      -out server.crt
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout other-ca.key \
      -out other-ca.crt -days 30 -subj "/CN=Kvo Mail Other CA" -addext "basicConstraints=critical,CA:TRUE" \
      -addext "keyUsage=critical,keyCertSign,cRLSign"
    rm -f ca.key other-ca.key server.csr
  ) >>"$dir/log/tls.log" 2>&1 || {
    echo "mail_servers: making the test certificates failed; see $dir/log/tls.log" >&2
    return 1
  }
  chmod 644 "$tls/ca.crt" "$tls/other-ca.crt" "$tls/server.crt"
  write KVO_TLS_CA_FILE "$tls/ca.crt"
  write KVO_TLS_OTHER_CA_FILE "$tls/other-ca.crt"

  # Without root, every service runs as the current user and none can chroot.
  local extra="" unprivileged=""
  if [ "$(id -u)" -ne 0 ]; then
    extra="default_internal_user = $(id -un)
default_internal_group = $(id -gn)
default_login_user = $(id -un)"
    unprivileged="chroot ="
  fi

  local attempt pop3_port="" pop3s_port="" dovecot_pid=""
  for attempt in 1 2 3; do
    pop3_port="$(free_port)"
    pop3s_port="$(free_port)"
    cat >"$dir/dovecot.conf" <<CONF
instance_name = kvo-mail-$(basename "$dir")
base_dir = $dir/run
state_dir = $dir/state
log_path = $dir/log/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = yes
ssl_cert = <$tls/server.crt
ssl_key = <$tls/server.key
ssl_dh = </usr/share/dovecot/dh.pem
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
auth_verbose = yes
mail_location = maildir:~/Maildir
$extra
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dir/users
}
userdb {
  driver = passwd-file
  args = username_format=%u $dir/users
}
service pop3-login {
  $unprivileged
  inet_listener pop3 {
    port = $pop3_port
  }
  inet_listener pop3s {
    port = $pop3s_port
    ssl = yes
  }
}
service anvil {
  $unprivileged
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
CONF
    rm -rf "$dir/run" && mkdir "$dir/run"
    # In the foreground of its own session, so that its PID is known at once.
    "${detached[@]}" dovecot -F -c "$dir/dovecot.conf" </dev/null >>"$dir/log/dovecot.log" 2>&1 &
    dovecot_pid=$!
    if wait_for_greeting "$pop3_port" "+OK" "$dovecot_pid" && wait_for_port "$pop3s_port"; then
      break
    fi
    stop_pid "$dovecot_pid"
    dovecot_pid=""
  done
  if [ -z "$dovecot_pid" ]; then
    echo "mail_servers: dovecot did not start; see $dir/log/dovecot.log" >&2
    cat "$dir/log/dovecot.log" >&2 || true
    return 1
  fi
  write KVO_DOVECOT_PID "$dovecot_pid"
  write KVO_POP3_PORT "$pop3_port"
  write KVO_POP3S_PORT "$pop3s_port"

  local owner=()
  [ "$(id -u)" -eq 0 ] && owner=("$uid" "$gid")
  "${detached[@]}" "$python" "$here/smtp_server.py" "$dir/smtp-users" "$dir/mail" "$dir/smtp.port" "$dir/smtp.pid" \
    "$tls/server.crt" "$tls/server.key" "${owner[@]}" </dev/null >>"$dir/log/smtp.log" 2>&1 &
  local launcher=$!
  for _ in $(seq 1 200); do
    [ -s "$dir/smtp.port" ] && break
    running "$launcher" || break
    sleep 0.05
  done
  if [ ! -s "$dir/smtp.port" ]; then
    echo "mail_servers: the SMTP server did not start; see $dir/log/smtp.log" >&2
    cat "$dir/log/smtp.log" >&2 || true
    stop_pid "$launcher"
    return 1
  fi
  local smtp_pid smtp_port submission_port smtps_port
  smtp_pid="$(tr -d ' \n' <"$dir/smtp.pid")"
  { read -r smtp_port; read -r submission_port; read -r smtps_port; } <"$dir/smtp.port"
  write KVO_SMTP_PID "$smtp_pid"
  write KVO_SMTP_PORT "$smtp_port"
  write KVO_SMTP_SUBMISSION_PORT "$submission_port"
  write KVO_SMTPS_PORT "$smtps_port"
  wait_for_greeting "$smtp_port" "220" || {
    echo "mail_servers: the SMTP server does not greet" >&2
    return 1
  }
  echo "mail_servers: POP3 on 127.0.0.1:$pop3_port, POP3S $pop3s_port (pid $dovecot_pid)," \
    "SMTP on 127.0.0.1:$smtp_port, submission $submission_port, SMTPS $smtps_port (pid $smtp_pid)"
}

stop() {
  local state=$1
  [ -f "$state" ] || return 0
  local KVO_MAIL_DIR="" KVO_DOVECOT_PID="" KVO_SMTP_PID=""
  # shellcheck disable=SC1090
  . "$state"
  stop_pid "$KVO_SMTP_PID"
  stop_pid "$KVO_DOVECOT_PID"
  case "$KVO_MAIL_DIR" in
    */kvo-mail.*) rm -rf "$KVO_MAIL_DIR" ;;
  esac
  rm -f "$state"
}

[ $# -eq 2 ] || usage
case "$1" in
  start)
    # A start that fails half-way leaves nothing running.
    if ! start "$2"; then
      stop "$2"
      exit 1
    fi
    ;;
  stop) stop "$2" ;;
  *) usage ;;
esac
