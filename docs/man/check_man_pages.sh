#!/bin/sh
# Checks the manual pages of a build against its programs:
#  - every program the installation puts in bin/ has a page (under its name or another name
#    of a page's NAME section);
#  - every page renders with man --warnings without a single warning;
#  - every option that a program's --help shows, and each of its subcommands' --help, is
#    in the text of the program's page as man shows it.
#
# Usage: check_man_pages.sh BUILD_DIR PAGES_SOURCE_DIR
set -eu
build=$1
sources=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The programs an installation of the system's packages holds.
for component in libvexa32mc kova-system kova-tools kovasim; do
    cmake --install "$build" --prefix "$work/prefix" --component $component >/dev/null
done
mandir="$work/prefix/share/man"
[ -d "$mandir" ] || { echo "FAIL: no manual pages installed"; exit 1; }

# The source page of each program name: "NAME SOURCE" lines.
for source in "$sources"/*.[1-9].md; do
    names=$(awk '/^# NAME/ { getline; getline; print; exit }' "$source" |
            sed 's/[ ]*\\\{0,1\}- .*$//; s/,/ /g')
    for name in $names; do
        echo "$name $source"
    done
done >"$work/pages"

page_of() {
    awk -v n="$1" '$1 == n { print $2; exit }' "$work/pages"
}

# The options in a help text: words beginning with - or -- after a blank, a comma, a bracket,
# a bar or a parenthesis.
options_in() {
    grep -oE '(^|[][[:space:],|(])--?[A-Za-z][A-Za-z0-9-]*' "$1" | sed 's/^[^-]*//' | sort -u
}

# A CLI11 help's subcommands: the first word of each line of its "Subcommands:" block.
subcommands_in() {
    awk '/^Subcommands:/ { on = 1; next } on && /^[^ ]/ { on = 0 } on && NF { print $1 }' "$1"
}

# A page as man shows it, as plain text: PAGE is manSECTION/NAME.SECTION under $mandir.
render() {
    (cd "$mandir" && MANWIDTH=200 LC_ALL=C.UTF-8 man --nh --nj --local-file "$1" 2>/dev/null | col -b)
}

check_help() {  # PAGE_TEXT PROGRAM [SUBCOMMAND...]
    text=$1
    shift
    help="$work/help.$$.$(echo "$*" | tr ' /' '__')"
    if ! env KOVA_ROOT="$work/root" KOVA_UI=none QT_QPA_PLATFORM=offscreen \
         "$@" --help >"$help" 2>&1; then
        fail "$* --help exits non-zero"
        return
    fi
    for option in $(options_in "$help"); do
        # The whole option, not a part of a longer one (options are letters, digits, dashes).
        grep -qE -- "(^|[^A-Za-z0-9-])$option([^A-Za-z0-9-]|\$)" "$text" ||
            fail "$(basename "$text" .txt) does not name $option, which $* --help shows"
    done
    for sub in $(subcommands_in "$help"); do
        check_help "$text" "$@" "$sub"
    done
}

programs=0
for program in "$work/prefix/bin"/*; do
    name=$(basename "$program")
    programs=$((programs + 1))
    source=$(page_of "$name")
    if [ -z "$source" ]; then
        fail "$name has no manual page"
        continue
    fi
    ls "$mandir"/man*/"$name".[1-9] >/dev/null 2>&1 || fail "$name: its page is not installed"
    page=$(basename "$source" .md)
    text="$work/$page.txt"
    render "man${page##*.}/$page" >"$text"
    [ -s "$text" ] || fail "$page shows no text"
    check_help "$text" "$program"
done
[ "$programs" -gt 0 ] || fail "no programs installed"

pages=0
for page in "$mandir"/man*/*.[1-9]; do
    pages=$((pages + 1))
    # The page as man shows it, from the installed tree (so that .so pages resolve).
    name=$(basename "$page")
    section=${name##*.}
    warnings=$(cd "$mandir" && MANWIDTH=80 LC_ALL=C.UTF-8 \
               man --warnings --local-file "man$section/$name" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || fail "man $name warns: $warnings"
    [ -s "$page" ] || fail "$name is empty"
done
[ "$pages" -gt 0 ] || fail "no pages"

echo "$programs programs, $pages pages checked"
[ "$failures" -eq 0 ]
