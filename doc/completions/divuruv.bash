# bash completion for divuruv                                      -*- shell-script -*-
#
# Options stand before the command word: the program stops reading options at the first
# argument without a leading dash (or after "--"), so once the command word is typed only
# the installer path of repackage and extract, or the installers of verify, are left to
# complete.

_divuruv_switches="--debug --devrepo --help --quiet --verbose --verifyrepo --version"
_divuruv_text_options="--outdir --platform --product --repo_url"
_divuruv_commands="ls list dl download um unmanaged rp repackage ex extract vf verify"
_divuruv_platforms="all
    amazonlinux2023 amzn2023 al2023 amazonlinux2 amzn2 al2 debian9 deb9 debian10 deb10
    rhel6 el6 redhat6 centos6 rhel7 el7 redhat7 centos7 rhel8 el8 redhat8 rocky8
    rhel9 el9 redhat9 rocky9 sles12 sle12 suse12 sles15 sle15 suse15
    ubuntu14 ub14 ubuntu16 ub16 ubuntu18 ub18 ubuntu20 ub20 ubuntu22 ub22"
_divuruv_products="11.7RU4 11.7RU5 11.7RU6 11.7RU8 RU4 RU5 RU6 RU8
    ORV11.7RU4 ORV11.7RU5 ORV11.7RU6 ORV11.7RU8 ORVL11.7RU4 ORVL11.7RU5 ORVL11.7RU6 ORVL11.7RU8
    KTR1.0 KTR1.1 KTR1.2 KTR1.3"

# Whether $1 names a text option (one or two dashes), which takes the next word as value
# unless it carries its value after "=".
_divuruv_is_text_option()
{
    local name
    for name in $_divuruv_text_options; do
        [[ $1 == "$name" || $1 == "${name#-}" ]] && return 0
    done
    return 1
}

# Platform words; several may share one quoted value ("rhel7 rh<Tab>"), so the words
# already typed are kept in front of each candidate.
_divuruv_complete_platforms()
{
    local value=$1 typed=
    value=${value#[\"\']}
    if [[ $value == *" "* ]]; then
        typed=${value% *}" "
        value=${value##* }
    fi
    local word
    COMPREPLY=()
    for word in $(compgen -W "$_divuruv_platforms" -- "${value,,}"); do
        COMPREPLY+=("$typed$word")
    done
}

# Release words are accepted in any letter case; offer them in the case being typed.
_divuruv_complete_products()
{
    local words=$_divuruv_products
    [[ $1 == *[a-z]* ]] && words=${words,,}
    COMPREPLY=($(compgen -W "$words" -- "$1"))
}

_divuruv_complete_value()
{
    case ${1#-} in
        -platform | platform) _divuruv_complete_platforms "$cur" ;;
        -product | product) _divuruv_complete_products "$cur" ;;
        -outdir | outdir) _filedir -d ;;
        *) COMPREPLY=() ;;
    esac
}

_divuruv_complete_options()
{
    local dashes=-- names=
    [[ $cur == -[!-]* ]] && dashes=-
    local name
    for name in $_divuruv_switches; do
        names+=" $dashes${name#--}"
    done
    for name in $_divuruv_text_options; do
        names+=" $dashes${name#--}="
    done
    COMPREPLY=($(compgen -W "$names" -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace 2>/dev/null
}

_divuruv()
{
    local cur prev words cword split
    _init_completion -s || return

    # A single-dash option with its value after "=" (-platform=rhel7).
    if [[ $split == false && $cur == -[!-]*=* ]]; then
        prev=${cur%%=*}
        cur=${cur#*=}
        split=true
    fi

    # Find the command word: the first argument that is neither an option nor an option's
    # value.
    local i=1 command=
    while ((i < cword)); do
        local word=${words[i]}
        if [[ $word == -- ]]; then
            ((i++))
            break
        elif [[ $word == -?* ]]; then
            [[ $word != *=* ]] && _divuruv_is_text_option "$word" && ((i++))
            ((i++))
        else
            break
        fi
    done
    ((i < cword)) && command=${words[i]}

    if [[ -z $command ]]; then
        if $split || ((i > cword)); then
            _divuruv_complete_value "$prev"
        elif [[ $cur == -* && ${words[i - 1]} != -- ]]; then
            _divuruv_complete_options
        else
            COMPREPLY=($(compgen -W "$_divuruv_commands" -- "$cur"))
        fi
        return
    fi

    # The installer path follows repackage and extract; verify takes any number of them.
    case $command in
        rp | repackage | ex | extract)
            ((cword == i + 1)) && _filedir
            ;;
        vf | verify)
            _filedir
            ;;
    esac
} &&
    complete -F _divuruv divuruv

# ex: filetype=sh
