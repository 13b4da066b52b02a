/*
 * Gives scripts a batch that loads a set of bundles with their dependencies and holds them all
 * under one owner tag. A script constructs the batch, starts it with Load, follows it through the
 * callbacks or through Progress and State, and gives the tag back with UnLoad. AddSign is the way
 * to hold the bundles without loading them.
 */
#include "shell/assets/ABDownLoader.h"

#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindABDownLoader(const lua::bind::Namespace& ns) {
  using B = ABDownLoader;
  // Dependencies count in the progress: one path with three dependencies makes a batch of four, so
  // Progress reads 0.25 after the first bundle and 1 after the last.
  ns.Class<B>("ABDownLoader")
      .Doc("Loads bundles with all their dependencies under one owner tag, one after the other, reporting progress")
      .Constructor(
          [](const std::string& path, std::string sign, bool async) { return B::Create(path, std::move(sign), async); })
      .Constructor([](const std::vector<std::string>& paths, std::string sign, bool async) {
        // The sign and async are plain parameters here, not optional ones as the sign is in
        // ABDLManager's loading methods, so a script is expected to pass all three arguments.
        return B::Create(paths, std::move(sign), async);
      })
      .Doc("(path: string | paths: table, sign: string, async: boolean) -> ABDownLoader",
           "a batch for the bundles and their dependencies (not started)")
      .Method("Load", [](B& b, EventUtils::Event complete,
                         EventUtils::EventWithFloat progress) { b.Load(std::move(complete), std::move(progress)); })
      .Doc("(complete: function()?, progress: function(fraction)?)",
           "starts the batch or joins it; complete runs once every bundle is loaded, progress after each one. A "
           "batch whose tag is released meanwhile ends cancelled: back to None, complete never runs")
      .Method("AddSign", &B::AddSign)
      .Doc("()", "tags every bundle of the batch without loading")
      .Method("UnLoad", &B::UnLoad)
      .Doc("()", "releases the batch's tag from all its bundles")
      .Property("Progress", &B::Progress)
      .Doc(": number", "bundles loaded / bundles in the batch, 0..1")
      .Property("State", &B::State)
      .Doc(": DownLoaderState", "None, Running or Complete")
      .Property("Sign", &B::Sign)
      .Doc(": string", "the owner tag")
      .Property("FpsNum", &B::FpsNum)
      .Doc(": integer",
           "synchronous batches only: at most this many new bundle loads start per frame (0: no "
           "limit)");
}

}  // namespace shell::luaapi
