#!/usr/bin/env bash
# avatar-tool zip and unzip: a folder packed and unpacked again is the same; Python's zipfile reads what zip wrote;
# unsafe, missing and cut archives, archives that are no regular file and archives over the script package's size
# limits fail with a message that says why; entries that are links, pipes or devices, named nothing, named twice or
# with a NUL are skipped and said (names escaped); nothing unpacked is more open than 0644/0755 or the umask allows; a
# file that cannot be read is named and fails the command; wrong arguments are usage errors.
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
grep -qF "refused entry \"../evil.txt\" of $dir/evil.zip: the name leads outside the destination" "$dir/err" \
    || fail "unsafe name not said: $(cat "$dir/err")"

# Entries stored as a symbolic link, a pipe or a device the way archivers on Unix store them (the type in the upper
# bits of the attributes, a link's data its target and its mode 0777) are skipped and said, never written as a file
# with that mode: nothing others may write, no link; the rest is unpacked and the command ends with status 1.
python3 - "$dir/links.zip" <<'PY'
import stat, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("ok.txt", "fine")
    for name, kind, data in (("lnk", stat.S_IFLNK | 0o777, "ok.txt"), ("out", stat.S_IFLNK | 0o777, "../../outside"),
                             ("fifo", stat.S_IFIFO | 0o666, ""), ("dev", stat.S_IFCHR | 0o666, "")):
        info = zipfile.ZipInfo(name)
        info.external_attr = kind << 16
        z.writestr(info, data)
PY
status=0
"$tool" unzip "$dir/links.zip" "$dir/links" 2>"$dir/err" || status=$?
[ "$status" = 1 ] || fail "links: status $status"
for said in "skipped entry \"lnk\" of $dir/links.zip: it is a symbolic link, which is not unpacked" \
            "skipped entry \"out\" of $dir/links.zip: it is a symbolic link, which is not unpacked" \
            "skipped entry \"fifo\" of $dir/links.zip: it is a named pipe, which is not unpacked" \
            "skipped entry \"dev\" of $dir/links.zip: it is a device, which is not unpacked" \
            "not every entry of $dir/links.zip was unpacked"; do
    grep -qF "$said" "$dir/err" || fail "links: '$said' not said: $(cat "$dir/err")"
done
[ "$(ls -A "$dir/links")" = ok.txt ] || fail "links: unpacked $(ls -A "$dir/links")"
[ -z "$(find "$dir/links" -perm -o+w -o -type l)" ] || fail "links: a link or a file others may write was made"

# Under the creation mask 077 nothing unpacked is open to others, whatever the archive says (0666, 0777, setuid); under
# 022 a file is at most 0644, or 0755 when marked executable.
python3 - "$dir/open.zip" <<'PY'
import stat, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name, mode in (("rw", 0o666), ("rwx", 0o777), ("suid", 0o4777)):
        info = zipfile.ZipInfo(name)
        info.external_attr = (stat.S_IFREG | mode) << 16
        z.writestr(info, name)
PY
for mask in 077:rw=600,rwx=700,suid=700 022:rw=644,rwx=755,suid=755; do
    status=0
    (umask "${mask%%:*}" && "$tool" unzip "$dir/open.zip" "$dir/open-${mask%%:*}") 2>"$dir/err" || status=$?
    [ "$status" = 0 ] || fail "open modes: status $status: $(cat "$dir/err")"
    modes=$(cd "$dir/open-${mask%%:*}" && for f in rw rwx suid; do printf '%s=%s,' "$f" "$(stat -c %a "$f")"; done)
    [ "$modes" = "${mask#*:}," ] || fail "open modes under umask ${mask%%:*}: $modes"
done
[ -z "$(find "$dir/open-077" -perm /077)" ] || fail "open modes: a file open to others under umask 077"

# Entries it does not write end the command with status 1, each named (escaped) with the reason: a file's entry named
# nothing or ".", a second entry of one name, a NUL in a name. An archive cut by its last byte is refused.
python3 - "$dir" <<'PY'
import sys, warnings, zipfile
warnings.filterwarnings("ignore")  # the name written twice, on purpose
d = sys.argv[1]
with zipfile.ZipFile(d + "/odd.zip", "w") as z:
    z.writestr("ok.txt", "ok")
    z.writestr(zipfile.ZipInfo("."), "dot")
    z.writestr("twice.txt", "first")
    z.writestr("twice.txt", "second")
    z.writestr("a@b", "nul")
data = open(d + "/odd.zip", "rb").read().replace(b"a@b", b"a\0b")
open(d + "/odd.zip", "wb").write(data)
with zipfile.ZipFile(d + "/whole.zip", "w") as z:
    z.writestr("a.txt", "a")
open(d + "/cut.zip", "wb").write(open(d + "/whole.zip", "rb").read()[:-1])
PY
status=0
"$tool" unzip "$dir/odd.zip" "$dir/odd" 2>"$dir/err" || status=$?
[ "$status" = 1 ] || fail "odd: status $status"
for said in "skipped entry \".\" of $dir/odd.zip: its name names no file" \
            "skipped entry \"twice.txt\" of $dir/odd.zip: an entry before it has the same name" \
            "skipped entry \"a\\u0000b\" of $dir/odd.zip: its name holds a NUL byte" \
            "not every entry of $dir/odd.zip was unpacked"; do
    grep -qF "$said" "$dir/err" || fail "odd: '$said' not said: $(cat "$dir/err")"
done
[ "$(cat "$dir/odd/twice.txt")" = first ] || fail "odd: the second entry of one name was written over the first"
[ "$(tr -d '\000' < "$dir/err" | wc -c)" = "$(wc -c < "$dir/err")" ] || fail "odd: a NUL printed raw"
status=0
"$tool" unzip "$dir/cut.zip" "$dir/cut" 2>"$dir/err" || status=$?
[ "$status" = 1 ] || fail "cut: status $status"
grep -qF "refused $dir/cut.zip: its end record is cut short" "$dir/err" || fail "cut: $(cat "$dir/err")"
[ ! -e "$dir/cut/a.txt" ] || fail "cut: unpacked"

# Why an archive is refused: nothing there, not a regular file (a pipe, a folder, a 1 TiB file), not a zip archive.
mkfifo "$dir/pipe.zip"
mkdir "$dir/folder.zip"
truncate -s 1T "$dir/huge.zip"
printf 'not a zip archive' > "$dir/text.zip"
for archive in pipe:"not a regular file (a named pipe)" folder:"Is a directory" \
               huge:"1099511627776 bytes, over the limit of" text:"refused $dir/text.zip: not a zip archive" \
               missing:"No such file or directory"; do
    name=${archive%%:*}
    status=0
    "$tool" unzip "$dir/$name.zip" "$dir/$name" 2>"$dir/err" || status=$?
    [ "$status" = 1 ] || fail "$name archive: status $status"
    grep -qF "${archive#*:}" "$dir/err" || fail "$name archive: reason not said: $(cat "$dir/err")"
    grep -qF "failed to open zip file ($dir/$name.zip)" "$dir/err" || fail "$name archive: $(cat "$dir/err")"
done
rm -f "$dir/pipe.zip" "$dir/huge.zip"

# The script package's size limits: one file of 5 MiB of zeros (a small archive), files that pass 16 MiB together,
# more than 512 entries. Each stops with a message, and nothing past a limit stays on the disk.
python3 - "$dir" <<'PY'
import sys, zipfile
d = sys.argv[1]
with zipfile.ZipFile(d + "/bomb.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("big.bin", bytes(5 * 1024 * 1024))
with zipfile.ZipFile(d + "/total.zip", "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(5):
        z.writestr("part%d.bin" % i, bytes(4 * 1024 * 1024))
with zipfile.ZipFile(d + "/many.zip", "w") as z:
    for i in range(513):
        z.writestr("f%d" % i, "x")
PY
for archive in bomb total many; do
    status=0
    "$tool" unzip "$dir/$archive.zip" "$dir/$archive" 2>"$dir/err" || status=$?
    [ "$status" = 1 ] || fail "$archive: status $status"
    grep -qF "over a script package's limit for" "$dir/err" \
        || grep -qF "more entries than a script package may (512)" "$dir/err" || fail "$archive: $(cat "$dir/err")"
    written=0
    [ ! -d "$dir/$archive" ] || written=$(find "$dir/$archive" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
    [ "$written" -le $((16 * 1024 * 1024)) ] || fail "$archive: $written bytes written"
done
[ ! -e "$dir/bomb/big.bin" ] || fail "bomb: the file over the limit stayed"
[ ! -e "$dir/total/part4.bin" ] || fail "total: the file past the whole package's limit stayed"
[ -z "$(ls -A "$dir/many" 2>/dev/null)" ] || fail "many: entries were unpacked"

# Entries that cannot be written where they go are skipped, each said with its reason, the others unpacked, and the
# command ends with status 1: a file where a folder goes, a folder where a file goes, a name too long, an immutable
# file (where the file system has the attribute).
long=$(printf 'n%.0s' $(seq 300))
python3 - "$dir/blocked.zip" "$long" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("ok.txt", "fine")
    z.writestr("sub/inner.txt", "inner")
    z.writestr("dir", "a file where a folder is")
    z.writestr(sys.argv[2], "long")
    z.writestr("locked.txt", "new")
PY
mkdir -p "$dir/blocked/dir"
printf 'a file' > "$dir/blocked/sub"
printf 'old' > "$dir/blocked/locked.txt"
immutable=0
chattr +i "$dir/blocked/locked.txt" 2>/dev/null && immutable=1
status=0
"$tool" unzip "$dir/blocked.zip" "$dir/blocked" 2>"$dir/err" || status=$?
[ "$immutable" = 0 ] || chattr -i "$dir/blocked/locked.txt"
[ "$status" = 1 ] || fail "blocked: status $status"
grep -qF "skipped entry \"sub/inner.txt\"" "$dir/err" || fail "blocked: folder in the way not said: $(cat "$dir/err")"
grep -qF "skipped entry \"dir\"" "$dir/err" || fail "blocked: folder at the name not said: $(cat "$dir/err")"
grep -qF "File name too long" "$dir/err" || fail "blocked: long name not said: $(cat "$dir/err")"
grep -qF "not every entry of $dir/blocked.zip was unpacked" "$dir/err" || fail "blocked: no summary: $(cat "$dir/err")"
if [ "$immutable" = 1 ]; then
    grep -qF "skipped entry \"locked.txt\"" "$dir/err" || fail "blocked: immutable file not said: $(cat "$dir/err")"
    [ "$(cat "$dir/blocked/locked.txt")" = old ] || fail "blocked: the immutable file changed"
fi
[ "$(cat "$dir/blocked/ok.txt")" = fine ] || fail "blocked: the other entries were not unpacked"
[ "$(cat "$dir/blocked/sub")" = "a file" ] || fail "blocked: the file in the way changed"

status=0
"$tool" zip "$dir/only-one-argument" 2>/dev/null || status=$?
[ "$status" = 2 ] || fail "usage: status $status"
status=0
"$tool" zip "$dir/n.zip" "$dir/no-such-folder" 2>/dev/null || status=$?
[ "$status" = 1 ] || fail "missing folder: status $status"
[ ! -e "$dir/n.zip" ] || fail "an archive was left for a missing folder"
# A file that cannot be read is left out and named, and the command fails; the rest is in the archive.
mkdir -p "$dir/partly"
printf 'a' > "$dir/partly/a.txt"
mkfifo "$dir/partly/pipe"
status=0
"$tool" zip "$dir/partly.zip" "$dir/partly" 2>"$dir/err" || status=$?
[ "$status" = 1 ] || fail "unreadable file: status $status"
grep -qF "skipped $dir/partly/pipe (cannot be read)" "$dir/err" || fail "unreadable file: $(cat "$dir/err")"
python3 - "$dir/partly.zip" <<'PY' || fail "the readable files are not in the archive"
import sys, zipfile
assert zipfile.ZipFile(sys.argv[1]).namelist() == ["a.txt"]
PY
echo "zip commands: ok"
