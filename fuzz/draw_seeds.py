#!/usr/bin/env python3
"""Draws seed files for the fuzz targets from the unit tests' own fixtures and writes them to fuzz/seeds/TARGET/.

String literals of the tests that read the same input (JSON texts, cipher texts, callback queries) become seeds as
they are; the structured inputs (property lists, keyed archives, Natter messages, zip archives, share replies) are
the tests' fixtures written out in their wire forms. The JY and Plaza seeds come from fuzz/make_jy_seeds.cpp.

    fuzz/draw_seeds.py            (re)writes the seeds; the written files are committed
"""
import hashlib
import os
import plistlib
import datetime
import re
import struct
import sys
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEEDS = os.path.join(ROOT, "fuzz", "seeds")

ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "'": "'", "0": "\0", "b": "\b", "f": "\f",
           "/": "/"}


def literals(path):
    """The string literals of a C++ file in order, adjacent pieces joined; raw strings R"(...)" included."""
    text = open(os.path.join(ROOT, path), encoding="utf-8").read()
    out, i, pending = [], 0, None
    while i < len(text):
        c = text[i]
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = len(text) if i < 0 else i
            continue
        if text.startswith('R"(', i):
            end = text.find(')"', i + 3)
            piece, i = text[i + 3:end], end + 2
        elif c == '"' and text[i - 1] != "'":
            i += 1
            piece = ""
            while i < len(text) and text[i] != '"':
                if text[i] == "\\" and i + 1 < len(text):
                    e = text[i + 1]
                    if e == "x":
                        m = re.match(r"[0-9a-fA-F]{1,2}", text[i + 2:])
                        piece += chr(int(m.group(0), 16))
                        i += 2 + len(m.group(0))
                        continue
                    if e == "u":
                        piece += chr(int(text[i + 2:i + 6], 16))
                        i += 6
                        continue
                    piece += ESCAPES.get(e, e)
                    i += 2
                    continue
                piece += text[i]
                i += 1
            i += 1
        else:
            if not c.isspace() and pending is not None:
                out.append(pending)
                pending = None
            i += 1
            continue
        pending = piece if pending is None else pending + piece
    if pending is not None:
        out.append(pending)
    return out


def write(target, name, data):
    folder = os.path.join(SEEDS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogatepass")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def from_literals(target, files, keep, limit=60):
    seen = set()
    for path in files:
        for text in literals(path):
            if not keep(text) or text in seen:
                continue
            seen.add(text)
            if len(seen) > limit:
                return
            write(target, "t_" + hashlib.sha1(text.encode("utf-8", "surrogatepass")).hexdigest()[:12], text)


def json_like(text):
    return text[:1] in ("{", "[") or text in ("true", "false", "null")


def main():
    # Log lines: the redaction and cutting tables' texts.
    from_literals("fuzz_log_text", ["tests/platform/core/log_test.cpp"], lambda text: len(text) > 2, limit=100)
    # Share-cache index files, each after the key looked up: the index tests' layouts (plain, a comment hiding an
    # entry, a key twice, a nested dictionary, binary).
    head = '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
    entry = "\t<key>k</key>\n\t<date>2099-01-01T00:00:00Z</date>\n"
    tail = "</dict>\n</plist>\n"
    write("fuzz_share_cache_index", "plain", "k\n" + head + entry + tail)
    write("fuzz_share_cache_index", "comment", "k\n" + head + "<!--\n" + entry + "-->\n" + tail)
    write("fuzz_share_cache_index", "twice", "k\n" + head + entry + entry.replace("2099", "2000") + tail)
    write("fuzz_share_cache_index", "nested", "k\n" + head + "\t<key>d</key>\n\t<dict>\n\t" + entry + "\t</dict>\n" + tail)
    write("fuzz_share_cache_index", "binary",
          b"k\n" + plistlib.dumps({"k": datetime.datetime(2099, 1, 1)}, fmt=plistlib.FMT_BINARY))
    # Text arrays as the history file is written (and a few other forms, which the block reader leaves to the whole
    # parse): the record texts of the record tests, and texts that need references or hold blanks.
    records = [t for t in literals("tests/app/avatar_record_test.cpp") if t.startswith("{'id'")][:8]
    odd = ["a<b>&c\"d'e\t\nf]]>g", "caf\u00e9 \U0001F600 \u4e2d", "  blanks kept  ", ""]
    write("fuzz_text_array_reader", "records", plistlib.dumps(records))
    write("fuzz_text_array_reader", "odd", plistlib.dumps(odd))
    write("fuzz_text_array_reader", "empty", plistlib.dumps([]))
    head = plistlib.dumps([]).decode().split("<array/>")[0]
    write("fuzz_text_array_reader", "spaced", head + " <array> <string>a</string>\t<string>b</string>\n</array> </plist>")
    write("fuzz_text_array_reader", "other-reference", plistlib.dumps(records[:2]).replace(b"'id'", b"&apos;id&apos;"))
    write("fuzz_text_array_reader", "binary", plistlib.dumps(records[:2], fmt=plistlib.FMT_BINARY))
    # Record texts for the record check against the pages' reader: the record tests' texts, good and bad.
    from_literals("fuzz_record_text", ["tests/app/avatar_record_test.cpp"], lambda text: text.lstrip()[:1] in "{['",
                  limit=80)
    # Literals of page calls, as the text-call tests write them (escapes, characters, quotes), and the records'.
    for text in literals("tests/platform/web/script_engine_test.cpp") + [records[0]]:
        call = re.match(r"""^\$?\w+\((["'])(.*)\1\);?$""", text, re.S)
        body = call.group(2) if call else text if text.startswith("{'id'") else None
        if body is not None:  # the tests write bytes with \x escapes: one character each
            data = body.encode("latin-1") if max(map(ord, body), default=0) < 256 else body.encode("utf-8")
            write("fuzz_text_call", "t_" + hashlib.sha1(data).hexdigest()[:12], data)
    # PNG files: a small picture of each colour type.
    def png(width, height, colour, depth, row):
        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
        ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
        raw = b"".join(b"\0" + row for _ in range(height))
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    write("fuzz_png_header", "grey.png", png(3, 2, 0, 8, b"\x10\x80\xff"))
    write("fuzz_png_header", "rgb.png", png(2, 2, 2, 8, b"\xff\0\0\0\xff\0"))
    write("fuzz_png_header", "rgba.png", png(1, 3, 6, 8, b"\0\0\xff\x80"))
    # JSON texts.
    from_literals("fuzz_json", ["tests/sdk_common/json_codec_test.cpp", "tests/jyconnect/json_and_tools_test.cpp"],
                  json_like)
    from_literals("fuzz_kxjl", ["tests/TAL/kxjl_codec_test.cpp", "tests/TAL/kxjl_collections_test.cpp"], json_like)
    # Open API replies and the session's query texts.
    from_literals("fuzz_jyconnect_reply",
                  ["tests/jyconnect/open_api_test.cpp", "tests/jyconnect/json_and_tools_test.cpp",
                   "tests/jyconnect/session_test.cpp"],
                  lambda t: json_like(t) or ("=" in t and "&" in t))
    # Base64 and cipher texts.
    base64 = re.compile(r"^[A-Za-z0-9+/ \n]{4,}={0,2}$")
    from_literals("fuzz_base64_decipher", ["tests/share/client/cryptor_test.cpp", "tests/share/client/wire_test.cpp"],
                  lambda t: bool(base64.match(t)) and (t.endswith("=") or (len(t) >= 16 and re.search(r"[0-9+/]", t))))
    # Sign-in callback queries.
    from_literals("fuzz_oauth_callback",
                  ["tests/share/platforms/oauth_callback_test.cpp", "tests/share/platforms/oauth_screen_test.cpp"],
                  lambda t: "=" in t and " " not in t)

    # Share replies: the envelopes of the reply parser's and the wire tests, in the plain JSON the target also reads,
    # and the enciphered ones the tests check.
    share = {
        "bar": '{"st":200,"msg":"ok","data":{"cm":2,"lk":5,"pv":9,"sn":1,"sid":"s1","uid":"u42","ek":"ek7"}}',
        "bar_liked": '{"st":200,"msg":"ok","data":{"ek":"ek8","fr":1,"uid":"u42"}}',
        "bar_texts": '{"st":200,"data":{"cm":"3","lk":"12abc","pv":2.5,"sn":-1,"sid":7,"fr":"true","ek":"e"}}',
        "bar_huge": '{"st":200,"data":{"cm":1e30,"lk":2147483647,"pv":-2147483649,"sn":"99999999999"}}',
        "status_huge": '{"st":1e40,"msg":"ok","data":{"ek":"ek7"}}',
        "bare": '{"st":200,"msg":"ok"}',
        "error": '{"st":510,"msg":"x"}',
        "accounts": '{"st":200,"msg":"ok","data":{"accounts":{"sina":{"username":"S","usid":"s-9","icon":"i",'
                    '"profile_url":"p"},"douban":{"username":"D","usid":"d-1"}},"default":"Def",'
                    '"loginaccount":{"sina":{"username":"S","usid":"s-9"}},"username":"U"}}',
        "accounts_wrong": '{"st":200,"data":{"accounts":{"sina":{"usid":[]}}}}',
        "friends": '{"st":200,"data":{"f1":{"link_name":"l","name":"n","profile_image_url":"u","pinyin":"p"}}}',
        "data_null": '{"st":200,"data":null}',
    }
    for name, text in share.items():
        write("fuzz_share_reply", name + ".json", text)
    write("fuzz_share_reply", "bar.cipher", "Ew81cJ4RGQrLRfiCbtpZun4hZwwXTHZRSFGdc9RapEKgqDfkkqssT9z3GTd9liGvFY75PDBrx1vB"
                                            "IkvexikRxcTjNC3xU0XSZYu0sVDrVcnxxVVt9kDD9jS3VxY8cCiL")
    write("fuzz_share_reply", "empty.cipher", "Ew81cJ4RGQrLRfiCbtpZukBeg+5VGU6dcGGkpr5xmls=")

    # Property lists: the value shapes the reader's tests round-trip, in both forms.
    values = {
        "scalars": {"b": True, "i": -5, "big": 2**64 - 1, "r": 0.5, "s": "caf\u00e9 \U0001F600", "d": b"\x00\xff",
                    "t": datetime.datetime(2020, 1, 2, 3, 4, 5)},
        "nested": [[], {}, [1, [2, [3, {"k": "v"}]]], {"z": {"a": []}}],
        "defaults": {"RAVazivuOpDictioanry": {"16": "2", "3+14-19": "1"}, "RAVazivuOpCount": 3,
                     "RAVazivu_uid": "u42"},
    }
    for name, value in values.items():
        write("fuzz_plist", name + ".xml", plistlib.dumps(value, fmt=plistlib.FMT_XML, sort_keys=False))
        write("fuzz_plist", name + ".bin", plistlib.dumps(value, fmt=plistlib.FMT_BINARY, sort_keys=False))

    # Keyed archives: a dictionary tree with a date, and an object with every field kind (the archive tests' shapes).
    U = plistlib.UID

    def archive(top, objects):
        return plistlib.dumps({"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": top, "$objects": objects},
                              fmt=plistlib.FMT_BINARY, sort_keys=False)
    write("fuzz_archive", "dict.archive", archive({"root": U(1)}, [
        "$null", {"$class": U(4), "NS.keys": [U(2), U(3)], "NS.objects": [U(5), U(6)]}, "name", "list",
        {"$classname": "NSDictionary", "$classes": ["NSDictionary", "NSObject"]}, "value",
        {"$class": U(7), "NS.objects": [U(5), U(8), U(9)]},
        {"$classname": "NSMutableArray", "$classes": ["NSMutableArray", "NSArray", "NSObject"]}, 42,
        {"$class": U(10), "NS.time": 600000000.5}, {"$classname": "NSDate", "$classes": ["NSDate", "NSObject"]}]))
    write("fuzz_archive", "object.archive", archive({"object": U(1)}, [
        "$null", {"$class": U(2), "int": 7, "bool": True, "double": 1.5, "string": U(3), "bytes": U(4), "next": U(5),
                  "list": U(6)},
        {"$classname": "FuzzNode", "$classes": ["FuzzNode", "NSObject"]}, "text", b"\x01\x02",
        {"$class": U(2), "next": U(0)}, {"$class": U(7), "NS.objects": [U(5), U(8)]},
        {"$classname": "NSArray", "$classes": ["NSArray", "NSObject"]}, {"$class": U(9)},
        {"$classname": "NSNull", "$classes": ["NSNull", "NSObject"]}]))

    # Natter messages as the incoming tests write them.
    app = "nt7b15e2c90f4a6d31"
    messages = {
        "answer": {"command": "2020", "returnFromApp": "1", "result": "0", "sdkver": "1.4.2"},
        "show": {"command": "1010", "title": "T", "objectType": "7", "extInfo": "x=1", "fileData": b"ab",
                 "thumbData": b"\x89PNG\r\n\x1a\n", "account": "acc1"},
        "image": {"command": "1010", "objectType": "2", "mediaUrl": "http://x.invalid/a.png"},
        "text": {"command": "1020", "title": "hi", "scene": "1"},
        "wrong": {"command": 2020, "result": b"0", "objectType": 7, "title": ["x"]},
    }
    for name, message in messages.items():
        write("fuzz_natter_wire", name + ".bin",
              plistlib.dumps({app: message, "ntother": message}, fmt=plistlib.FMT_BINARY, sort_keys=False))

    # Zip archives as the unpacking tests build them: a script package, links, and names that try to leave.
    def zipped(name, entries):
        folder = os.path.join(SEEDS, "fuzz_zip")
        os.makedirs(folder, exist_ok=True)
        with zipfile.ZipFile(os.path.join(folder, name), "w") as z:
            for entry_name, data, method, attributes in entries:
                info = zipfile.ZipInfo(entry_name, date_time=(2015, 6, 7, 8, 9, 10))
                info.compress_type = method
                info.external_attr = attributes
                z.writestr(info, data)
    D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
    zipped("package.zip", [("config.json", b'{"version":2,"frequency":30}', D, 0o100644 << 16),
                           ("js/", b"", S, 0x10), ("js/init.js", b"var a = 1;\n" * 40, D, 0o100755 << 16)])
    zipped("links.zip", [("a\\b.txt", b"b", S, 0), ("lnk", b"a", S, 0x4000), ("out", b"../..", S, 0x4000),
                         ("out/x.txt", b"x", D, 0)])
    zipped("escape.zip", [("../evil.txt", b"e", S, 0), ("/abs.txt", b"a", D, 0o104755 << 16)])
    return 0


if __name__ == "__main__":
    sys.exit(main())
