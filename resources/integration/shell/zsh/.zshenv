# Tarvish's start-up file for zsh. A Tarvish tab starts zsh with ZDOTDIR pointing at this
# folder. ZDOTDIR goes back to the user's own value at once, so zsh then reads the user's
# .zprofile, .zshrc and .zlogin as usual; the user's .zshenv is read here. Interactive shells
# also get Tarvish's tools in front of PATH and a folder report (OSC 7) before every prompt.

if [[ -n "${TARVISH_USER_ZDOTDIR-}" ]]; then
    ZDOTDIR=$TARVISH_USER_ZDOTDIR
else
    unset ZDOTDIR
fi

if [[ -f "${ZDOTDIR:-$HOME}/.zshenv" ]]; then
    source "${ZDOTDIR:-$HOME}/.zshenv"
fi

if [[ -o interactive && -n "${TARVISH_HOME-}" ]]; then
    source "$TARVISH_HOME/shell/tarvish.zsh"
fi
