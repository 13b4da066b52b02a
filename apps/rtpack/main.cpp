// rtpack: builds bundles, the manifest bundle, the enciphered script bundles,
// alternate-skin copies and the version list from a folder and a bundle map.
#include "apps/rtpack/Pack.h"
#include "engine/core/Config.h"
#include "engine/core/Log.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"rtpack: builds bundles, script bundles and version lists from a source folder and a bundle map"};
  app.footer(kMapHelp);
  rtpack::PackOptions o;
  std::string config;
  std::vector<std::string> sets;
  bool quiet = false;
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
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // A bad command line is status 2, told in one line with the way to help.
    std::cerr << "rtpack: " << e.what() << "\nrtpack: run with --help for the options\n";
    return 2;
  }

  engine::Log::SetEcho(false);
  try {
    if (!config.empty()) engine::Config::LoadFile(config);
    for (const auto& s : sets) engine::Config::ApplyOverride(s);
    auto files = rtpack::Pack(o);
    if (!quiet) {
      for (const auto& f : files) {
        std::cout << f.file << "  " << (f.bundle.empty() ? "(version list)" : f.bundle) << (f.skinCopy ? " (skin)" : "")
                  << "\n";
      }
      std::cout << "rtpack: wrote " << files.size() << " files to " << o.out.string() << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "rtpack: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
