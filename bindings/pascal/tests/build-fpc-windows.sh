#!/usr/bin/env bash
# Builds an i386-win32 Free Pascal cross compiler and the part of its RTL
# that console programs on the System unit need, from Debian's fpc-source,
# with the installed Linux fpc. Everything goes into OUT (first argument).
# The win32 target assembles and links with the compiler's own internal
# assembler and PE linker, so no i386-win32 binutils are needed.
set -euo pipefail
out=${1:?usage: build-fpc-win32.sh OUTDIR}
version=$(fpc -iV)
src=${FPCSRC:-/usr/share/fpcsrc/$version}
mkdir -p "$out/compiler" "$out/rtl"
out=$(cd "$out" && pwd)

# run LOG COMMAND...: the compilers are verbose; their output goes to LOG,
# whose end is shown when the command fails.
run() {
  local log=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    echo "failed: $*" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
}
rm -f "$out"/*.log

# 1. The compiler's message texts: Debian's source package leaves out the
#    generated msgtxt.inc; msg2inc makes it from the installed message file.
msgfile=${FPCMSG:-/usr/lib/$(gcc -dumpmachine)/fpc/$version/msg/errore.msg}
run "$out/msg2inc.log" fpc -FE"$out/compiler" -FU"$out/compiler" "$src/compiler/utils/msg2inc.pp"
(cd "$out/compiler" && run "$out/msg2inc.log" ./msg2inc "$msgfile" msg msg)

# 2. The cross compiler: the x86-64 host compiler builds the i386 code generator.
cd "$src/compiler"
run "$out/compiler.log" fpc -Ur -Xs -O2 -di386 -dGDB -dBROWSERLOG -Fui386 -Fux86 -Fusystems -Fii386 \
  -Fix86 -Fisystems -Fi"$out/compiler" -Fi. -FU"$out/compiler" -FE"$out" -oppcross386 pp.pas

# 3. The win32 RTL, built by the new compiler: the System unit, then the
#    units every program loads with it.
cd "$src/rtl/win32"
rtl=(-n -Twin32 -Pi386 -O2 -Fi../inc -Fi../i386 -Fi../win -Fi../x86 -Fi../win/wininc -Fi../objpas
     -Fi../unicode -Fu../inc -Fu../i386 -Fu../win -Fu../objpas -Fu../x86 -Fu"$out/rtl" -FU"$out/rtl")
run "$out/rtl.log" "$out/ppcross386" "${rtl[@]}" -Us -Sg system.pp
for unit in ../inc/uuchar.pp ../objpas/objpas.pp ../inc/fpintres.pp sysinitpas.pp; do
  run "$out/rtl.log" "$out/ppcross386" "${rtl[@]}" "$unit"
done
echo "cross compiler: $out/ppcross386; units: $out/rtl"
