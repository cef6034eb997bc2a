#!/bin/sh
# The hosted Windows machines of the CI workflow's kit and unattended jobs, as the JSON list their matrices take: windows-11-arm only where the service offers it, in a public repository.
# Usage: tools/ci/windows_machines.sh PRIVATE   (true or false: github.event.repository.private)
set -eu
case ${1:-} in
false) echo '["windows-2022","windows-2025","windows-11-arm"]' ;;
true) echo '["windows-2022","windows-2025"]' ;;
*) echo "usage: $0 true|false   (whether the repository is private; given [${1:-}])" >&2; exit 2 ;;
esac
