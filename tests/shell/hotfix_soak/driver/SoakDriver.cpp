// Brings a data folder to the server's version the way the update manager
// does before play: reads the installed list, fetches and checks the
// server's, deletes what is obsolete, downloads the rest seven at a time
// through HotFixWork (each file verified, stored by rename, recorded in the
// installed list) and, once all are in, records the server's list as
// installed. The soaks SIGKILL it at random moments and start it again.
//   hotfix_soak_driver DATA RESOURCE RESVERSION [CA_FILE]
// Exit status: 0 up to date, 3 the server's list could not be had or is
// unusable, 4 the download stopped (disk full, a list write failed).
#include "engine/assets/BundleNames.h"
#include "engine/core/Clock.h"
#include "engine/core/Config.h"
#include "engine/core/Runtime.h"
#include "engine/core/World.h"
#include "engine/io/Files.h"
#include "engine/web/WebRequest.h"
#include "shell/hotfix/HotFixVersion.h"
#include "shell/hotfix/HotFixWork.h"
#include "shell/hotfix/InstalledList.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace fs = std::filesystem;
namespace hf = shell::hotfix;

namespace {

// Frames until done: the world's frame polls the web layer and runs the
// queued main-thread work.
void PollUntil(engine::World& world, const std::function<bool()>& done) {
  while (!done()) {
    world.RunFrame();
    engine::web::Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: hotfix_soak_driver DATA RESOURCE RESVERSION [CA_FILE]\n");
    return 2;
  }
  const fs::path data = argv[1];
  const std::string resource = argv[2];
  const int resVersion = std::stoi(argv[3]);
  engine::RuntimeOptions options;
  options.persistentDataPath = data;
  options.clock = std::make_unique<engine::RealClock>();
  engine::Runtime runtime(std::move(options));
  engine::World& world = runtime.world();
  if (argc > 4) engine::Config::Set("web.ca_bundle", argv[4]);
  const std::string listName = engine::assets::HashedBundleName("Version");

  hf::ReadResult installed;
  if (engine::io::Exists(data / listName)) {
    installed = hf::ReadHotFixVersion(engine::io::ReadFile(data / listName), "Soak");
  }
  if (installed.version.IsResFull && installed.version.ResVersion == resVersion) {
    std::printf("up to date\n");
    return 0;
  }

  auto request = engine::web::WebRequest::Get(resource + "/" + listName + "_" + std::to_string(resVersion));
  request->Send();
  PollUntil(world, [&] { return request->IsDone(); });
  if (request->HasError()) {
    std::fprintf(stderr, "server list: %s\n", request->Error().c_str());
    return 3;
  }
  const std::vector<std::uint8_t> serverBytes = request->TakeBytes();
  const hf::ReadResult server = hf::ReadHotFixVersion(serverBytes, "Soak");
  if (const std::string problem = hf::ServerListProblem(server, serverBytes.size(), resVersion); !problem.empty()) {
    std::fprintf(stderr, "server list: %s\n", problem.c_str());
    return 3;
  }

  hf::Comparison c = hf::CompareVersions(installed.version, server.version, false);
  std::string text = hf::ListHeader(server.version.ResVersion, false);
  for (const hf::HotFixEntry* f : c.stays) hf::AppendStayLine(text, *f);
  auto list = std::make_shared<hf::InstalledList>(data / listName, std::move(text));
  for (const hf::HotFixEntry* f : c.obsolete) {
    std::error_code ec;
    fs::remove(data / f->Name, ec);
  }

  bool done = false;
  hf::HotFixWork::Options o;
  o.folder = data;
  o.resource = resource;
  o.list = list;
  o.queue = std::move(c.blocking);
  o.resVersion = resVersion;
  o.completes = [&] { done = true; };
  hf::HotFixWork work(std::move(o));
  PollUntil(world, [&] {
    work.Tick();
    return done || work.GetPhase() == hf::HotFixWork::Phase::Stopped;
  });
  if (!done) {
    std::fprintf(stderr, "the download stopped\n");
    return 4;
  }
  list->Replace(serverBytes);
  std::printf("updated: %d files\n", work.FilesStored());
  return 0;
}
