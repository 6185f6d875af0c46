#!/usr/bin/env bash
# Builds a Free Pascal cross compiler for i386-win32 or x86_64-win64 and the
# part of its RTL that console programs on the System unit need, from
# Debian's fpc-source, with the installed Linux fpc. Everything goes into
# OUT (first argument); the target is win32 (the default) or win64. The
# Windows targets assemble and link with the compiler's own internal
# assembler and PE linker, so no Windows binutils are needed.
set -euo pipefail
out=${1:?usage: build-fpc-windows.sh OUTDIR [win32|win64]}
target=${2:-win32}
case $target in
  win32) cpu=i386 compiler=ppcross386 startup=sysinitpas.pp ;;
  win64) cpu=x86_64 compiler=ppcrossx64 startup=sysinit.pp ;;
  *) echo "unknown target $target (win32 or win64)" >&2; exit 2 ;;
esac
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

# 2. The cross compiler: the x86-64 host compiler builds the target's code
#    generator.
cd "$src/compiler"
run "$out/compiler.log" fpc -Ur -Xs -O2 -d$cpu -dGDB -dBROWSERLOG -Fu$cpu -Fux86 -Fusystems -Fi$cpu \
  -Fix86 -Fisystems -Fi"$out/compiler" -Fi. -FU"$out/compiler" -FE"$out" -o$compiler pp.pas

# 3. The target's RTL, built by the new compiler: the System unit, then the
#    units every program loads with it.
cd "$src/rtl/$target"
rtl=(-n -T$target -P$cpu -O2 -Fi../inc -Fi../$cpu -Fi../win -Fi../x86 -Fi../win/wininc -Fi../objpas
     -Fi../unicode -Fu../inc -Fu../$cpu -Fu../win -Fu../objpas -Fu../x86 -Fu"$out/rtl" -FU"$out/rtl")
run "$out/rtl.log" "$out/$compiler" "${rtl[@]}" -Us -Sg system.pp
for unit in ../inc/uuchar.pp ../objpas/objpas.pp ../inc/fpintres.pp $startup; do
  run "$out/rtl.log" "$out/$compiler" "${rtl[@]}" "$unit"
done
echo "cross compiler: $out/$compiler; units: $out/rtl"
