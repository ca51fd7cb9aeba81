#!/bin/sh
# Checks that FILE is a 64-bit Mach-O executable for ARCH (x86_64 or aarch64) by its header:
# magic, CPU type and file type, as little-endian 32-bit words at bytes 0, 4 and 12.
set -eu
[ $# -eq 2 ] || { echo "usage: macho-check.sh FILE x86_64|aarch64" >&2; exit 2; }
case $2 in
  x86_64) cpu=07000001 ;;    # CPU_TYPE_X86 | CPU_ARCH_ABI64
  aarch64) cpu=0c000001 ;;   # CPU_TYPE_ARM | CPU_ARCH_ABI64
  *) echo "macho-check.sh: unknown architecture $2" >&2; exit 2 ;;
esac
header=$(od -An -tx1 -N16 "$1" | tr -d ' \n')
case $header in
  cffaedfe$cpu????????02000000) echo "$1: Mach-O 64-bit executable, $2" ;;
  *) echo "$1: not a Mach-O 64-bit executable for $2 (header $header)" >&2; exit 1 ;;
esac
