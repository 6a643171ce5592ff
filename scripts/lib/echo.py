#!/usr/bin/env python3
"""A TCP echo listener for the journey's hosts: each line comes back as
"echo <listening address> from <peer address> <line>".

    echo.py ADDRESS PORT
"""
import socketserver
import sys


class Echo(socketserver.StreamRequestHandler):
    def handle(self):
        prefix = b"echo " + sys.argv[1].encode() + b" from " + self.client_address[0].encode() + b" "
        for line in self.rfile:
            self.wfile.write(prefix + line)


socketserver.ThreadingTCPServer.allow_reuse_address = True
server = socketserver.ThreadingTCPServer((sys.argv[1], int(sys.argv[2])), Echo)
print("listening", flush=True)
server.serve_forever()
