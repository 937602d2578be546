#!/usr/bin/env python3
"""The text JUCE's LV2 wrapper keeps its state in (the predicate PLUGIN_URI:StateString): a binary
state block in JUCE's own base64 (not RFC 4648: the byte count, a dot, then six bits at a time
from the lowest bit up over ".A-Za-z0-9+").

    state-string.py encode XML_TEXT    the string for copyXmlToBinary's block of that XML
    state-string.py decode STRING      the XML text of such a string"""
import struct, sys

TABLE = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
MAGIC = 0x21324356  # copyXmlToBinary's


def juce_base64(data: bytes) -> str:
    bits = int.from_bytes(data, "little")
    chars = (len(data) * 8 + 5) // 6
    return f"{len(data)}." + "".join(TABLE[(bits >> (6 * i)) & 63] for i in range(chars))


def from_juce_base64(text: str) -> bytes:
    count, _, body = text.partition(".")
    bits = 0
    for i, c in enumerate(body):
        bits |= TABLE.index(c) << (6 * i)
    return (bits & ((1 << (8 * int(count))) - 1)).to_bytes(int(count), "little")


def xml_block(xml: str) -> bytes:
    text = xml.encode("utf-8")
    return struct.pack("<II", MAGIC, len(text)) + text + b"\0"


def block_xml(block: bytes) -> str:
    magic, length = struct.unpack_from("<II", block)
    if magic != MAGIC:
        raise SystemExit("not an XML state block")
    return block[8:8 + length].split(b"\0")[0].decode("utf-8")


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("encode", "decode"):
        raise SystemExit(__doc__)
    if sys.argv[1] == "encode":
        print(juce_base64(xml_block(sys.argv[2])))
    else:
        print(block_xml(from_juce_base64(sys.argv[2])))
