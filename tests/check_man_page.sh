#!/bin/sh
# A man page formats without a word from mandoc's lint or from groff with
# all its warnings on (what `man -l` runs), as a UTF-8 terminal shows it.
set -u
page=$1
status=0
lint=$(mandoc -Tlint "$page" 2>&1) || status=1
[ -z "$lint" ] || { printf '%s\n' "$lint"; status=1; }
warnings=$(groff -k -t -ww -z -man -Tutf8 "$page" 2>&1) || status=1
[ -z "$warnings" ] || { printf '%s\n' "$warnings"; status=1; }
exit $status
