#!/usr/bin/python3
# An FTP server of the tests' own with explicit FTPS (AUTH TLS), independent of the npm one:
# Debian's pyftpdlib with pyOpenSSL, on 127.0.0.1.
#   /usr/bin/python3 ftps-server.py ROOT USER PASSWORD CERT KEY
# Serves ROOT to the one login USER/PASSWORD on a free port, with the certificate CERT and its key
# KEY; a client must secure the control and data connections before it logs in. Prints the port
# on one line once it listens, and exits when its standard input closes. Logs nothing.
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    if len(sys.argv) != 6:
        sys.stderr.write("usage: ftps-server.py ROOT USER PASSWORD CERT KEY\n")
        return 2
    root, user, password, cert, key = sys.argv[1:]
    logging.disable(logging.CRITICAL)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, os.path.abspath(root), perm="elradfmwMT")
    handler = TLS_FTPHandler
    handler.certfile = cert
    handler.keyfile = key
    handler.authorizer = authorizer
    handler.tls_control_required = True
    handler.tls_data_required = True
    handler.masquerade_address = "127.0.0.1"
    server = FTPServer(("127.0.0.1", 0), handler)
    sys.stdout.write("%d\n" % server.socket.getsockname()[1])
    sys.stdout.flush()

    def stop_at_end_of_input():
        sys.stdin.read()
        server.close_all()
        os._exit(0)

    threading.Thread(target=stop_at_end_of_input, daemon=True).start()
    server.serve_forever(handle_exit=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
