"""A real FTP server on loopback for the tests: pyftpdlib, plain or with TLS.

Prints "PORT <n>" on standard output once it listens, then serves until it
is killed. Usage:
  ftp_server.py --root DIR --user U --password P [--cert PEM --key PEM]
                [--masquerade ADDRESS]
"""
import argparse
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


class EarlyHandshakeDTPHandler(TLS_DTPHandler):
    """Clients such as libcurl start the data connection's TLS handshake
    before they send the transfer command. The stock handler takes a data
    connection that is readable before its transfer command for a closed one
    and drops it; this one lets the handshake run and then waits."""

    def readable(self):
        if self._ssl_accepting or self._ssl_want_read:
            return True
        if not self.receive and not self._initialized:
            return False
        return super().readable()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--masquerade")
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    if args.cert:
        from OpenSSL import SSL
        handler = TLS_FTPHandler
        context = SSL.Context(SSL.TLS_SERVER_METHOD)
        context.use_certificate_chain_file(args.cert)
        context.use_privatekey_file(args.key)
        # Clients resume the control connection's TLS session on the data
        # connection; that needs a session id context.
        context.set_session_id(b"keurvink-test")
        handler.ssl_context = context
        handler.dtp_handler = EarlyHandshakeDTPHandler
        handler.tls_control_required = True
        handler.tls_data_required = True
    else:
        handler = FTPHandler
    handler.authorizer = authorizer
    handler.banner = "Keurvink test server"
    if args.masquerade:
        # A PASV reply that names an address no client can reach.
        handler.masquerade_address = args.masquerade
    server = FTPServer(("127.0.0.1", 0), handler)
    print("PORT %d" % server.address[1], flush=True)
    sys.stdout.close()
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
