#!/usr/bin/python3
"""An X display that accepts connections and never answers them.

Listens on 127.0.0.1, port 6000 + N for the first free N from 100 on, prints
the display name (127.0.0.1:N) on one line and holds every connection open,
silent, until it is killed."""
import socket
import sys

server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
for number in range(100, 1000):
    try:
        server.bind(("127.0.0.1", 6000 + number))
        break
    except OSError:
        continue
else:
    sys.exit("no free display number")
server.listen(16)
print(f"127.0.0.1:{number}", flush=True)
held = []
while True:
    connection, _ = server.accept()
    held.append(connection)
