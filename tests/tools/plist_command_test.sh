#!/usr/bin/env bash
# avatar-tool plist and archive on files written by Python's plistlib, and their errors; a read without the memory
# it needs ends with the tool's own message and status, never by a signal.
# Usage: plist_command_test.sh PATH-TO-avatar-tool
set -euo pipefail
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

python3 - "$dir" <<'PY'
import datetime, plistlib, sys
d = sys.argv[1]
U = plistlib.UID
value = {"name": "Zo\u00eb", "list": [1, 2.5, True], "blob": b"\x00\x01", "when": datetime.datetime(2020, 1, 1)}
open(d + "/list.bin", "wb").write(plistlib.dumps(value, fmt=plistlib.FMT_BINARY, sort_keys=False))
open(d + "/list.xml", "wb").write(plistlib.dumps(value, fmt=plistlib.FMT_XML, sort_keys=False))
open(d + "/archive", "wb").write(plistlib.dumps({
    "$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"object": U(1)},
    "$objects": ["$null",
                 {"$class": U(2), "count": 3, "title": U(3), "self": U(1)},
                 {"$classname": "Note", "$classes": ["Note", "NSObject"]},
                 "hello"]}, fmt=plistlib.FMT_BINARY))
open(d + "/broken", "wb").write(b"bplist00\x00\x01")
# 150,000 numbers: some 4 MB of text whose reading needs some 40 MB; in binary form 1 MB whose reading needs as much.
open(d + "/numbers.xml", "wb").write(plistlib.dumps(list(range(150000)), fmt=plistlib.FMT_XML))
open(d + "/numbers.bin", "wb").write(plistlib.dumps(list(range(150000)), fmt=plistlib.FMT_BINARY))
PY

for form in bin xml; do
  out=$("$tool" plist "$dir/list.$form")
  for want in 'name = "Zoë";' '2.5,' 'YES' '<0001>' 'when = 2020-01-01 00:00:00 +0000;'; do
    grep -qF -- "$want" <<<"$out" || fail "plist $form: missing '$want' in: $out"
  done
done

out=$("$tool" archive "$dir/archive")
for want in '$archiver = NSKeyedArchiver;' 'object = @1;' '$class = @2 (Note);' '@3 = hello' \
            'object = Note {' 'count = 3;' 'title = hello;' 'self = @1 (cycle);'; do
  grep -qF -- "$want" <<<"$out" || fail "archive: missing '$want' in: $out"
done
"$tool" archive "$dir/archive" --top object >/dev/null || fail "archive --top object"

# Errors: exit status 1 with a message, 2 for usage.
set +e
"$tool" plist "$dir/broken" 2>/dev/null; [ $? -eq 1 ] || fail "broken plist should exit 1"
"$tool" plist "$dir/missing" 2>/dev/null; [ $? -eq 1 ] || fail "missing file should exit 1"
"$tool" archive "$dir/list.bin" 2>/dev/null; [ $? -eq 1 ] || fail "a plain list is not an archive"
"$tool" archive "$dir/archive" --top root 2>/dev/null; [ $? -eq 1 ] || fail "unknown top key should exit 1"
"$tool" plist 2>/dev/null; [ $? -eq 2 ] || fail "usage error should exit 2"
"$tool" no-such-command 2>/dev/null; [ $? -eq 2 ] || fail "unknown command should exit 2"
set -e
"$tool" help | grep -qF "3 out of memory" || fail "the usage does not give the out-of-memory status"

# Under an address-space limit of 45 MB the short list reads in XML as in binary form, and the long one (either form) is
# refused with "out of memory while reading FILE" and status 3. A sanitized build cannot even start under such a limit (its
# allocator maps its shadow memory first): there the allocator's bound on one allocation stands for the limit.
command -v prlimit >/dev/null || fail "prlimit (util-linux) is needed"
# (Asked through sh, which reports no signal of its child.)
if sh -c 'prlimit --as=200000000 "$0" help >/dev/null 2>&1' "$tool"; then
  limited() { prlimit --as=45000000 "$tool" "$@"; }
else
  limited() {
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1:max_allocation_size_mb=16" "$tool" "$@"
  }
fi
for form in bin xml; do
  status=0
  out=$(limited plist "$dir/list.$form" 2>"$dir/err") || status=$?
  [ "$status" = 0 ] || fail "plist $form under the limit: status $status: $(cat "$dir/err")"
  grep -qF 'name = "Zoë";' <<<"$out" || fail "plist $form under the limit: $out"
done
for form in xml bin; do
  status=0
  limited plist "$dir/numbers.$form" >/dev/null 2>"$dir/err" || status=$?
  [ "$status" = 3 ] || fail "a $form list too large for the limit: status $status: $(cat "$dir/err")"
  grep -qxF "avatar-tool plist: out of memory while reading $dir/numbers.$form" "$dir/err" \
      || fail "out of memory: $(cat "$dir/err")"
  "$tool" plist "$dir/numbers.$form" >/dev/null || fail "the long $form list does not read without a limit"
done
echo "ok"
