#!/usr/bin/env bash
# quillmark-cli's bash completion, as bash-completion runs it: options, option values, and the server names
# the tool lists for a settings folder (--config-dir on the line), a name with blanks kept one word.
#
#   completion_test.sh QUILLMARK_CLI COMPLETION_FILE
set -uo pipefail
cli=$1
completion=$2
framework=/usr/share/bash-completion/bash_completion
if [[ ! -r $framework ]]; then
    echo "SKIP: bash-completion is not installed ($framework)"
    exit 77
fi
# shellcheck disable=SC1090
source "$framework"
# shellcheck disable=SC1090
source "$completion"

folder=$(mktemp -d "${TMPDIR:-/tmp}/quillmark-completion.XXXXXX")
trap 'rm -rf -- "$folder"' EXIT
printf '[server]\nIPAddress=127.0.0.1\nport=27960\nName=^1Alpha\n' >"$folder/console.ini"
printf '[server 2]\nName=^2Bravo ^7Base\nIPAddress=127.0.0.1\nport=27961\n[server 3]\nIPAddress=10.0.0.3\nport=27962\n' \
    >"$folder/servers.ini"
# The tool by its path, as the line's first word.
line_start=("$cli" --config-dir "$folder")

failures=0
# complete WORD... : the completions of the line's last word (it may be empty), one a line, sorted.
complete_line() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _quillmark_cli
    printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {
    local name=$1 expected=$2
    shift 2
    local got
    got=$(complete_line "$@")
    if [[ $got != "$expected" ]]; then
        printf 'FAIL %s: expected\n%s\ngot\n%s\n' "$name" "$expected" "$got"
        failures=$((failures + 1))
    else
        echo "PASS $name"
    fi
}

expect "options" $'--all' "${line_start[@]}" --a
expect "color values" $'always\nauto' "${line_start[@]}" --color a
expect "color= values" $'never' "${line_start[@]}" --color=n
expect "a password option takes a file only" "--password-file" "${line_start[@]}" --pass
expect "query as the first word" "query" "${line_start[@]}" q
expect "no query after a command" "" "${line_start[@]}" say q
# Names without colour codes; a server without a name by its section; blanks escaped.
expect "every server" $'Alpha\nBravo\\ Base\nserver\\ 3' "${line_start[@]}" -s ''
expect "servers by start" $'Bravo\\ Base' "${line_start[@]}" --server B
expect "a second -s" $'Alpha' "${line_start[@]}" -s Alpha -s A
((failures == 0)) || exit 1
