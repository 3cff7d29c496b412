#!/usr/bin/env bash
# Every example that runs a test program with a filter, in the README, docs/, the scripts' --help texts (their head
# comments) and cmake/, names a built test program and selects at least one of its tests: `PROGRAM:'FILTER'` (as
# `scripts/test --stress` takes it) and `PROGRAM --gtest_filter=FILTER`. And a filter that selects nothing fails where
# it is used: `scripts/test --stress` refuses it before any run, and a test program run with it exits non-zero.
# Usage: documented_test_filters.sh SOURCE-DIR BUILD-DIR
set -euo pipefail
source_dir=$1
build=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
export AVATAR_BUNDLE="$build/bin/resources"

cd "$source_dir"
files=(README.md docs/*.md cmake/*.cmake)
for script in scripts/*; do
  [[ -f "$script" ]] && grep -Iq . "$script" && files+=("$script")
done
# "FILE:PROGRAM<TAB>FILTER" for every example.
examples=$(grep -HoE "test_[a-z0-9_]+(:'[^']+'|:\"[^\"]+\"| +--gtest_filter=('[^']+'|\"[^\"]+\"|[^ \`'\"]+))" \
             "${files[@]}" |
           sed -E "s/^([^:]+):(test_[a-z0-9_]+)(:| +--gtest_filter=)['\"]?([^'\"]*)['\"]?$/\\1:\\2\t\\4/" || true)
[[ -n "$examples" ]] || fail "no example with a filter found (the README's stress example is one)"
grep -q "^README.md:" <<< "$examples" || fail "the README's stress example was not found"
checked=0
while IFS=$'\t' read -r where filter; do
  file=${where%%:*}
  program=${where#*:}
  [[ -x "$build/bin/$program" ]] || fail "$file names $program, which is no test program of the build"
  listed=$("$build/bin/$program" --gtest_list_tests "--gtest_filter=$filter") ||
    fail "$program --gtest_list_tests failed"
  grep -q '^  ' <<< "$listed" || fail "$file: $program:'$filter' selects no test of $program"
  checked=$((checked + 1))
done <<< "$examples"

# The programs of every documented stress run exist.
while read -r program; do
  [[ -x "$build/bin/$program" ]] || fail "a documented stress run names $program, which is no test program"
done < <(grep -hoE -- "--stress( +[a-z0-9_]+(:'[^']*')?)+" "${files[@]}" | grep -oE "test_[a-z0-9_]+" | sort -u)

# A filter that selects nothing is refused before any run, with the reason.
set +e
out=$(bash scripts/stress --build "$build" --repeat 2 "test_platform_core:NoSuchSuite.*" 2>&1)
status=$?
set -e
[[ $status -eq 2 ]] || fail "stress with a filter that selects nothing exited $status: $out"
grep -q "no test of test_platform_core matches the filter 'NoSuchSuite.\*'" <<< "$out" ||
  fail "stress did not say why: $out"
# A test program run with it fails and says so (tests/support/test_main.cpp).
set +e
out=$("$build/bin/test_platform_core" "--gtest_filter=NoSuchSuite.*" 2>&1)
status=$?
set -e
[[ $status -ne 0 ]] || fail "a test program run with a filter that selects nothing passed: $out"
grep -q "no test matches the filter 'NoSuchSuite.\*'" <<< "$out" || fail "the test program did not say why: $out"
echo "$checked documented filters select tests; a filter that selects nothing fails"
