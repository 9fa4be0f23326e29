"""What the stand-in web services share: their command line and their
threaded server on 127.0.0.1, plain or with TLS. Run by /usr/bin/python3.
"""

import argparse
import ssl
from http.server import ThreadingHTTPServer


def argument_parser():
    """The options every stand-in takes: a port (0 picks a free one) and a
    certificate and key for HTTPS."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert", help="PEM certificate chain; serves HTTPS")
    parser.add_argument("--key", help="PEM private key")
    return parser


def serve(handler, args):
    """Serves handler until interrupted, after printing "listening on PORT"."""
    server = ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("listening on %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
