# bash completion for quillora-cli: commands, the sources subcommands, each
# command's options and the values an option takes.
_quillora_cli()
{
    local cur prev words cword
    if declare -F _init_completion >/dev/null 2>&1; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local commands="escape fetch html2text regex sources search work chapter download export shelf update"
    local novel="--escape --mode --transcode --source --folder --json --help"
    local command=${words[1]}

    # Values of the options that take one of a few.
    case $prev in
        --escape) COMPREPLY=($(compgen -W "utf8 usc2" -- "$cur")); return ;;
        --mode) COMPREPLY=($(compgen -W "1 2 3" -- "$cur")); return ;;
        --transcode) COMPREPLY=($(compgen -W "utf8 gbk none auto" -- "$cur")); return ;;
        --form) COMPREPLY=($(compgen -W "utf8 usc2" -- "$cur")); return ;;
        --engine) COMPREPLY=($(compgen -W "page request picture" -- "$cur")); return ;;
        --format) COMPREPLY=($(compgen -W "txt epub" -- "$cur")); return ;;
        --encoding) COMPREPLY=($(compgen -W "utf8 gb18030" -- "$cur")); return ;;
        --progress) COMPREPLY=($(compgen -W "auto always never" -- "$cur")); return ;;
        --on-duplicate) COMPREPLY=($(compgen -W "skip rename replace" -- "$cur")); return ;;
        --folder) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --output) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --source | --keyword | --chapters | --split | --name | --cover | --parallel | --delay | --retries | \
            --time-limit | --retry-wait | --timeout | --sources) return ;;
    esac

    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local options=""
    case $command in
        escape) options="--form --help" ;;
        fetch) options="--engine --mode --transcode --raw --verbose --help" ;;
        html2text) options="--help" ;;
        regex) options="--ignore-case --no-quote-token --help" ;;
        search) options="$novel --all-sources --picked --sources --timeout" ;;
        work | chapter) options="$novel" ;;
        download)
            options="$novel --chapters --name --cover --parallel --delay --retries --time-limit --retry-wait
                     --skip-existing --numbered --progress --verbose"
            ;;
        export)
            options="--format --encoding --crlf --chapters --split --output --verbose --json --help"
            if [[ $cur != -* ]]; then
                COMPREPLY=($(compgen -d -- "$cur"))
                return
            fi
            ;;
        shelf)
            if [[ $cword -eq 2 ]]; then
                COMPREPLY=($(compgen -W "list add remove scan check update --help" -- "$cur"))
                return
            fi
            options="--folder --json --source --delete-files --yes --export --help"
            ;;
        update) options="--folder --json --export --help" ;;
        sources)
            if [[ $cword -eq 2 ]]; then
                COMPREPLY=($(compgen -W "list add modify delete activate test pick unpick import-mdb export
                                         import --help" -- "$cur"))
                return
            fi
            case ${words[2]} in
                list) options="--json --folder --help" ;;
                add | modify)
                    options="--name --search-address --search-list --work-data --work-picture --toc --chapter-link
                             --chapter-content --escape --mode --transcode --force --folder --help"
                    ;;
                test) options="$novel --keyword" ;;
                export) options="--output --folder --help" ;;
                import)
                    options="--on-duplicate --folder --help"
                    if [[ $cur != -* ]]; then
                        COMPREPLY=($(compgen -f -- "$cur"))
                        return
                    fi
                    ;;
                import-mdb)
                    options="--folder --help"
                    if [[ $cur != -* ]]; then
                        COMPREPLY=($(compgen -f -X '!*.mdb' -- "$cur"))
                        return
                    fi
                    ;;
                *) options="--folder --help" ;;
            esac
            ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
}
complete -F _quillora_cli quillora-cli
