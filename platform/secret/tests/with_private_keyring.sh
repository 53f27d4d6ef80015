#!/bin/sh
# Runs a program on a private session bus with a keyring daemon of its own, unlocked with an empty
# password, whose keyrings live in a temporary folder that goes afterwards. The daemon ends with
# the bus. Usage: with_private_keyring.sh <program> [args...]; exit 77 when the tools are missing.
command -v dbus-run-session >/dev/null 2>&1 || exit 77
command -v gnome-keyring-daemon >/dev/null 2>&1 || exit 77
home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME/keyrings" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR" || exit 1
# An unencrypted "login" keyring as the default collection (the daemon keeps keyrings without a
# password as plain text), so that storing needs no prompt, which a test has no display for.
printf '[keyring]\ndisplay-name=login\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n' \
  > "$XDG_DATA_HOME/keyrings/login.keyring"
printf 'login' > "$XDG_DATA_HOME/keyrings/default"
export VLM_PRIVATE_KEYRING=1
unset VELMORIN_SECRET_STORE
dbus-run-session -- sh -c '
  printf "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 1
  # Wait until the unlocked daemon owns the name, so that the bus does not start another one.
  if command -v dbus-send >/dev/null 2>&1; then
    i=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
          org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
      i=$((i + 1)); [ $i -gt 100 ] && exit 1; sleep 0.1
    done
  fi
  exec "$@"' sh "$@"
