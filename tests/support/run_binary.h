// Running the built qz binary in a folder, for the end-to-end tests.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qz_test {

/// The whole contents of a file; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/// How a run of the binary ended and what it wrote.
struct Outcome {
  int status = -1;  ///< exit status, or 128 + the signal that ended it
  std::string out;  ///< standard output, unless it went to a file of the caller's
  std::string err;  ///< standard error
};

/// Runs qz with args in dir, standard input empty. Standard output goes to
/// stdout_path when one is given; address_space, when not 0, limits the bytes
/// qz may map (with data_only, its private writable memory: RLIMIT_DATA);
/// after `seconds` the run is ended, so a hang fails one test.
inline Outcome run_binary(const std::filesystem::path& dir, const std::vector<std::string>& args,
                          const std::filesystem::path& stdout_path = {}, rlim_t address_space = 0,
                          unsigned seconds = 120, bool data_only = false) {
  std::filesystem::path out_path = stdout_path.empty() ? dir / ".stdout" : stdout_path;
  std::filesystem::path err_path = dir / ".stderr";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int n = open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || n < 0) _exit(126);
    dup2(n, 0);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> argv;
    std::string prog = QZ_BINARY;
    argv.push_back(prog.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    alarm(seconds);
    if (address_space != 0) {
      struct rlimit limit = {address_space, address_space};
      if (setrlimit(data_only ? RLIMIT_DATA : RLIMIT_AS, &limit) != 0) _exit(126);
    }
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  Outcome r;
  int ws = 0;
  waitpid(pid, &ws, 0);
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  r.out = stdout_path.empty() ? read_file(out_path) : "";
  r.err = read_file(err_path);
  if (stdout_path.empty()) std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return r;
}

}  // namespace qz_test
