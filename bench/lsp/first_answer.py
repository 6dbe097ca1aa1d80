#!/usr/bin/env python3
"""qz-lsp where there is no index: from its start to its first answer
(definition of kthread_park, in kernel/kthread.c), the index made on the way.

    first_answer.py TREE QZ_LSP      (TREE's .qz-index is removed first)"""
import json
import shutil
import subprocess
import sys
import time

tree=sys.argv[1]; lsp=sys.argv[2]
shutil.rmtree(tree+"/.qz-index", ignore_errors=True)
t0=time.perf_counter()
p=subprocess.Popen([lsp],stdin=subprocess.PIPE,stdout=subprocess.PIPE)
def send(m):
    b=json.dumps(m).encode(); p.stdin.write(b"Content-Length: %d\r\n\r\n"%len(b)+b); p.stdin.flush()
def read():
    n=None
    while True:
        l=p.stdout.readline().strip()
        if not l: break
        n=int(l.split(b":")[1])
    return json.loads(p.stdout.read(n))
send({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"rootUri":"file://"+tree,"capabilities":{"general":{"positionEncodings":["utf-8"]}}}})
while read().get("id")!=1: pass
send({"jsonrpc":"2.0","method":"initialized","params":{}})
send({"jsonrpc":"2.0","id":2,"method":"textDocument/definition","params":{"textDocument":{"uri":"file://"+tree+"/kernel/kthread.c"},"position":{"line":653,"character":5}}})
while True:
    m=read()
    if m.get("id")==2: break
t=time.perf_counter()-t0
print("first answer %.2f s after start: %s" % (t, json.dumps(m["result"])[:120]))
send({"jsonrpc":"2.0","id":3,"method":"shutdown"}); send({"jsonrpc":"2.0","method":"exit"}); p.wait()
