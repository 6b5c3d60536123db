#!/bin/bash
# The installed bash completion completes what the installed programs take:
# their options as their --help lists them, the unit numbers, memprep's
# words, and the files each reads by their extension.
#
#   check_completion.sh ROOT [PROGRAM...]   (default: every program in ROOT/bin)
set -u
root=$1
shift
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=($(ls "$root/bin"))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && mkdir sub && touch A.INT b.syx c.tmb d.txt e.d10 f.json
status=0
export PATH="$root/bin:$PATH"
shopt -s extglob progcomp

# The words offered for the command line "$@" (the last word being
# completed), one line, sorted.
offered() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    local program=$1
    # shellcheck disable=SC1090
    source "$root/share/bash-completion/completions/$program"
    _d10mem "$root/bin/$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
    local want=$1
    shift
    local got
    got=$(offered "$@")
    if [ "$got" != "$want" ]; then
        echo "check_completion.sh: $* <Tab>: offered \"$got\", not \"$want\""
        status=1
    fi
}

expect "--unit" memcomp --un
expect "$(seq 17 32 | tr '\n' ' ' | sed 's/ $//')" memcomp --unit ""
expect "18" memread -u 18
expect "A.INT sub" memput ""
expect "A.INT b.syx c.tmb e.d10 f.json sub" memlist ""
expect "--only" memcomp --on
expect "patch: patches" memcomp --only pat
expect "c.tmb sub" memprep ""
expect "g" memprep c.tmb g
expect "u20" memprep c.tmb u20
expect "d.txt sub" mkset ""
expect "patch: patches" memlist --record pat
for program in "${programs[@]}"; do
    installed=$root/bin/$program
    [ -f "$root/share/bash-completion/completions/$program" ] ||
        { echo "check_completion.sh: no completion installed for $program"; status=1; continue; }
    # Every option of its --help, and --help and --version among them.
    want=$("$installed" --help | sed -n 's/^  \(-[a-zA-Z], \)\{0,1\}\(--[a-z][a-z-]*\).*/\2/p' | sort | tr '\n' ' ' | sed 's/ $//')
    for option in --help --version; do
        case " $want " in *" $option "*) ;; *) echo "check_completion.sh: $program --help lists no $option"; status=1 ;; esac
    done
    expect "$want" "$program" "--"
done
exit $status
