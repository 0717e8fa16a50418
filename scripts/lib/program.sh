# Shared by scripts/run and scripts/demo: build the program when needed and
# say how to start it. Expects $root and $jobs; sources build.sh.
# Everything the build prints goes to standard error, so that standard
# output carries only the program's own.

source "$root/scripts/lib/build.sh"

# prepare_program [--windows]: installs and builds what the program needs
# (the program alone), then sets the array `program` to the command that
# starts it (the Windows exe under Wine with --windows).
prepare_program() {
  if [ "${1:-}" = --windows ]; then
    "$root/scripts/setup" windows >&2
    build_program windows >&2
    existing_wine_prefix
    wine_chinese_locale
    program=("${wine_locale[@]}" wine "$root/build/windows/app/orlecta.exe")
  else
    "$root/scripts/setup" run >&2
    build_program linux >&2
    program=("$root/build/linux/app/orlecta")
  fi
}

# Wine gives the console code page 936 (the program's own) when its locale
# is Chinese; on a UTF-8 terminal that takes a zh_CN.UTF-8 locale, made once
# under build/ so that the machine's locales stay as they are. Sets the
# array `wine_locale` to the env command that puts Wine in it (empty on a
# Chinese terminal).
wine_chinese_locale() {
  wine_locale=()
  local charmap
  charmap=$(locale charmap 2>/dev/null)
  if [ -n "$charmap" ] &&
     grep -v '^#' "$root/text/gbk_charsets.txt" | grep -qixF -- "$charmap"; then
    return 0
  fi
  local dir="$root/build/locale"
  if [ ! -d "$dir/zh_CN.UTF-8" ]; then
    mkdir -p "$dir"
    localedef -i zh_CN -f UTF-8 "$dir/zh_CN.UTF-8" >&2 || return 0
  fi
  wine_locale=(env -u LC_ALL -u LC_CTYPE "LOCPATH=$dir" LANG=zh_CN.UTF-8)
}
