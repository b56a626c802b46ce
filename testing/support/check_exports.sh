#!/bin/sh
# check_exports.sh <library> [<allowed name pattern>]: fails when the library exports a C++
# (mangled) name, or, given a pattern (an extended regular expression), any name outside it.
lib=$1
allowed=$2
syms=$(nm -D --defined-only "$lib" | awk '{print $NF}') || exit 1
status=0
mangled=$(printf '%s\n' "$syms" | grep '^_Z')
if [ -n "$mangled" ]; then
    echo "$lib exports C++ names:"; printf '%s\n' "$mangled"; status=1
fi
if [ -n "$allowed" ]; then
    extra=$(printf '%s\n' "$syms" | grep -Ev "^($allowed)\$" | grep -v '^$')
    if [ -n "$extra" ]; then
        echo "$lib exports names beyond its interface:"; printf '%s\n' "$extra"; status=1
    fi
fi
exit $status
