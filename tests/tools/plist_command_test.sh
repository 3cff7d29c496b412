#!/usr/bin/env bash
# avatar-tool plist and archive on files written by Python's plistlib, and their errors.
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
echo "ok"
