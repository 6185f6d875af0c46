#!/usr/bin/env bash
# Builds an i386-win32 Free Pascal cross compiler and the parts of its RTL
# that the binding's test program uses, from Debian's fpc-source, with the
# installed Linux fpc. Everything goes into OUT (first argument).
# The win32 target assembles and links with the compiler's own internal
# assembler and PE linker, so no i386-win32 binutils are needed.
set -euo pipefail
out=${1:?usage: build-fpc-win32.sh OUTDIR}
src=${FPCSRC:-/usr/share/fpcsrc/$(fpc -iV)}
mkdir -p "$out/compiler" "$out/rtl"
out=$(cd "$out" && pwd)

# 1. The compiler's message texts: Debian's source package leaves out the
#    generated msgtxt.inc; msg2inc makes it from the installed message file.
msgfile=${FPCMSG:-/usr/lib/$(gcc -dumpmachine)/fpc/$(fpc -iV)/msg/errore.msg}
fpc -FE"$out/compiler" -FU"$out/compiler" "$src/compiler/utils/msg2inc.pp" > "$out/msg2inc.log"
(cd "$out/compiler" && ./msg2inc "$msgfile" msg msg >> "$out/msg2inc.log")

# 2. The cross compiler: the x86-64 host compiler builds the i386 code generator.
cd "$src/compiler"
fpc -Ur -Xs -O2 -di386 -dGDB -dBROWSERLOG -Fui386 -Fux86 -Fusystems -Fii386 -Fix86 -Fisystems \
    -Fi"$out/compiler" -Fi. -FU"$out/compiler" -FE"$out" -oppcross386 pp.pas > "$out/compiler.log"

# 3. The RTL for win32, built by the new compiler: the system unit, then the
#    units a console program and sysutils need.
cd "$src/rtl/win32"
rtl=(-n -Twin32 -Pi386 -XPi386-win32- -O2 -Fi../inc -Fi../i386 -Fi../win -Fi../x86 -Fi../win/wininc
     -Fi../objpas -Fi../objpas/sysutils -Fi../objpas/classes -Fu../inc -Fu../i386 -Fu../win -Fu../objpas
     -Fu../x86 -Fi../unicode -Fu"$out/rtl" -FU"$out/rtl")
"$out/ppcross386" "${rtl[@]}" -Us -Sg system.pp > "$out/rtl.log"
for unit in ../inc/uuchar.pp ../objpas/objpas.pp ../inc/fpintres.pp sysinitpas.pp; do
  "$out/ppcross386" "${rtl[@]}" "$unit" >> "$out/rtl.log"
done
echo "cross compiler: $out/ppcross386; units: $out/rtl"
