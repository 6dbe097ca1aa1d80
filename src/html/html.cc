/*
 * Turns a command line into a run of qz and the run into a web site. parse_command() fills a
 * Command and returns -1 to go on, may_write_site() judges the target, and after both the
 * OutputFolder is opened. During the run one ListingFeed takes the listing's bytes and the
 * occurrences, and it shares a LineMap with the SiteWriter. The pages made after the run draw on
 * that map and on the symbols and pool the Run still holds. The commit comes last, so an earlier
 * return never puts a site in place.
 */
#include "html/html.h"

#include <memory>
#include <string_view>

#include "base/options.h"
#include "base/out_stream.h"
#include "run/line_map.h"
#include "run/run.h"
#include "html/html_folder.h"
#include "html/html_pages.h"
#include "html/html_site.h"
#include "html/html_sources.h"
#include "html/html_feed.h"
#include "base/file_replace.h"
#include "companion/args.h"
#include "companion/progress_line.h"
#include "companion/tool_io.h"

namespace qz {

namespace {

constexpr std::string_view kProgram = "qz-html";

// Ends in a blank line, as kOutro begins with one, to set off the option list between them.
constexpr std::string_view kIntro =
    "Usage: qz-html [SWITCH]... -d FOLDER [--] FILE...\n"
    "Runs qz over the FILEs, and a Names file given with -f, with the same\n"
    "switches, and writes its listing and cross-reference as a static web site\n"
    "into FOLDER, to be opened from the disk (FOLDER/index.html) with no server.\n"
    "\n";

// The statuses told here are the ones qz_html() returns, so a change to its returns has to be made
// here too.
constexpr std::string_view kOutro =
    "\n"
    "Exit status: 0; 1 when the run of qz ended with an error (no site is\n"
    "written); 2 when a named file could not be opened (the site has the rest),\n"
    "on a bad command line, or when the site could not be written.\n";

// The layout a site gets unless a switch of qz's says otherwise.
constexpr std::string_view kScreenLayout[] = {"-t8", "-w132"};

// Filled by the option handlers and by parse_command(). qz_args starts with a program name because
// it is handed on as a whole argv.
struct Command {
  std::vector<std::string> qz_args{"qz"};
  std::string folder;
  bool replace = false;
  bool force = false;
  ReadArgs read;  // the operands and qz's switches; the help or version line asked for
  Reading reading = Reading::kC;  // --reading: how the run reads comments
};

// The options of qz-html, each filling cmd.
CommandLine html_line(Command& cmd) {
  // The handlers capture cmd by reference, so the CommandLine must not outlive it. The rows with
  // neither a letter nor a long name carry help text and no handler. The switches they describe
  // are given as letters at the end: "irtwfpl" for those passed to qz, "oqs" for those ignored. A
  // switch added to one place needs the other.
  return {kProgram, kIntro,
          {{'d', "", true, "-d FOLDER", "the site's folder; it must not exist, unless --replace",
            [&cmd](const std::string& value) {
              cmd.folder = value;
              return refuse_empty(value, "empty folder name");
            }},
           {'\0', "replace", false, "    --replace",
            "replace FOLDER when it exists (the new site is written\nbeside it first, so it is never half overwritten)",
            [&cmd](const std::string&) {
              cmd.replace = true;
              return std::string();
            }},
           {'\0', "force", false, "    --force",
            "with --replace, replace FOLDER even when it is not a site\nqz-html made (a link or a file is never replaced)",
            [&cmd](const std::string&) {
              cmd.force = true;
              return std::string();
            }},
           reading_option(cmd.reading),
           {'\0', "", false, "-i -is -il -p -t -w -r -l -f",
            "as for qz: they decide what is listed and recorded;\nthe site is laid out for a screen (-t8 -w132) unless\n-t or -w says otherwise",
            {}},
           {'\0', "", false, "-o -q -s", "accepted and ignored: nothing but the site is written", {}}},
          {"irtwfpl", "oqs", "", ""},
          kOutro};
}

// Returns -1 when the run should go on, else the final status. When an answer (help or version)
// was asked for, it returns before the folder and source checks, so "--help" alone needs no -d.
int parse_command(const std::vector<std::string>& args, Command& cmd, ByteSink& err) {
  CommandLine line = html_line(cmd);
  ReadArgs& read = cmd.read;
  if (int status = read_args(args, line, read, err); status >= 0 || !read.answer.empty()) return status;
  const std::vector<std::string>& switches = read.qz_switches;
  const std::vector<std::string>& operands = read.operands;
  if (cmd.folder.empty()) return usage_failure(err, kProgram, "no folder for the site (give -d FOLDER)");
  // A screen's layout unless the user's switches (which come after, and
  // so win) say otherwise: tabs of 8 columns, lines of 132.
  for (std::string_view a : kScreenLayout) cmd.qz_args.emplace_back(a);
  // With -w80 given, qz_args becomes qz, -t8, -w132, -w80 and then the operands.
  cmd.qz_args.insert(cmd.qz_args.end(), switches.begin(), switches.end());
  for (const std::string& name : operands) cmd.qz_args.push_back(qz_operand(name));
  Settings s;
  // Declared before console, which does not own its sink and must not outlive it.
  NullSink quiet;
  OutStream console(&quiet);
  // A trial parse into throwaway settings, its messages discarded: just use_names_file is read
  // from it. The run gets the same qz_args again and fills its own settings.
  parse_options(cmd.qz_args, s, console);
  if (operands.empty() && !s.use_names_file) {
    return usage_failure(err, kProgram, "no source file (name one, or a Names file with -f)");
  }
  return -1;
}

// Whether the site may be made at cmd.folder: nothing there, or a site
// qz-html made with --replace, or any folder with --replace --force. A link
// is refused rather than followed, so what it names is never deleted.
bool may_write_site(const Command& cmd, ByteSink& err) {
  // Messages show the name as typed, escaped, while the check uses the host path: for out\site the
  // folder looked at is out/site and the message says out\\site.
  const std::string shown = shown_path(cmd.folder);
  switch (look_at_site(host_path(cmd.folder))) {
    case SiteTarget::kNone:
      return true;
    case SiteTarget::kLink:
      tell(err, kProgram, shown + ": is a symbolic link (name the folder itself)");
      return false;
    case SiteTarget::kNotFolder:
      tell(err, kProgram, shown + ": exists and is not a folder");
      return false;
    case SiteTarget::kFolder:
      // Force alone is not enough: without replace this falls to the message that asks for
      // --replace.
      if (cmd.replace && cmd.force) return true;
      tell(err, kProgram, shown + (cmd.replace ? ": is not a site qz-html made (give --force to replace it)"
                                               : ": exists (give --replace to replace it)"));
      return false;
    case SiteTarget::kSite:
      if (cmd.replace) return true;
      tell(err, kProgram, shown + ": exists (give --replace to replace it)");
      return false;
  }
  // A value outside the cases above is refused, so no path out of the switch permits a replacement
  // by accident.
  return false;
}

}  // namespace

int qz_html(const std::vector<std::string>& args, FileSystem& fs, ByteSink& out, ByteSink& err) {
  Command cmd;
  int status = parse_command(args, cmd, err);
  if (status >= 0) return status;
  // Reached with a negative status and an answer to print. With kStatus a closed pipe counts as a
  // failed write and gives 2.
  if (!cmd.read.answer.empty()) return write_whole(out, cmd.read.answer, ClosedPipe::kStatus);
  if (!may_write_site(cmd, err)) return 2;
  // The same host path that may_write_site() checked, so the folder judged and the folder written
  // are one.
  OutputFolder folder(host_path(cmd.folder));
  std::string error;
  if (!folder.open(error)) {
    tell(err, kProgram, "cannot make a folder beside " + shown_path(cmd.folder) + ": " + error);
    return 2;
  }

  // The run's messages go through the progress line, which clears itself
  // before each.
  ProgressLine progress(err, kProgram, is_terminal(stderr));
  auto run = std::make_unique<Run>(fs, progress);
  // Set directly because --reading is an option of this program and is not among the switches in
  // qz_args.
  run->settings.reading = cmd.reading;
  LineMap map;
  SiteWriter site(folder, map);
  site.set_progress(&progress);
  ListingFeed feed(site, map);
  run->line_map = &map;
  run->output_sink = &feed;
  run->occurrences = &feed;
  int qz_status = run_qz(*run, cmd.qz_args, progress);
  // Status 2 means a named file could not be opened; the site is still made from the rest, and the
  // 2 is returned at the end.
  if (qz_status != 0 && qz_status != 2) {
    progress.clear();
    tell(err, kProgram, "the run of qz failed, so no site was written");
    return 1;
  }
  // The feed is ended before the map is read and further pages are written here, since it has been
  // working on the same map and site.
  feed.end();
  progress.show("reading the " + std::to_string(map.names().size()) + " files again for their kinds");
  RunSources sources;
  // A second reading of the files the map names, through the same file system as the run and with
  // the run's pool.
  sources.read_all(fs, map.names(), run->pool);
  SitePages pages(site, sources, &progress);
  if (run->settings.listing_only) {
    pages.write_no_xref();
  } else {
    pages.write_xref(run->symbols, run->pool);
  }
  progress.show("writing the front page");
  pages.write_front(run->symbols);
  progress.clear();
  if (!site.write_assets()) {
    tell(err, kProgram, site.error());
    return 2;
  }
  // Until this succeeds, the old site stands. Replacing needs cmd.replace here as well as in the
  // earlier check.
  if (!folder.commit(cmd.replace, error, &run->pool)) {
    tell(err, kProgram, "cannot put the site in place as " + shown_path(cmd.folder) + ": " + error);
    return 2;
  }
  return qz_status;
}

}  // namespace qz
