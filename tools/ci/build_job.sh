#!/bin/sh
# The CI workflow's build job, on Debian 12 as root: the set-up and the toolchain's versions, the README's test command, the shipped file's stated SHA-256, then the release files for the Windows jobs and the release.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"
# The checkout may belong to another user than the job's (a container's
# root): git, which the release's rebuild asks for the commit time, must
# still read it.
git config --global --get-all safe.directory 2>/dev/null | grep -qxF "$here" ||
    git config --global --add safe.directory "$here"
sh tools/setup.sh
echo "== toolchain versions"
sh tools/ci/toolchain_versions.sh
sh tools/test.sh
echo "== stated SHA-256"
sh tools/release/check_stated_sha256.sh build/windows-i686
echo "== release files"
sh tools/ci/collect_release.sh build/windows-i686 build/ci
