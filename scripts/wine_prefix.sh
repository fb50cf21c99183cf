# Sourced: a Wine prefix of its own under the folder $1, with a home and XDG
# folders of its own beside it, so nothing is written into the user's home
# and the prefix's Desktop (linked to $HOME) holds only what a test puts
# there. No menu entries or file associations for the host, no debugger
# window when a test's child crashes on purpose, and no attempt to fetch
# Wine's .NET and HTML engines (nothing here uses them). No display: the
# callers choose Wine's null display driver.
wine_prefix_env() {
  local root=$1
  export WINEPREFIX=$root/prefix WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;winedbg.exe=d;mscoree=d;mshtml=d"
  export HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data \
    XDG_CACHE_HOME=$root/cache XDG_RUNTIME_DIR=$root/run
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$WINEPREFIX" "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}
