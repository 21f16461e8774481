#!/usr/bin/env bash
# The current commit on Debian 13 as a newcomer gets it: a fresh minimal
# root (mmdebstrap, variant minbase, plus git, make and ca-certificates) in
# build/debian13/root, the commit cloned into it, then inside it
# `CI=true make test </dev/null`, `make dist`, and a check of the archive's
# bill of materials (tests/release/check_sbom.py). Prints how long each step
# took and ends with make test's status, which is also the script's (or 1
# when only make dist or the bill of materials failed).
#
# Runs as root (mmdebstrap, mount, chroot); mmdebstrap comes from
# `scripts/install-deps.sh debian13`. The root gets /proc, /sys and /dev
# (read-only), /dev/pts and a tmpfs /dev/shm, which Wine and Xvfb need; every
# one of them is unmounted, and every process left in the root ended, when
# the script ends, however it ends. A run after one that crashed starts by
# the same clean-up.
#
# What the tests download (Inno Setup's compiler and the CycloneDX schemas
# from npm, the pinned DXVKs from Debian), each checked against its pinned
# digest, is fetched here, outside the root, by `install-deps.sh downloads`,
# and copied into the clone: npm inside the root need not reach the
# registry, nor apt inside it fetch the lists of a second and third suite.
# Nothing else of this machine goes in: no credentials, no npm or proxy
# settings, no environment but HOME, PATH, LANG and CI.
#
# Environment (all optional):
#   DEBIAN_MIRROR   the mirror (default http://deb.debian.org/debian)
#   DEBIAN_SUITE    the suite (default trixie; bookworm checks Debian 12 alike)
#   CHECK_DIR       where the root and the downloads go (default build/debian13)
#   CHECK_TIMEOUT   the bound in seconds of the whole check (default 3300),
#                   within which each step has a bound of its own
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd -P)
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
suite=${DEBIAN_SUITE:-trixie}
work=${CHECK_DIR:-$root/build/debian13}
mkdir -p "$work"
work=$(cd "$work" && pwd -P)
sysroot=$work/root
clone=/root/graylark

[ "$(id -u)" -eq 0 ] || { echo "debian13-check: runs as root (mmdebstrap, mount, chroot)" >&2; exit 2; }

# The mount points under the root, deepest first.
mounts_under_root() {
  awk -v r="$sysroot" '{ m = $5; gsub(/\\040/, " ", m) } m == r || index(m, r "/") == 1 { print m }' \
    /proc/self/mountinfo | sort -r
}

# Ends every process whose root is the root (Xvfb, wineserver, whatever a
# step left), by its id; waits for them, bounded.
end_root_processes() {
  local signal p pids alive
  for signal in TERM KILL; do
    pids=()
    for p in /proc/[0-9]*; do
      [ "$(readlink "$p/root" 2>/dev/null)" = "$sysroot" ] && pids+=("${p#/proc/}")
    done
    [ ${#pids[@]} -eq 0 ] && return 0
    kill -"$signal" "${pids[@]}" 2>/dev/null || true
    for _ in $(seq 100); do
      alive=0
      for p in "${pids[@]}"; do [ -d "/proc/$p" ] && alive=1; done
      [ "$alive" -eq 0 ] && return 0
      sleep 0.1
    done
  done
}

unmount_root() {
  local m
  for _ in 1 2 3; do
    while read -r m; do
      umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
    done < <(mounts_under_root)
    [ -z "$(mounts_under_root)" ] && return 0
  done
  echo "debian13-check: still mounted under $sysroot:" $(mounts_under_root) >&2
  return 1
}

# One check at a time in a folder: another's clean-up would end this one's
# processes and remove its root. Its id is in the folder, not a lock that
# the processes in the root would inherit and keep after a crash.
if other=$(cat "$work/pid" 2>/dev/null) && [ "$other" != $$ ] &&
  tr '\0' ' ' <"/proc/$other/cmdline" 2>/dev/null | grep -q debian13-check; then
  echo "debian13-check: another check (process $other) runs in $work" >&2
  exit 1
fi
echo $$ >"$work/pid"

step_pid=
cleanup() {
  local status=$?
  set +e
  if [ -n "$step_pid" ]; then
    kill -TERM "$step_pid" 2>/dev/null
    wait "$step_pid" 2>/dev/null
  fi
  end_root_processes
  unmount_root
  rm -f "$work/pid"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

times=()
deadline=$((SECONDS + ${CHECK_TIMEOUT:-3300}))
# Usage: step NAME SECONDS COMMAND...: runs COMMAND bounded by SECONDS and by
# what is left of the whole check's time (in the background, so that a
# signal to this script is handled at once), notes its time and status;
# returns its status.
step() {
  local name=$1 limit=$2 start=$SECONDS status=0 note=
  shift 2
  [ $((deadline - SECONDS)) -lt "$limit" ] && limit=$((deadline - SECONDS))
  if [ "$limit" -le 0 ]; then
    times+=("$(printf '  %-36s not run: the check ran out of time' "$name")")
    return 124
  fi
  echo "=== debian13-check: $name (bound: $limit s)"
  timeout -k 30 "$limit" "$@" </dev/null &
  step_pid=$!
  wait "$step_pid" || status=$?
  step_pid=
  [ "$status" -eq 124 ] && note=" (timed out after $limit s)"
  times+=("$(printf '  %-36s %5d s  exit %d%s' "$name" $((SECONDS - start)) "$status" "$note")")
  return "$status"
}

# A command inside the root, as root, with nothing of this machine's
# environment but what a newcomer's shell would have.
in_root=(chroot "$sysroot" /usr/bin/env -i HOME=/root LANG=C.UTF-8 CI=true
         PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)

report() {
  echo
  echo "=== debian13-check: Debian $suite, commit $commit"
  printf '%s\n' "${times[@]}"
}

commit=$(git -C "$root" rev-parse HEAD)
git -C "$root" diff-index --quiet HEAD -- 2>/dev/null ||
  echo "debian13-check: the work tree has changes; the check runs the commit $commit without them"

step "install mmdebstrap" 300 "$root/scripts/install-deps.sh" debian13
step "downloads, outside the root" 300 "$root/scripts/install-deps.sh" downloads "$work/tools"

# What a crashed run left, then a fresh root.
end_root_processes
unmount_root
rm -rf --one-file-system "$sysroot"
[ ! -e "$sysroot" ] || { echo "debian13-check: cannot remove the last root, $sysroot" >&2; exit 1; }
if ! step "make the root (mmdebstrap $suite)" 300 \
  mmdebstrap --quiet --variant=minbase --include=git,make,ca-certificates "$suite" "$sysroot" "$mirror"; then
  report
  echo "debian13-check: no root, no make test"
  exit 1
fi

# A plain chroot: its "/" is no mount point (nothing in make test needs one).
mount -t proc proc "$sysroot/proc"
for d in sys dev; do
  mount --bind "/$d" "$sysroot/$d"
  # Private, so that the mounts below stay in the root; read-only, so that
  # nothing in it changes the machine's /dev or /sys.
  mount --make-private "$sysroot/$d"
  mount -o remount,bind,ro "$sysroot/$d"
done
mount --bind /dev/pts "$sysroot/dev/pts"
mount --make-private "$sysroot/dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$sysroot/dev/shm"

# The commit, as `git clone` gives it, with the downloads beside it.
git clone --quiet --no-checkout "$root" "$sysroot$clone"
git -C "$sysroot$clone" fetch --quiet "$root" "$commit"
git -C "$sysroot$clone" checkout --quiet --detach "$commit"
git -C "$sysroot$clone" remote remove origin
mkdir -p "$sysroot$clone/build/tools"
cp -a "$work/tools/." "$sysroot$clone/build/tools/"

test_status=0
step "make test (inside)" 2700 "${in_root[@]}" bash -c 'cd "$1" && make test' test "$clone" ||
  test_status=$?
dist_status=0
step "make dist (inside)" 600 "${in_root[@]}" bash -c 'cd "$1" && make dist' dist "$clone" ||
  dist_status=$?
sbom_status=0
step "the bill of materials (inside)" 120 "${in_root[@]}" bash -c "$(cat <<'END'
set -euo pipefail
cd "$1"
PYTHONPATH=tests /usr/bin/python3 - <<'PY'
# The archive of make dist, checked as tests/release checks it.
import json, shutil, sys, zipfile
from pathlib import Path
from harness import release

facts = release.commit_facts()
out = Path("build/debian13-sbom")
shutil.rmtree(out, ignore_errors=True)
(out / "unpacked").mkdir(parents=True)
with zipfile.ZipFile(f"build/dist/graylark-{facts['version']}.zip") as z:
    z.extractall(out / "unpacked")
components = out / "components.txt"
r = release.link_components(components, release.program_links())
if r.returncode != 0:
    sys.exit(f"third_party.py attribute failed:\n{r.stderr}")
name = f"graylark-{facts['version']}.cdx.json"
bom = json.loads((out / "unpacked" / name).read_text())
problems = release.sbom_problems(bom, out / "unpacked", facts["version"], facts["time"], components)
if problems:
    print(f"{name}: invalid:", *problems[:30], sep="\n")
    sys.exit(1)
print(f"{name}: valid")
PY
END
)" sbom "$clone" || sbom_status=$?

report
echo "debian13-check: make test exit $test_status, make dist exit $dist_status, bill of materials exit $sbom_status"
[ "$test_status" -ne 0 ] && exit "$test_status"
[ "$dist_status" -eq 0 ] && [ "$sbom_status" -eq 0 ]
