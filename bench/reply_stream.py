#!/usr/bin/env python3
"""The reply stream of one export, recorded and read back bare (the "discard
reader" limit of bench/speed_table.sh).

  reply_stream.py record SERVER_PORT FILE
      A relay on 127.0.0.1 (it prints "listening on 127.0.0.1:PORT" once it
      listens) between one client and the test server on SERVER_PORT: the
      bytes go through unchanged both ways, and those from the server to the
      client are also written to FILE. It ends when that connection has ended
      both ways. The relay slows the export that goes through it, so that
      export is not timed; it only yields the stream.

  reply_stream.py discard FILE
      Sends FILE's bytes (held in memory first) over a loopback TCP connection
      from a child process to a reader that receives them into one 64 KiB
      buffer and throws them away: what reading the same reply stream costs
      without parsing a byte of it. Prints one line of JSON:
      {"bytes":B,"seconds":S,"cpuSeconds":C}, the reader's wall time from
      before the connection to the end of the stream and its own CPU time
      (user plus system) in that span.
"""
import os
import resource
import socket
import sys
import threading
import time


def relay(source, sink, record):
    """Copies source to sink (and to record) until source ends, then ends sink's sending side."""
    try:
        while True:
            data = source.recv(1 << 16)
            if not data:
                break
            if record is not None:
                record.write(data)
            sink.sendall(data)
    except OSError:
        pass  # a reset or a closed peer ends this direction like an end of stream
    try:
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def record(server_port, path):
    listener = socket.create_server(("127.0.0.1", 0))
    print(f"listening on 127.0.0.1:{listener.getsockname()[1]}", flush=True)
    client, _ = listener.accept()
    listener.close()
    server = socket.create_connection(("127.0.0.1", server_port))
    with open(path, "wb", buffering=1 << 20) as out:
        upstream = threading.Thread(target=relay, args=(client, server, None))
        upstream.start()
        relay(server, client, out)
        upstream.join()
    client.close()
    server.close()


def discard(path):
    with open(path, "rb") as f:
        data = f.read()
    listener = socket.create_server(("127.0.0.1", 0))
    port = listener.getsockname()[1]
    child = os.fork()
    if child == 0:
        try:
            listener.close()
            with socket.create_connection(("127.0.0.1", port)) as s:
                s.sendall(data)
        finally:
            os._exit(0)
    listener.settimeout(30)
    buffer = bytearray(1 << 16)
    total = 0
    usage0 = resource.getrusage(resource.RUSAGE_SELF)
    start = time.perf_counter()
    conn, _ = listener.accept()
    with conn:
        view = memoryview(buffer)
        while True:
            n = conn.recv_into(view)
            if n == 0:
                break
            total += n
    seconds = time.perf_counter() - start
    usage1 = resource.getrusage(resource.RUSAGE_SELF)
    listener.close()
    os.waitpid(child, 0)
    if total != len(data):
        sys.exit(f"discard reader: {total} of {len(data)} bytes arrived")
    cpu = (usage1.ru_utime - usage0.ru_utime) + (usage1.ru_stime - usage0.ru_stime)
    print('{"bytes":%d,"seconds":%.6f,"cpuSeconds":%.6f}' % (total, seconds, cpu))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "record":
        record(int(sys.argv[2]), sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "discard":
        discard(sys.argv[2])
    else:
        sys.exit("usage: reply_stream.py record SERVER_PORT FILE | reply_stream.py discard FILE")


if __name__ == "__main__":
    main()
