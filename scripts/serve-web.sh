#!/usr/bin/env bash
# Builds the page (preset web) and serves it on 127.0.0.1 only, at the
# address it prints, until Ctrl+C, as a careful static host would: with the
# headers the build's _headers names (its security policy), and each text
# file as its compressed copy beside it (FILE.br, FILE.gz) where the browser
# accepts that, saying so (Content-Encoding) and that the answer depends on
# it (Vary: Accept-Encoding). The page is one file,
# build/web/page/index.html, which also opens straight from disk.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/usage.sh
usage='usage: scripts/serve-web.sh [--page FOLDER] [PORT]
Builds the page and serves it at http://127.0.0.1:PORT/ (8000 by default; 0
for any free port), on this machine only, until Ctrl+C.
  --page FOLDER  serves that folder (a page already built, or the web zip
                 unpacked) and builds nothing'
port=8000
page=
while [ $# -gt 0 ]; do
  case $1 in
    --page)
      [ $# -ge 2 ] || usage_exit "$1"
      page=$2
      shift 2
      ;;
    -*) usage_exit "$1" ;;
    *)
      # A port is a number from 0 to 65535, once; anything else is not taken.
      if [ -n "${port_given:-}" ] || ! [[ $1 =~ ^[0-9]{1,5}$ ]] || ((10#$1 > 65535)); then usage_exit "$1"; fi
      port=$((10#$1))
      port_given=yes
      shift
      ;;
  esac
done

if [ -z "$page" ]; then
  scripts/install-deps.sh web
  cmake --preset web >/dev/null
  cmake --build --preset web >/dev/null
  page=build/web/page
fi
[ -f "$page/index.html" ] || { echo "serve-web: $page holds no index.html" >&2; exit 1; }

exec python3 - "$page" "$port" <<'EOF'
import email.utils
import functools
import http.server
import os
import re
import sys

folder, port = sys.argv[1], int(sys.argv[2])


def host_headers():
    """The headers _headers names for every file ("/*"), if it is there."""
    try:
        text = open(os.path.join(folder, "_headers")).read()
    except FileNotFoundError:
        return []
    headers, every_file = [], False
    for line in text.splitlines():
        if line and not line[0].isspace():
            every_file = line.strip() == "/*"
        elif every_file and ":" in line:
            name, value = line.strip().split(":", 1)
            headers.append((name, value.strip()))
    return headers


def accepted(header):
    """The content codings an Accept-Encoding header allows (q above 0)."""
    codings = set()
    for item in header.split(","):
        name, *parameters = [part.strip() for part in item.split(";")]
        weights = [float(p[2:]) for p in parameters if re.fullmatch(r"q=[0-9.]+", p)]
        if name and (not weights or weights[0] > 0):
            codings.add(name.lower())
    return codings


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".js": "text/javascript", ".webmanifest": "application/manifest+json",
                      ".html": "text/html; charset=utf-8", ".txt": "text/plain; charset=utf-8"}
    headers_for_all = host_headers()

    def end_headers(self):
        for name, value in self.headers_for_all:
            self.send_header(name, value)
        super().end_headers()

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path) and self.path.split("?", 1)[0].endswith("/"):
            path = os.path.join(path, "index.html")
        copies = [(coding, path + suffix) for coding, suffix in (("br", ".br"), ("gzip", ".gz"))
                  if os.path.isfile(path + suffix)]
        if not os.path.isfile(path) or not copies:
            return super().send_head()
        wanted = accepted(self.headers.get("Accept-Encoding", ""))
        coding, sent = next(((coding, copy) for coding, copy in copies if coding in wanted), (None, path))
        file = open(sent, "rb")
        status = os.fstat(file.fileno())
        modified = email.utils.formatdate(status.st_mtime, usegmt=True)
        since = self.headers.get("If-Modified-Since")
        if since and "If-None-Match" not in self.headers:
            try:
                unchanged = email.utils.parsedate_to_datetime(since).timestamp() >= int(status.st_mtime)
            except (TypeError, ValueError):
                unchanged = False
            if unchanged:
                file.close()
                self.send_response(304)
                self.send_header("Vary", "Accept-Encoding")
                self.end_headers()
                return None
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        if coding:
            self.send_header("Content-Encoding", coding)
        self.send_header("Vary", "Accept-Encoding")
        self.send_header("Content-Length", str(status.st_size))
        self.send_header("Last-Modified", modified)
        self.end_headers()
        return file


server = http.server.ThreadingHTTPServer(("127.0.0.1", port), functools.partial(Handler, directory=folder))
print(f"The page: http://127.0.0.1:{server.server_address[1]}/ (Ctrl+C stops the server)", flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
EOF
