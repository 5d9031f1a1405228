#!/usr/bin/python3
"""A tiny support-file upload server for tests, on 127.0.0.1 and a port of its own choice.

Usage: uploadserver.py FOLDER [--answers 9,0] [--status 200]
Each POST is kept as FOLDER/request-N.body (the raw multipart body); the reply is the next answer of the
list (the last one repeats) as the first line of a text body. It prints "PORT n" once it listens.
"""
import argparse
import http.server
import os
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--answers", default="0")
    parser.add_argument("--status", type=int, default=200)
    options = parser.parse_args()
    answers = options.answers.split(",")
    count = [0]

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            count[0] += 1
            path = os.path.join(options.folder, "request-%d.body" % count[0])
            with open(path + ".tmp", "wb") as f:
                f.write(body)
            os.rename(path + ".tmp", path)
            answer = answers[min(count[0], len(answers)) - 1]
            reply = ("%s\nanswer from the test server\n" % answer).encode()
            self.send_response(options.status)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
