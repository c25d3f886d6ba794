#!/usr/bin/env bash
# Collects the program's translatable texts into the Chinese translation
# source, keeping the translations already there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lupdate -silent -no-obsolete -locations none "$root/app" -ts "$root/app/resource/language/cn.ts"
