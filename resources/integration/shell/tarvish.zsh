# What a Tarvish tab needs of an interactive zsh: its tools first on PATH (checked again before
# every prompt, since the user's files may set PATH afresh) and the current folder reported as
# a file URL (OSC 7) before every prompt.

__tarvish_precmd() {
    local rc=$?
    if [[ ":$PATH:" != *":$TARVISH_HOME/bin:"* ]]; then
        PATH="$TARVISH_HOME/bin:$PATH"
    fi
    local LC_ALL=C dir=$PWD out= c i
    for (( i = 1; i <= ${#dir}; i++ )); do
        c=${dir[i]}
        case $c in
            [A-Za-z0-9/._~-]) out+=$c ;;
            *) printf -v c '%%%02X' "'$c"; out+=$c ;;
        esac
    done
    printf '\033]7;file://%s%s\007' "${HOST:-localhost}" "$out"
    return $rc
}

autoload -Uz add-zsh-hook
add-zsh-hook precmd __tarvish_precmd
