// qz-pdf: a qz run typeset as a PDF book.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/file_replace.h"
#include "pdf/pdf.h"
#include "companion/tool_io.h"

namespace {

// The paper the system is set to: $PAPERSIZE, else the first word of
// /etc/papersize (as libpaper reads them); empty when neither says.
std::string system_paper() {
  if (const char* p = std::getenv("PAPERSIZE"); p != nullptr && *p != '\0') return p;
  std::ifstream file("/etc/papersize");
  std::string word;
  while (file >> word) {
    if (word[0] != '#') return word;
    std::getline(file, word);
  }
  return {};
}

// $SOURCE_DATE_EPOCH when it is a plain count of seconds, else -1.
long long source_date() {
  const char* v = std::getenv("SOURCE_DATE_EPOCH");
  if (v == nullptr || *v == '\0') return -1;
  char* end = nullptr;
  long long t = std::strtoll(v, &end, 10);
  return (*end == '\0' && t >= 0) ? t : -1;
}

}  // namespace

int main(int argc, char** argv) {
  qz::PdfEnvironment env;
  env.progress = qz::is_terminal(stderr);
  env.paper = system_paper();
  env.source_date = source_date();
  // A closed pipe is a failed write, reported with status 2.
  return qz::companion_main("qz-pdf", argc, argv, qz::ClosedPipe::kStatus,
                            [&env](const std::vector<std::string>& args, qz::FileSystem& fs,
                                   qz::ByteSink& out, qz::ByteSink& err) {
                              return qz::qz_pdf(args, fs, out, err, env);
                            });
}
