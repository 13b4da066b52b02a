// rtpack: builds bundles, the manifest bundle, the enciphered script bundles,
// alternate-skin copies and the version list from a folder and a bundle map.
#include "apps/rtpack/Pack.h"
#include "apps/rtpack/Tree.h"
#include "engine/core/Config.h"
#include "engine/core/Log.h"

#include <CLI/CLI.hpp>

#include <cstring>
#include <iostream>

namespace {

// The description of the map format has to be changed together with ParseBundleMap, and the list
// of outputs together with Pack, since nothing ties this text to them. In a raw string the line
// breaks and blanks count as written, and a closing parenthesis followed directly by a double
// quote would end the text early.
const char* kMapHelp = R"(
Bundle map (one rule per line; '#' starts a comment; fields split by blanks):
  <bundle> = <pattern> [type=text|texture|sprite|atlas|template|font] [ext=.bytes]
      Puts the source files matching <pattern> (relative to --source, '/'
      separated; '*' and '?' within one folder, '**' any number of folders)
      into <bundle>, sorted by path. Rules add up in map order; the first
      file of a bundle is its main asset. The asset path is the file's path
      below --source, with its extension replaced by ext= when given.
      Without type=, .png/.jpg/.jpeg is a texture (an atlas when
      "<image>.sprites" lies next to it), .prefab/.tmpl is a template (an
      object tree in the text form of docs/building-bundles.md) and anything
      else is text.
  <bundle> depends <bundle> [<bundle>...]
      Direct dependencies. The manifest lists every bundle's dependencies,
      direct or not, dependencies first; a cycle is refused.
  <bundle> flags [scene] [local] [compress] [level=N]
      scene: a scene bundle; local: needed before the game starts; level=N:
      play-while-downloading level; compress: zstd payloads.
Bundle names are lowercased; they must not hold blanks or commas.

Sprite lists ("<image>.sprites"): one sprite a line,
  <name> <x> <y> <width> <height> [<pivotX> <pivotY>]
in pixels from the image's lower-left corner.

Output (all files directly in --out):
  <md5 of the lowercased bundle name>.bytes   every bundle, 8 leading bytes first
  71ae0a284749df01572fc42bdf11869e.bytes      the manifest bundle "streamingassets"
  script/config.bytes, script/lua.bytes       enciphered with the setting
                                              assets.bundle_key (the build's key
                                              by default; --set to change it)
  <md5 of skin + bundle name>.bytes           with --skin: scrambled skin copies
                                              (script bundles: the same enciphered
                                              bytes, not scrambled)
  2af72f100c356273d46284f6fd1dfc08.bytes      the version list "Version":
                                              "<res-version>,True", then
                                              "Name,MD5,Size,Local,Level" lines
  <md5 of skin + "Version">.bytes             with --skin: the same list, files
                                              with a skin copy marked ",1"
Errors name the map line or the source file (status 1; a bad command line
is status 2). Everything is checked and built before the output folder
changes, and two outputs that would share a file name are refused, naming
both: a failed run leaves the previous output as it was. With --skin the two
script bundles are also written, unscrambled, under the skin's names, where
the client looks for them.
)";

// Parses a subcommand's options: -1 to go on, else the exit status.
int Parse(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    // Success is itself a kind of ParseError, so it must be caught first. A request for --help
    // arrives here: exit prints the help and returns 0. That is why callers test the result for >=
    // 0, not > 0; otherwise the run would go on after the help text.
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Missing required options, numbers that do not convert and failed checks such as
    // ExistingDirectory arrive here as well, so they give 2 and not the 1 of a run that failed.
    std::cerr << "rtpack: " << e.what() << "\nrtpack: run with --help for the options\n";
    return 2;
  }
  return -1;
}

// Picks the unit by size: 1572864 bytes give "1.5 MiB", 512 give "0.5 KiB" and 0 gives "0.0 KiB".
// The switch comes at exactly 1048576 bytes. Even the largest 64-bit count needs about 20
// characters, well within the buffer.
std::string SizeText(std::uint64_t bytes) {
  char buf[64];
  if (bytes >= 1024 * 1024) {
    std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  } else {
    std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
  }
  return buf;
}

int RunPublish(int argc, char** argv) {
  CLI::App app{
      "Copies a package into a served resource tree: the version list as <list>_<version>, every "
      "listed file as <name>_<md5>. Publish the old build, then the new one, into the same tree to "
      "serve both versions.",
      "rtpack publish"};
  rtpack::PublishOptions o;
  bool quiet = false;
  app.add_option("package", o.package, "rtpack's output folder")->required()->check(CLI::ExistingDirectory);
  app.add_option("tree", o.tree, "the served tree (created when missing)")->required();
  app.add_option("--skin", o.skin, "also publish the skin version list of this key");
  app.add_flag("-q,--quiet", quiet, "print nothing on success");
  if (int status = Parse(app, argc, argv); status >= 0) return status;
  // Publish has done all its copying before the first line is printed, so an error in it leaves no
  // partial report on standard output. With --skin there is a second line for the skin list. A
  // file named by both lists counts as new at most under the first, because it is in the tree by
  // the time the second is handled.
  for (const auto& p : rtpack::Publish(o)) {
    if (!quiet) {
      std::cout << p.list << ": " << p.files << " files, " << p.copied << " new (" << p.bytes << " bytes)\n";
    }
  }
  return 0;
}

int RunDiff(int argc, char** argv) {
  CLI::App app{
      "What an update from OLD to NEW moves: '+ name size' for each file to download (new or "
      "changed digest), '- name' for each file that goes, then the totals. OLD and NEW are version "
      "lists, package folders or served trees.",
      "rtpack diff"};
  std::string from, to;
  app.add_option("old", from, "the installed version list")->required();
  app.add_option("new", to, "the server's version list")->required();
  if (int status = Parse(app, argc, argv); status >= 0) return status;
  // Either side may be a list, a package folder or a served tree, as FindVersionList accepts all
  // three. The order matters: swapping the arguments would turn downloads into removals. Only the
  // lists are compared; the files they name are not opened, so an installed copy that is damaged
  // does not show up here.
  const auto d = rtpack::Diff(rtpack::ReadVersionList(rtpack::FindVersionList(from)),
                              rtpack::ReadVersionList(rtpack::FindVersionList(to)));
  for (const auto& e : d.download) std::cout << "+ " << e.name << " " << e.size << "\n";
  for (const auto& n : d.removed) std::cout << "- " << n << "\n";
  // Printed even when the lists agree, with zeros for downloads and removals. A changed file
  // counts as a download and appears neither under removed nor under stay.
  std::cout << "rtpack: " << d.download.size() << " files to download, " << d.bytes << " bytes (" << SizeText(d.bytes)
            << "); " << d.removed.size() << " removed; " << d.stay << " stay\n";
  return 0;
}

int RunVerify(int argc, char** argv) {
  CLI::App app{
      "Checks every file a version list names against the files of DIR (size and md5). Prints each "
      "file that fails and exits with status 1; status 0 when all match.",
      "rtpack verify"};
  std::string dir, list;
  bool served = false;
  app.add_option("dir", dir, "the folder to check (an installed data folder, a package)")
      ->required()
      ->check(CLI::ExistingDirectory);
  app.add_option("list", list, "the version list (a file, or a folder holding one)")->required();
  app.add_flag("--served", served, "DIR is a served tree: files are named <name>_<md5>");
  if (int status = Parse(app, argc, argv); status >= 0) return status;
  // The list need not come from the folder being checked, so an installed folder can be held
  // against the list of a newer package. Given a served tree without a plain list, this takes the
  // one with the highest version.
  const auto versionList = rtpack::ReadVersionList(rtpack::FindVersionList(list));
  // The served flag has to match the layout of dir: without it, files stored as "<name>_<md5>"
  // would be looked up by their bare names and reported missing.
  const auto bad = rtpack::Verify(dir, versionList, served);
  for (const auto& line : bad) std::cout << line << "\n";
  // Failing files give status 1, the same as an exception caught in Subcommand; the difference
  // shows in the output, as these lines go to standard output and an exception's message to
  // standard error. A list without files passes with "all 0 files match".
  if (!bad.empty()) {
    std::cout << "rtpack: " << bad.size() << " of " << versionList.files.size() << " files fail\n";
    return 1;
  }
  std::cout << "rtpack: all " << versionList.files.size() << " files match\n";
  return 0;
}

// Runs a subcommand; errors in it are one line and status 1.
int Subcommand(int (*run)(int, char**), int argc, char** argv) {
  engine::Log::SetEcho(false);
  try {
    // A bad command line does not come through the handler below: Parse has already turned it into
    // status 2, which is passed on from here unchanged.
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "rtpack: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Shifting by one makes the subcommand's name the new argv[0], which the parser skips as the
  // program name. Only the first argument is looked at, so in "rtpack -q publish" the word goes to
  // the build parser below, which ends with status 2.
  if (argc > 1 && !std::strcmp(argv[1], "publish")) return Subcommand(RunPublish, argc - 1, argv + 1);
  if (argc > 1 && !std::strcmp(argv[1], "diff")) return Subcommand(RunDiff, argc - 1, argv + 1);
  if (argc > 1 && !std::strcmp(argv[1], "verify")) return Subcommand(RunVerify, argc - 1, argv + 1);
  CLI::App app{
      "rtpack: builds bundles, script bundles and version lists from a source folder and a bundle map.\n"
      "Also: rtpack publish PACKAGE TREE | rtpack diff OLD NEW | rtpack verify DIR LIST (each with --help)"};
  app.footer(kMapHelp);
  rtpack::PackOptions o;
  std::string config;
  std::vector<std::string> sets;
  bool quiet = false;
  // Each option writes straight into o, so one that is not given keeps its default from
  // PackOptions, such as resource version 1 or no skin.
  app.add_option("-s,--source", o.source, "folder of source files")->required();
  app.add_option("-m,--map", o.map, "bundle map file")->required();
  app.add_option("-o,--out", o.out, "output folder (created when missing)")->required();
  app.add_option("-r,--res-version", o.resVersion, "resource version written to the version list")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--skin", o.skin, "alternate-skin key: also write scrambled skin copies and the skin version list");
  app.add_flag("-z,--compress", o.compress, "zstd-compress every payload");
  app.add_option("--config", config, "settings file (\"key = value\" lines), e.g. with assets.bundle_key");
  app.add_option("--set", sets, "override one setting: key=value (repeatable)");
  app.add_flag("-q,--quiet", quiet, "print nothing on success");
  app.add_flag("--follow-links", o.followLinks,
               "pack symbolic links that lead outside the source folder (refused otherwise)");
  // A bad command line is status 2, told in one line with the way to help.
  if (int status = Parse(app, argc, argv); status >= 0) return status;

  engine::Log::SetEcho(false);
  try {
    // The file comes first so that --set can replace a value from it. Both must be done before
    // Pack, which asks for the bundle key while it enciphers the script bundles; a setting applied
    // later would not reach the files.
    if (!config.empty()) engine::Config::LoadFile(config);
    for (const auto& s : sets) engine::Config::ApplyOverride(s);
    // Returns after the files have been renamed into place, so the names printed below are those
    // of finished output.
    auto files = rtpack::Pack(o);
    if (!quiet) {
      for (const auto& f : files) {
        // An empty bundle name marks a version list. A script bundle under the skin's name has
        // skinCopy unset, so with --skin it is printed twice with the same bundle name, different
        // file names and no "(skin)".
        std::cout << f.file << "  " << (f.bundle.empty() ? "(version list)" : f.bundle) << (f.skinCopy ? " (skin)" : "")
                  << "\n";
      }
      // The total includes the manifest bundle and the version lists: a map with one bundle gives
      // 3 files, or 6 with --skin.
      std::cout << "rtpack: wrote " << files.size() << " files to " << o.out.string() << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "rtpack: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
