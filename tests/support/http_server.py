"""A real HTTP server on loopback for the tests: Python's http.server, plain
or with TLS, also answering as a proxy does (a request for an absolute
address is served from the same files).

Prints "PORT <n>" on standard output once it listens, then serves until it
is killed. Usage:
  http_server.py --root DIR [--cert PEM --key PEM]

  /files/NAME            the file NAME of DIR, with its length
  /unsized/NAME          the same without a length: the end of the
                         connection ends the body
  /redirect?to=ADDRESS   302 to ADDRESS
  /loop                  302 to itself
  anything else          404
"""
import argparse
import os
import ssl
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    root = "."

    def do_GET(self):
        address = urllib.parse.urlsplit(self.path)
        path = address.path
        if path.startswith("/redirect") or path == "/loop":
            target = urllib.parse.parse_qs(address.query).get("to", ["/loop"])[0]
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        for prefix, sized in (("/files/", True), ("/unsized/", False)):
            if path.startswith(prefix):
                name = os.path.basename(path[len(prefix):])
                file = os.path.join(self.root, name)
                if name and os.path.isfile(file):
                    with open(file, "rb") as content:
                        body = content.read()
                    self.send_response(200)
                    self.send_header("Content-Type", "application/pkix-crl")
                    if sized:
                        self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    return
        body = b"niet gevonden"
        self.send_response(404)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    Handler.root = args.root
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
