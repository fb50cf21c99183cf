#!/usr/bin/env bash
# Runs the page tests in headless Chromium. Installs the npm packages first
# when node_modules is missing or older than package-lock.json.
# Screenshots go to TARV_PAGE_SHOT_DIR (default: /tmp/tarv-page-shots).
set -euo pipefail
cd "$(dirname "$0")"

if [[ ! -x ${TARV_CHROMIUM:-/usr/bin/chromium} ]]; then
  echo "page tests: ${TARV_CHROMIUM:-/usr/bin/chromium} is missing (Debian package chromium)" >&2
  exit 1
fi

# node --test with --test-concurrency needs Node.js 20.10 or later.
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 10) ? 0 : 1)'; then
  echo "page tests: Node.js 20.10 or later is needed (found $(node --version))" >&2
  exit 1
fi

stamp=node_modules/.package-lock.json
if [[ ! -d node_modules || ! -f $stamp || package-lock.json -nt $stamp ]]; then
  npm ci --no-audit --no-fund
fi

exec node --test --test-concurrency=1 ./*.test.mjs
