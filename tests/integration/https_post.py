#!/usr/bin/env python3
"""POSTs JSON-RPC bodies to https://127.0.0.1:PORT/api/jsonrpc on one
connection, as a client of the Web API would, and prints one JSON line per
answer: its HTTP status, whether it came chunked, and its body. Once an answer
carries a login token, later requests send it as X-Auth-Token.

usage: https_post.py PORT CAFILE|- TIMEOUT BODY...
CAFILE: check the server's chain against it (not its name); -: no check.
"""
import http.client
import json
import ssl
import sys


def main():
    port, cafile, timeout = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
    if cafile == "-":
        context = ssl._create_unverified_context()
    else:
        context = ssl.create_default_context(cafile=cafile)
        context.check_hostname = False
    connection = http.client.HTTPSConnection("127.0.0.1", port, timeout=timeout, context=context)
    token = None
    for body in sys.argv[4:]:
        headers = {"Content-Type": "application/json"}
        if token:
            headers["X-Auth-Token"] = token
        try:
            connection.request("POST", "/api/jsonrpc", body=body.encode(), headers=headers)
            response = connection.getresponse()
            answer = response.read().decode()
        except (OSError, http.client.HTTPException) as error:
            print(json.dumps({"failure": type(error).__name__}))
            return
        chunked = (response.getheader("Transfer-Encoding") or "").lower() == "chunked"
        print(json.dumps({"status": response.status, "chunked": chunked, "body": answer}))
        try:
            answers = json.loads(answer)
        except ValueError:
            continue
        for item in answers if isinstance(answers, list) else [answers]:
            result = item.get("result") if isinstance(item, dict) else None
            if isinstance(result, dict) and isinstance(result.get("token"), str):
                token = result["token"]
    connection.close()


main()
