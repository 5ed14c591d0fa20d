#!/usr/bin/env bash
# Installs axe-core, Lighthouse and puppeteer-core at the versions tests/web/package-lock.json
# pins into build/web/node/ (nothing global), with the machine's Node.js and
# npm (Debian's where it has none). Prints the node_modules folder.
#   scripts/install-web-tools.sh
set -euo pipefail
cd "$(dirname "$0")/.."

command -v npm >/dev/null || bash scripts/setup.sh nodejs npm >&2
node_dir=build/web/node
mkdir -p "$node_dir"
cp tests/web/package.json tests/web/package-lock.json "$node_dir/"
if ! cmp -s tests/web/package-lock.json "$node_dir/node_modules/.package-lock.json.installed" 2>/dev/null; then
  (cd "$node_dir" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error) >&2
  cp tests/web/package-lock.json "$node_dir/node_modules/.package-lock.json.installed"
fi
echo "$PWD/$node_dir/node_modules"
