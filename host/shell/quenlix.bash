# bash completion for quenlix. Everything offered is asked of quenlix
# itself (its help texts, `plugins --names`, `drives`, `config --list`);
# nothing here converts, rips or changes a setting.

# The lines of a listing command that start with the word being completed,
# quoted for the command line.
_quenlix_offer()
{
    local cur=$1 line
    cur=${cur//\\/}
    cur=${cur#[\"\']}
    while IFS= read -r line; do
        [[ -n $line && $line == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$line")")
    done
}

_quenlix()
{
    local q=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        _quenlix_offer "$cur" < <(
            "$q" --help 2>/dev/null | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p'
            printf '%s\n' --help --version)
        return
    fi

    local cmd=${COMP_WORDS[1]}
    if [[ $cur == -* ]]; then
        _quenlix_offer "$cur" < <("$q" "$cmd" --help 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u)
        return
    fi

    # The words after the command that are neither options nor their values.
    local -a args=()
    local i w
    for ((i = 2; i < COMP_CWORD; i++)); do
        w=${COMP_WORDS[i]}
        case $w in
        --select | --to | --quality | -b | --dword | --string | -o | --output | -j | --jobs | --shard | --tag) ((i++)) ;;
        -*) ;;
        *) args+=("$w") ;;
        esac
    done

    case $cmd in
    config | about | enable | disable)
        if [[ $prev == --select ]]; then
            ((${#args[@]})) && _quenlix_offer "$cur" < <("$q" config "${args[0]//\\/}" --list 2>/dev/null)
        elif ((${#args[@]} == 0)); then
            _quenlix_offer "$cur" < <("$q" plugins --names 2>/dev/null)
        fi
        ;;
    rip)
        ((${#args[@]} == 0)) && _quenlix_offer "$cur" < <("$q" drives 2>/dev/null | sed -n 's/^\([a-z]:\)  cd .*/\1/p')
        ;;
    drives)
        if ((${#args[@]} == 0)); then
            _quenlix_offer "$cur" < <(printf '%s\n' map unmap)
        elif [[ ${args[0]} == unmap && ${#args[@]} == 1 ]]; then
            _quenlix_offer "$cur" < <("$q" drives 2>/dev/null | sed -n 's/^\([a-z]:\)  .*/\1/p')
        elif [[ ${args[0]} == map && ${#args[@]} == 1 ]]; then
            _quenlix_offer "$cur" < <(printf '%s:\n' {c..z})
        fi
        ;;
    registry)
        ((${#args[@]} == 0)) && _quenlix_offer "$cur" < <(printf '%s\n' export set delete)
        ;;
    esac
}

complete -o default -F _quenlix quenlix
