#!/usr/bin/env python3
"""Turns a test-server trace (oracle-test-server --trace DIR) into fuzz seeds.

    seeds_from_trace.py TRACE MODE FIRST LAST OUT [PREFIX]

Takes the data packets the server sent, numbered from 0 after the listener's
answer, from FIRST to LAST inclusive (negative counts from the end), and
writes OUT: PREFIX (hex, optional), each payload with a 2-byte big-endian
length (the form fuzz/fuzz_packets.h reads), then the MODE byte, which the
targets take from the end of their input.
"""
import re
import sys


def sent_packets(path):
    packets, current = [], None
    for line in open(path, encoding="latin-1"):
        title = re.match(r"(send|recv) (\d+) bytes", line)
        if title:
            current = bytearray() if title.group(1) == "send" else None
            if current is not None:
                packets.append(current)
            continue
        if current is not None and re.match(r"[0-9A-F]{8}  ", line):
            current.extend(bytes.fromhex(line[10:58].replace(" ", "")))
    return packets


def main():
    trace, mode, first, last, out = sys.argv[1:6]
    prefix = bytes.fromhex(sys.argv[6]) if len(sys.argv) > 6 else b""
    data = [p for p in sent_packets(trace) if len(p) > 10 and p[4] == 6]
    chosen = data[int(first):(int(last) + 1) or None]
    seed = prefix
    for packet in chosen:
        payload = bytes(packet[10:])
        seed += len(payload).to_bytes(2, "big") + payload
    open(out, "wb").write(seed + bytes([int(mode, 0)]))


main()
