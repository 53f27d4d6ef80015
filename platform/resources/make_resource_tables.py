#!/usr/bin/env python3
"""Turns a resource library's text sources into the C++ tables it exports (VlmGetResources).

strings.txt  one string a line: a decimal or 0x id, one tab, the text (UTF-8) with the escapes
             \\n, \\t and \\\\. Blank lines and lines starting with '#' are skipped.
menus.txt    "menu <id>" at the left margin starts a menu; its items are indented below it, the
             items of a popup deeper than the popup:
                 popup "<text>" [flags]
                 item <id> "<text>" [flags]
                 separator
             Texts take the escapes \\n, \\t, \\\\ and \\". Flags: grayed disabled checked default
             radio break barbreak. Indent with spaces; '#' starts a comment line.
pictures/    files named <type>_<id>.<ext> (bitmap_205.bmp, png_125.png), embedded byte for byte.
Errors name the file and line and stop the build.
"""
import argparse
import os
import re
import sys

FLAGS = {"grayed": 0x1, "disabled": 0x2, "checked": 0x8, "barbreak": 0x20, "break": 0x40,
         "radio": 0x200, "default": 0x1000}
MF_POPUP, MF_SEPARATOR = 0x10, 0x800
ESCAPES = {"n": "\n", "t": "\t", "\\": "\\"}


class SourceError(Exception):
    pass


def parse_id(text, where):
    if not re.fullmatch(r"0[xX][0-9A-Fa-f]+|[0-9]+", text):
        raise SourceError(f"{where}: '{text}' is not a decimal or 0x id")
    value = int(text, 0 if text[:2].lower() == "0x" else 10)
    if not 0 <= value <= 0xFFFF:
        raise SourceError(f"{where}: id {text} is outside 0 to 65535")
    return value


def unescape(text, where, extra=""):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            if i + 1 >= len(text):
                raise SourceError(f"{where}: text ends in a lone backslash")
            n = text[i + 1]
            if n in ESCAPES:
                out.append(ESCAPES[n])
            elif n in extra:
                out.append(n)
            else:
                raise SourceError(f"{where}: unknown escape \\{n}")
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_lines(path):
    try:
        with open(path, encoding="utf-8", newline="") as f:
            data = f.read()
    except UnicodeDecodeError as e:
        raise SourceError(f"{path}: not UTF-8 ({e.reason} at byte {e.start})")
    for number, line in enumerate(data.split("\n"), 1):
        yield f"{path}:{number}", line.rstrip("\r")


def parse_strings(path):
    strings = {}
    for where, line in read_lines(path):
        if not line.strip() or line.startswith("#"):
            continue
        if "\t" not in line:
            raise SourceError(f"{where}: expected an id, a tab and the text")
        key, text = line.split("\t", 1)
        sid = parse_id(key.strip(), where)
        if sid in strings:
            raise SourceError(f"{where}: string {sid} is defined twice")
        strings[sid] = unescape(text, where)
    return strings


MENU_TEXT = re.compile(r'"((?:[^"\\]|\\.)*)"')


def parse_item(body, where):
    words = body.split(None, 1)
    kind = words[0]
    rest = words[1] if len(words) > 1 else ""
    item = {"id": 0, "flags": 0, "text": "", "children": []}
    if kind == "separator":
        if rest.strip():
            raise SourceError(f"{where}: a separator takes nothing after it")
        item["flags"] = MF_SEPARATOR
        return item
    if kind not in ("popup", "item"):
        raise SourceError(f"{where}: expected popup, item or separator, not '{kind}'")
    if kind == "item":
        parts = rest.split(None, 1)
        if len(parts) < 2:
            raise SourceError(f"{where}: an item needs an id and a quoted text")
        item["id"] = parse_id(parts[0], where)
        rest = parts[1]
    else:
        item["flags"] = MF_POPUP
    m = MENU_TEXT.match(rest.strip())
    if not m:
        raise SourceError(f"{where}: expected a quoted text")
    item["text"] = unescape(m.group(1), where, extra='"')
    for flag in rest.strip()[m.end():].split():
        if flag not in FLAGS:
            raise SourceError(f"{where}: unknown flag '{flag}'")
        item["flags"] |= FLAGS[flag]
    return item


def parse_menus(path):
    menus = {}
    stack = []  # [indent of the owning line, its item list, indent of its items] down to the innermost popup
    for where, line in read_lines(path):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        body = line.lstrip(" ")
        if body.startswith("\t"):
            raise SourceError(f"{where}: indent with spaces, not tabs")
        indent = len(line) - len(body)
        body = body.strip()
        if indent == 0:
            words = body.split()
            if len(words) != 2 or words[0] != "menu":
                raise SourceError(f"{where}: expected 'menu <id>' at the left margin")
            mid = parse_id(words[1], where)
            if mid in menus:
                raise SourceError(f"{where}: menu {mid} is defined twice")
            menus[mid] = []
            stack = [[0, menus[mid], None]]
            continue
        if not stack:
            raise SourceError(f"{where}: an item before the first 'menu <id>'")
        while len(stack) > 1 and indent <= stack[-1][0]:
            stack.pop()
        level = stack[-1]
        if level[2] is None:
            level[2] = indent
        elif indent != level[2]:
            raise SourceError(f"{where}: indent {indent} does not match its siblings' {level[2]}")
        item = parse_item(body, where)
        level[1].append(item)
        if item["flags"] & MF_POPUP:
            stack.append([indent, item["children"], None])
    return menus


def parse_pictures(folder):
    pictures = {}
    if not folder or not os.path.isdir(folder):
        return pictures
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if not os.path.isfile(path) or name.startswith("."):
            continue
        stem = os.path.splitext(name)[0]
        if "_" not in stem:
            raise SourceError(f"{path}: picture files are named <type>_<id>.<ext>")
        kind, key = stem.rsplit("_", 1)
        if not re.fullmatch(r"[A-Za-z][A-Za-z0-9]*", kind):
            raise SourceError(f"{path}: the type must be letters and digits")
        rid = parse_id(key, path)
        kind = kind.upper()
        if (kind, rid) in pictures:
            raise SourceError(f"{path}: {kind} {rid} is given twice")
        with open(path, "rb") as f:
            pictures[(kind, rid)] = f.read()
    return pictures


def c_string(text):
    out = []
    for b in text.encode("utf-8"):
        if 0x20 <= b < 0x7F and chr(b) not in '"\\?':
            out.append(chr(b))
        else:
            out.append(f"\\{b:03o}")
    return '"' + "".join(out) + '"'


def emit_items(items, name, out):
    for i, item in enumerate(items):
        if item["children"]:
            emit_items(item["children"], f"{name}_{i}", out)
    rows = []
    for i, item in enumerate(items):
        children = f"{name}_{i}" if item["children"] else "nullptr"
        rows.append(f"  {{{item['id']}u, 0x{item['flags']:x}u, {c_string(item['text'])}, "
                    f"{len(item['children'])}u, {children}}},")
    out.append(f"const VlmMenuItemResource {name}[] = {{\n" + "\n".join(rows) + "\n};")


def generate(strings, menus, pictures, language):
    out = ["// Generated by make_resource_tables.py from the library's text sources.",
           '#include "plat/resources/resource_table.h"', "", "namespace {"]
    out.append("const VlmStringResource kStrings[] = {")
    for sid in sorted(strings):
        out.append(f"  {{{sid}u, {len(strings[sid].encode('utf-8'))}u, {c_string(strings[sid])}}},")
    out.append("  {0u, 0u, nullptr}};")
    menu_rows = []
    for mid in sorted(menus):
        name = f"kMenu{mid}"
        if menus[mid]:
            emit_items(menus[mid], name, out)
        menu_rows.append(f"  {{{mid}u, {len(menus[mid])}u, {name if menus[mid] else 'nullptr'}}},")
    out.append("const VlmMenuResource kMenus[] = {\n" + "\n".join(menu_rows) + "\n  {0u, 0u, nullptr}};")
    binary_rows = []
    for kind, rid in sorted(pictures):
        data = pictures[(kind, rid)]
        name = f"k{kind}{rid}"
        body = ",".join(str(b) for b in data) or "0"
        out.append(f"const unsigned char {name}[] = {{{body}}};")
        binary_rows.append(f'  {{"{kind}", {rid}u, {len(data)}u, {name}}},')
    out.append("const VlmBinaryResource kBinaries[] = {\n" + "\n".join(binary_rows)
               + "\n  {nullptr, 0u, 0u, nullptr}};")
    out.append(f"const VlmResourceTable kTable = {{VLM_RESOURCE_LAYOUT, {c_string(language)}, "
               f"{len(strings)}u, kStrings, {len(menus)}u, kMenus, {len(pictures)}u, kBinaries}};")
    out += ["}  // namespace", "",
            "VLM_RESOURCE_EXPORT const VlmResourceTable* VlmGetResources() { return &kTable; }", ""]
    return "\n".join(out)


def merge(parse, paths, kind):
    """Reads every source file of one kind; an id defined in two files is an error."""
    merged, origin = {}, {}
    for path in paths:
        for rid, value in parse(path).items():
            if rid in merged:
                raise SourceError(f"{path}: {kind} {rid} is defined twice (also in {origin[rid]})")
            merged[rid], origin[rid] = value, path
    return merged


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--language", default="")
    parser.add_argument("--strings", nargs="*", default=[])
    parser.add_argument("--menus", nargs="*", default=[])
    parser.add_argument("--pictures")
    args = parser.parse_args()
    try:
        strings = merge(parse_strings, args.strings, "string")
        menus = merge(parse_menus, args.menus, "menu")
        pictures = parse_pictures(args.pictures)
    except (SourceError, OSError) as e:
        print(f"make_resource_tables: {e}", file=sys.stderr)
        return 1
    source = generate(strings, menus, pictures, args.language)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(source)
    return 0


if __name__ == "__main__":
    sys.exit(main())
