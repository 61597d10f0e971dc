"""Checks the 11.2 profile's connect/accept exchange with Wireshark's TNS dissector.

Usage: python3 tns_dissector_check.py <oracle-test-server>

Starts the test server as an 11.2 release, sends it a connect packet the way
the vendor's thin drivers do (version 319, lowest 300), records both packets
in a pcap file (TCP over IPv4 on loopback, with the handshake) and has
`tshark -d tcp.port==PORT,tns` dissect them. Fails when the dissector reports
a warning or an error, or does not see a connect and an accept of version 314.
"""

import pathlib
import re
import socket
import struct
import subprocess
import sys
import tempfile

SERVER = sys.argv[1]
SCENARIO = pathlib.Path(__file__).resolve().parent / "scenarios" / "basic.json"


def connect_packet(port):
    data = (f"(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=127.0.0.1)(PORT={port}))"
            "(CONNECT_DATA=(SERVICE_NAME=cross)(CID=(PROGRAM=check)(HOST=h)(USER=u))))").encode()
    offset = 74
    header = struct.pack(">HHBBH", offset + len(data), 0, 1, 0, 0)
    body = struct.pack(">HHHHHHHHHHI", 319, 300, 0x0001, 8192, 0xFFFF, 0x4F98, 0, 0x0100, len(data), offset, 0)
    body += bytes([0x04, 0x04])                    # connect flags 0 and 1: no network services
    body += bytes(16)                              # trace items
    body += struct.pack(">HHHHII", 0, 0, 0, 0, 8192, 0xFFFF)  # timeouts, large SDU and TDU
    body += struct.pack(">II", 0, 0)               # compression, flags 2
    packet = header + body
    assert len(packet) == offset, len(packet)
    return packet + data


def read_packet(sock):
    head = b""
    while len(head) < 8:
        head += sock.recv(8 - len(head))
    length = struct.unpack(">H", head[:2])[0]
    rest = b""
    while len(head) + len(rest) < length:
        rest += sock.recv(length - len(head) - len(rest))
    return head + rest


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack(f">{len(data) // 2}H", data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def frame(src_port, dst_port, seq, ack, flags, payload):
    tcp = struct.pack(">HHIIBBHHH", src_port, dst_port, seq, ack, 5 << 4, flags, 65535, 0, 0) + payload
    ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(tcp), 0, 0x4000, 64, 6, 0,
                     socket.inet_aton("127.0.0.1"), socket.inet_aton("127.0.0.1"))
    ip = ip[:10] + struct.pack(">H", checksum(ip)) + ip[12:]
    pseudo = struct.pack(">4s4sBBH", socket.inet_aton("127.0.0.1"), socket.inet_aton("127.0.0.1"), 0, 6, len(tcp))
    tcp = tcp[:16] + struct.pack(">H", checksum(pseudo + tcp)) + tcp[18:]
    ethernet = bytes(12) + b"\x08\x00"
    return ethernet + ip + tcp


def write_pcap(path, frames):
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for i, data in enumerate(frames):
            f.write(struct.pack("<IIII", 1700000000, i, len(data), len(data)))
            f.write(data)


def main():
    server = subprocess.Popen([SERVER, "--port", "0", "--scenario", str(SCENARIO), "--db-version", "11.2.0.4.0"],
                              stdout=subprocess.PIPE, text=True)
    try:
        port = int(re.match(r"listening on 127\.0\.0\.1:(\d+)", server.stdout.readline()).group(1))
        request = connect_packet(port)
        with socket.create_connection(("127.0.0.1", port)) as sock:
            sock.sendall(request)
            reply = read_packet(sock)
    finally:
        server.terminate()
        server.wait(10)
    assert reply[4] == 2, f"expected an accept packet, got type {reply[4]}"
    assert struct.unpack(">H", reply[8:10])[0] == 314, "expected version 314"

    client_port = 40000
    c_seq, s_seq = 1000, 5000
    frames = [
        frame(client_port, port, c_seq, 0, 0x02, b""),
        frame(port, client_port, s_seq, c_seq + 1, 0x12, b""),
        frame(client_port, port, c_seq + 1, s_seq + 1, 0x10, b""),
        frame(client_port, port, c_seq + 1, s_seq + 1, 0x18, request),
        frame(port, client_port, s_seq + 1, c_seq + 1 + len(request), 0x18, reply),
    ]
    with tempfile.TemporaryDirectory() as tmp:
        pcap = pathlib.Path(tmp) / "accept.pcap"
        write_pcap(pcap, frames)
        decode = ["-d", f"tcp.port=={port},tns"]
        detail = subprocess.run(["tshark", "-r", str(pcap), *decode, "-V"], capture_output=True, text=True, check=True)
        expert = subprocess.run(["tshark", "-r", str(pcap), *decode, "-q", "-z", "expert,warn"],
                                capture_output=True, text=True, check=True)
    text = detail.stdout
    assert "Transparent Network Substrate Protocol" in text, text
    assert re.search(r"Packet Type: Connect \(1\)", text), text
    assert re.search(r"Packet Type: Accept \(2\)", text), text
    assert re.search(r"Version: 314", text), text
    problems = [line for line in expert.stdout.splitlines() if re.search(r"\b(Warning|Error)\b", line)]
    assert not problems and "Malformed" not in text, "\n".join(problems) + text
    if "-v" in sys.argv:
        print(text)
    print("the 11.2 accept packet dissects without warnings: 1 passed, 0 failed")


if __name__ == "__main__":
    main()
