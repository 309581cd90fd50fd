#!/usr/bin/python3
"""Serves the files of a folder over HTTP on loopback, for the tests.

Usage: http_server.py FOLDER
Prints "PORT <n>" once it listens on a port of its own choosing.
"""
import functools
import http.server
import sys


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    handler = functools.partial(QuietHandler, directory=sys.argv[1])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print("PORT", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
