# Sourced by run-main.sh and run-tests.sh: screenshots and tests that draw
# need an X display (a GL context for the hidden window), so when none is
# set a private Xvfb is started for this shell and stopped when it exits.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  fd_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
  XVFB_PID=$!
  trap 'kill $XVFB_PID 2>/dev/null || true; rm -f "$fd_file"' EXIT
  for _ in $(seq 50); do [ -s "$fd_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$fd_file")"
fi
