#!/usr/bin/env bash
# Builds the .deb from a built tree, installs it with dpkg into a scratch root,
# runs the installed tool and its bash completion from the installed files, and
# removes it again.  Usage: deb_test.sh <build dir>
set -euo pipefail

build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(echo "$work"/out/*.deb)
[ -f "$deb" ] || fail "no package in $work/out"

# The daemon is linked dynamically whatever verorize is: its libraries must show.
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* ]] || fail "Depends without libc6: '$depends'"

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The scratch root has no base system recorded, hence --force-depends.
dpkg_root=(dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless --log=/dev/null)
"${dpkg_root[@]}" -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }

installed=(
    opt/OrvexRAID/bin/verorize
    opt/OrvexRAID/bin/zorqa_server
    opt/OrvexRAID/l10n/en-us.json
    usr/bin/verorize
    usr/share/bash-completion/completions/verorize
    usr/share/zsh/vendor-completions/_verorize
    usr/share/fish/vendor_completions.d/verorize.fish
    usr/share/man/man1/verorize.1.gz
    usr/share/man/man1/zorqa_server.1.gz
)
for f in "${installed[@]}"; do
    [ -e "$root/$f" ] || fail "not installed: /$f"
done

for page in verorize zorqa_server; do
    warnings=$(zcat "$root/usr/share/man/man1/$page.1.gz" | groff -ww -z -man 2>&1)
    [ -z "$warnings" ] || fail "$page.1: $warnings"
done

# No daemon answers on port 1, so version runs the installed daemon with -v.
export ProgramFiles=$root/opt
version=$("$root/usr/bin/verorize" version --daemon-port 1 2>/dev/null) || fail "verorize version exited $?"
expected=$(printf '%-30s%s' "zorqa_server version:" "OrvexRAID")
[[ $version == *"$expected"* ]] || fail "version output: $version"

# Completion through the installed script and the installed program on the PATH.
complete_words() {
    PATH="$root/usr/bin:$PATH" bash -c '
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 ))
        __start_verorize
        printf "%s\n" "${COMPREPLY[@]}"' _ "$root/usr/share/bash-completion/completions/verorize" "$@"
}
while IFS='|' read -r words want; do
    read -ra argv <<<"$words"
    [ "${words: -1}" = " " ] && argv+=("")
    got=$(complete_words "${argv[@]}")
    [ "$got" = "$want" ] || fail "completing '$words': got '$got', want '$want'"
done <<'CASES'
verorize cre|create
verorize list phy|physical_drive
verorize create drive_group RAID5 --qu|--quiet
verorize completion f|fish
CASES

# fish, from its vendor directory, the same way.
if command -v fish >/dev/null; then
    got=$(PATH="$root/usr/bin:$PATH" fish --no-config -c \
        "source '$root/usr/share/fish/vendor_completions.d/verorize.fish'; complete -C 'verorize list phy'")
    [[ $got == physical_drive* ]] || fail "fish completion of 'verorize list phy': '$got'"
fi

"${dpkg_root[@]}" -r verorize >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r"; }
for f in "${installed[@]}"; do
    [ ! -e "$root/$f" ] && [ ! -L "$root/$f" ] || fail "left after removal: /$f"
done
echo "deb test passed: $(basename "$deb")"
