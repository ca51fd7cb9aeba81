#!/bin/sh
# The Mac build's header check: a 64-bit Mach-O executable passes for its own architecture only.
# Usage: macho_check_test.sh MACHO_CHECK
set -eu
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# case: name, the first 16 bytes (octal escapes: magic, CPU type, subtype, file type), architecture, expected status
while read -r name bytes arch expected; do
    printf "$bytes" > "$work/$name"
    status=0
    "$check" "$work/$name" "$arch" >/dev/null 2>&1 || status=$?
    if [ "$status" -ne "$expected" ]; then
        echo "FAIL: $name as $arch gave $status, expected $expected" >&2
        failed=1
    fi
done <<'CASES'
intel-executable \317\372\355\376\007\000\000\001\003\000\000\000\002\000\000\000 x86_64 0
arm-executable \317\372\355\376\014\000\000\001\000\000\000\000\002\000\000\000 aarch64 0
intel-as-arm \317\372\355\376\007\000\000\001\003\000\000\000\002\000\000\000 aarch64 1
arm-as-intel \317\372\355\376\014\000\000\001\000\000\000\000\002\000\000\000 x86_64 1
intel-dylib \317\372\355\376\007\000\000\001\003\000\000\000\006\000\000\000 x86_64 1
intel-32-bit \316\372\355\376\007\000\000\000\003\000\000\000\002\000\000\000 x86_64 1
universal \312\376\272\276\000\000\000\002\001\000\000\007\000\000\000\003 x86_64 1
elf \177ELF\002\001\001\000\000\000\000\000\000\000\000\000 x86_64 1
cut-short \317\372\355\376\007\000 x86_64 1
intel-unknown-arch \317\372\355\376\007\000\000\001\003\000\000\000\002\000\000\000 ppc 2
CASES
exit $failed
