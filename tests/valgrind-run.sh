#!/usr/bin/env bash
# Valgrind memcheck on whole headless runs (durgapp-screens, which also dumps
# every screen): a normal run to the closing logo, an end of input inside a
# role form, and Escape on the main form. Any memcheck error, or a block lost
# at exit (definitely, indirectly or possibly), fails the test.
#   valgrind-run.sh VALGRIND DURGAPP-SCREENS WORKDIR
set -euo pipefail
valgrind=$1 screens=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"

main='xPat Sample{Enter}Nightjar{Enter}555-0100{Enter}555-0199{Enter}none{Enter}none{Enter}17{Enter}'
main+='fast transfers{Enter}two nodes{Enter}{Enter}{Enter}{Enter}'
courier='{Down}{Down}{Down} 14.4k{Enter}555{Enter}yes{Enter}one{Enter}two{Enter}{Enter}no{Enter}hi{Enter}{Bs}x{Enter}'

run() {  # name, key script, expected status, expected last line of the file ("" for no file)
  local name=$1 keys=$2 status=$3 last=$4
  mkdir -p "$name/shots"
  if ! (cd "$name" && "$valgrind" -q --error-exitcode=99 --leak-check=full \
        --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
        "$screens" shots "$keys" >out.txt 2>memcheck.txt); then
    cat "$name/memcheck.txt" "$name/out.txt"
    echo "valgrind-run: $name: memcheck reported errors or leaks" >&2
    exit 1
  fi
  if ! grep -q "^exit status $status," "$name/out.txt"; then
    cat "$name/out.txt"
    echo "valgrind-run: $name: expected exit status $status" >&2
    exit 1
  fi
  if [ -n "$last" ]; then
    tail -n 1 "$name/durgcour.app" | grep -Eq "$last" || { echo "valgrind-run: $name: file ends wrong" >&2; exit 1; }
  elif ls "$name"/*.app >/dev/null 2>&1; then
    echo "valgrind-run: $name: a file was written" >&2
    exit 1
  fi
  echo "valgrind-run: $name: no errors, no leaks"
}

run whole "$main$courier" 0 $'^completed at [0-9]{2}:[0-9]{2}:[0-9]{2} on [0-9]{1,2}/[0-9]{1,2}/[0-9]{4}\r$'
run input-ends-in-role-form "$main{Down}{Down}{Down} 14.4k{Enter}55" 255 $'^\\(5\\) \r$'
run escape-on-main-form 'xPat{Enter}{Down}{Esc}' 0 ""
