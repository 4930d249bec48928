# bash completion for quillmark-cli: its options, and the servers of the settings folder after -s.
_quillmark_cli()
{
    local cur prev words cword
    _init_completion -s || return

    case $prev in
        -s | --server)
            # The folder a --config-dir earlier on the line names, else the program's own.
            local i dir=()
            for ((i = 1; i < cword; i++)); do
                if [[ ${words[i]} == --config-dir ]] && ((i + 1 < cword)); then
                    dir=(--config-dir "${words[i + 1]}")
                fi
            done
            local IFS=$'\n'
            local names
            names=$("${words[0]}" "${dir[@]}" --list-servers 2>/dev/null) || return
            COMPREPLY=($(compgen -W "$names" -- "$cur"))
            # A name with blanks is one word.
            local j
            for j in "${!COMPREPLY[@]}"; do
                COMPREPLY[j]=$(printf '%q' "${COMPREPLY[j]}")
            done
            return
            ;;
        --config-dir)
            _filedir -d
            return
            ;;
        --password-file)
            _filedir
            return
            ;;
        --timeout)
            return
            ;;
        --color | --colour)
            COMPREPLY=($(compgen -W 'auto always never' -- "$cur"))
            return
            ;;
    esac
    if [[ $cur == --color=* || $cur == --colour=* ]]; then
        COMPREPLY=($(compgen -W 'auto always never' -- "${cur#*=}"))
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-s --server --all --config-dir --password-file --timeout --force --yes
            --color= --raw --json --help --version' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    # The first word after the options may be query.
    local k command_seen=
    for ((k = 1; k < cword; k++)); do
        case ${words[k]} in
            -s | --server | --config-dir | --password-file | --timeout | --color | --colour) ((k++)) ;;
            -*) ;;
            *) command_seen=1 ;;
        esac
    done
    [[ -z $command_seen ]] && COMPREPLY=($(compgen -W 'query' -- "$cur"))
} &&
    complete -F _quillmark_cli quillmark-cli
