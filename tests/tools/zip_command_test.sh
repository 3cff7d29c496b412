#!/usr/bin/env bash
# avatar-tool zip and unzip: a folder packed and unpacked again is the same; Python's zipfile reads what zip wrote;
# unsafe and missing archives fail with a message; wrong arguments are usage errors.
# Usage: zip_command_test.sh PATH-TO-avatar-tool
set -euo pipefail
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$dir/src/js/deep"
printf '{"version":1}' > "$dir/src/config.json"
printf 'var a = 1;\n' > "$dir/src/js/init.js"
head -c 50000 /dev/urandom > "$dir/src/js/deep/blob.bin"
chmod 750 "$dir/src/js/init.js"

"$tool" zip "$dir/out.zip" "$dir/src" || fail "zip failed"
python3 - "$dir/out.zip" <<'PY' || fail "zipfile cannot read the archive"
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert sorted(z.namelist()) == ["config.json", "js/deep/blob.bin", "js/init.js"], z.namelist()
assert z.testzip() is None
PY
"$tool" unzip "$dir/out.zip" "$dir/back" || fail "unzip failed"
diff -r "$dir/src" "$dir/back" || fail "the unpacked folder differs"
[ "$(stat -c %a "$dir/back/js/init.js")" = 750 ] || fail "permissions not kept"

python3 - "$dir/evil.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("../evil.txt", "evil")
PY
mkdir -p "$dir/jail"
if "$tool" unzip "$dir/evil.zip" "$dir/jail/dest" 2>"$dir/err"; then fail "unsafe archive accepted"; fi
[ ! -e "$dir/jail/evil.txt" ] || fail "wrote outside the destination"

status=0
"$tool" unzip "$dir/missing.zip" "$dir/x" 2>"$dir/err" || status=$?
[ "$status" = 1 ] || fail "missing archive: status $status"
grep -qF "failed to open zip file" "$dir/err" || fail "missing archive: $(cat "$dir/err")"

status=0
"$tool" zip "$dir/only-one-argument" 2>/dev/null || status=$?
[ "$status" = 2 ] || fail "usage: status $status"
status=0
"$tool" zip "$dir/n.zip" "$dir/no-such-folder" 2>/dev/null || status=$?
[ "$status" = 1 ] || fail "missing folder: status $status"
[ ! -e "$dir/n.zip" ] || fail "an archive was left for a missing folder"
echo "zip commands: ok"
