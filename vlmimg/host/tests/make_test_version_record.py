#!/usr/bin/env python3
"""Writes a version record with a product version given as free text ("2, 5, 0, 118"), the way
outside modules write theirs, for the version reader's fixtures. The block layout comes from the
build's own generator; only the strings differ."""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "platform", "module"))
import make_version_record as mvr  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--product-version", required=True)
    parser.add_argument("--product-name", default="Fixture")
    args = parser.parse_args()
    strings = [("CompanyName", "Fixture Makers"), ("FileDescription", "version fixture"),
               ("FileVersion", "1.2.3.4"), ("LegalCopyright", "(C) Fixture Makers"),
               ("ProductName", args.product_name), ("ProductVersion", args.product_version)]
    table = mvr.node("040904B0", text=True, children=[mvr.string_entry(k, v) for k, v in strings])
    translation = mvr.node("Translation", bytes([0x09, 0x04, 0xB0, 0x04]), 4)
    block = mvr.node("VS_VERSION_INFO", mvr.fixed_info(1, 2, 3, 4, 2, False), 52,
                     children=[mvr.node("StringFileInfo", text=True, children=[table]),
                               mvr.node("VarFileInfo", text=True, children=[translation])])
    rows = [", ".join(f"0x{b:02x}" for b in block[i:i + 16]) for i in range(0, len(block), 16)]
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("__attribute__((section(\".vlmver\"), used, aligned(4)))\n"
                f"static const unsigned char fixtureVersionRecord[{len(block)}] = {{\n  "
                + ",\n  ".join(rows) + "\n};\n")


if __name__ == "__main__":
    main()
