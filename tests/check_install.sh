#!/bin/sh
# `cmake --install` of a built tree, as a user or a packager runs it: into a
# prefix of its own (--prefix), and staged under DESTDIR. From each, the
# installed programs run the main job from PATH, speak English with the
# installed catalog, and man finds every page.
#
#   check_install.sh CMAKE BUILD_DIR SOURCE_DIR
set -eu
cmake=$1
build=$2
source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "check_install.sh: $*" >&2
    exit 1
}

check_prefix() {
    root=$1
    # Every page in man/ is a program's, and every installed program has
    # its page.
    for page in "$source"/man/*.1; do
        program=$(basename "$page" .1)
        [ -x "$root/bin/$program" ] || fail "$root/bin/$program (of man/$program.1) is not installed"
    done
    for installed in "$root"/bin/*; do
        program=$(basename "$installed")
        found=$(man --manpath="$root/share/man" -w "$program") ||
            fail "man finds no page for $program under $root/share/man"
        [ "$found" = "$root/share/man/man1/$program.1.gz" ] || fail "man found $found for $program"
        # Compressed as Debian Policy asks, and the page as written.
        gzip -dc "$found" | cmp -s - "$source/man/$program.1" || fail "$found is not man/$program.1 compressed"
    done
    [ -f "$root/share/doc/d10mem/copyright" ] || fail "no $root/share/doc/d10mem/copyright"
    gzip -dc "$root/share/doc/d10mem/changelog.gz" | head -n 1 | grep -q '^d10mem (' ||
        fail "$root/share/doc/d10mem/changelog.gz is not a Debian changelog"
    # The changelog names every installed program, the licence the copyright.
    for installed in "$root"/bin/*; do
        gzip -dc "$root/share/doc/d10mem/changelog.gz" | grep -qw "$(basename "$installed")" ||
            fail "the changelog does not name $(basename "$installed")"
    done
    grep -q '^License: Expat' "$root/share/doc/d10mem/copyright" ||
        fail "$root/share/doc/d10mem/copyright grants no licence"
    for program in memgrab memput memprep memlist memconv d10sim mkset; do
        [ -x "$root/bin/$program" ] || fail "$root/bin/$program is not installed"
    done
    for set_file in demo.tmb demo.tmb.txt demo.ptc demo.ptc.txt; do
        cmp -s "$root/share/d10mem/sets/$set_file" "$source/sets/$set_file" ||
            fail "$root/share/d10mem/sets/$set_file is not the sample set"
    done

    # memput's usage screen: English with the installed catalog, the
    # designed one without it.
    # (memput without a name shows its usage and exits with 1.)
    english=$(env -i PATH=/usr/bin:/bin LANG=en_US.UTF-8 "$root/bin/memput" </dev/null || true)
    case $english in
        *"MEMPUT.EXE (initializes a D_10)"*) ;;
        *) fail "memput in $root is not English with LANG=en_US.UTF-8: $english" ;;
    esac
    mv "$root/share/locale" "$root/share/locale.away"
    designed=$(env -i PATH=/usr/bin:/bin LANG=en_US.UTF-8 "$root/bin/memput" </dev/null || true)
    mv "$root/share/locale.away" "$root/share/locale"
    case $designed in
        *"ＭＥＭＰＵＴ．ＥＸＥ"*) ;;
        *) fail "memput in $root without its catalog is not the designed screen: $designed" ;;
    esac

    PATH="$root/bin:/usr/bin:/bin" "$source/scripts/main-job.sh" --path >"$work/main-job.out" 2>&1 ||
        { cat "$work/main-job.out"; fail "the main job failed with the programs of $root"; }
}

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
check_prefix "$work/prefix"
/usr/bin/python3 "$source/tests/check_suite.py" "$work/prefix" "$source/README.md" || fail "the programs of $work/prefix do not speak with one voice"
"$source/tests/check_completion.sh" "$work/prefix" || fail "the bash completion of $work/prefix does not complete what the programs take"

DESTDIR="$work/stage" "$cmake" --install "$build" --prefix /opt/d10mem >/dev/null
check_prefix "$work/stage/opt/d10mem"
echo "installed, ran and read from --prefix and DESTDIR"
