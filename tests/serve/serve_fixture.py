"""A small tree with its index and a qz-serve over it on 127.0.0.1, for the
server's tests. Everything lives in one scratch folder and the server is
stopped when the block ends."""
import os
import re
import shutil
import signal
import subprocess
import time
import urllib.request

FILES = {
    "a.c": "#include \"sub/b.h\"\nint counter;\n"
           "static int bump(int by) { counter += by; return counter; }\n"
           "int main(void) { return bump(LIMIT); }\n",
    "sub/b.h": "#define LIMIT 10\nextern int counter;\n",
    "e\"<img src=x onerror=alert(9)>.c":
        "int evil; /* </pre><script>document.title='owned'</script> */\n"
        "char *s = \"<img src=x onerror=document.title='owned2'>\";\n",
}


class Served:
    """The tree in work/tree, its index, and qz-serve on a free port."""

    def __init__(self, bindir, work, extra_args=()):
        self.bindir, self.work = os.path.abspath(bindir), os.path.abspath(work)
        self.tree = os.path.join(work, "tree")
        self.extra_args = list(extra_args)
        self.proc = None

    def __enter__(self):
        shutil.rmtree(self.work, ignore_errors=True)
        for name, text in FILES.items():
            path = os.path.join(self.tree, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        self.index(*FILES.keys())
        # Its messages go to a file, never a pipe that nobody reads and that
        # would stop it once full.
        self.err_file = open(os.path.join(self.work, "serve.err"), "w+")
        self.proc = subprocess.Popen([os.path.join(self.bindir, "qz-serve"), "--port=0"] + self.extra_args,
                                     cwd=self.tree, stdout=subprocess.PIPE, stderr=self.err_file, text=True)
        line = self.proc.stdout.readline()
        m = re.search(r"http://127\.0\.0\.1:(\d+)/$", line.strip())
        if not m:
            self.proc.kill()
            self.err_file.seek(0)
            raise RuntimeError("qz-serve did not tell its address: %r %s" % (line, self.err_file.read()))
        self.port = int(m.group(1))
        self.base = "http://127.0.0.1:%d" % self.port
        return self

    def index(self, *args):
        subprocess.run([os.path.join(self.bindir, "qz-index")] + list(args), cwd=self.tree, check=True)

    def get(self, path):
        """(status, headers, body) of a GET."""
        try:
            with urllib.request.urlopen(self.base + path, timeout=10) as r:
                return r.status, r.headers, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read()

    def alive(self):
        return self.proc.poll() is None and self.get("/")[0] == 200

    def __exit__(self, *exc):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.status = self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                self.status = None
            self.err_file.seek(0)
            self.stderr = self.err_file.read()
            self.err_file.close()
        shutil.rmtree(self.work, ignore_errors=True)
        return False
