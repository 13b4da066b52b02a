#pragma once
// The shell's build settings and folder locations. Every field is static with
// the value a build ships with; scripts may read and change them. Creating the
// one instance derives the folders and the platform, keeps the screen awake,
// creates the SDK bridge and installs the log handler that reports errors.
#include "engine/core/Log.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

namespace shell {

enum class OperatingSystem { Editor = 0, ANDROID = 1, IOS = 2, WINDOWS = 3, WEBGL = 4 };

class PassCertificate;

class AssetDataPath {
 public:
  static std::int32_t ChannelStatus;
  static bool isUserAgreement;
  static std::int32_t ClientVersion;
  static std::int32_t ResVersion;
  static std::int32_t Flags;
  static bool HotFixPlayAndDown;
  static bool IsHotFix;
  static bool IsAssetBundle;
  static bool IsScriptBundle;
  static bool IsLog;
  static bool IsGM;
  static bool IsHotfixNow;
  static bool IsFps;
  static std::string SdkDir;
  static std::string SetPlatId;
  static std::string SetDitchId;
  static std::int32_t ClientPlat;
  static bool IssdkPlatGetServerList;
  static bool IsLiuHai;
  static std::string GameVersion;
  static std::int32_t operatingSystem;
  static std::int32_t LocalClientVersion;
  static std::string Plat;
  static std::string Ditch;
  static bool isWWWPlatform;
  static bool IsPermission;
  static std::string KeyMaJia;
  static std::string LoadingPng;
  static std::string HotFixLogoPng;
  static std::string LoginLogoPng;
  static std::string LoginBgPng;
  static std::string AppConfigFile;
  static std::string PersistentDataPath;
  static std::string StreamingAssetsPath;
  static std::string SandPath;
  static OperatingSystem OS;
  static AssetDataPath* _instance;
  static std::shared_ptr<PassCertificate> PassCer;
  static std::int32_t RtVer;

  // Constructing a second instance throws "单件实例错误"; use GetInstance.
  AssetDataPath();
  ~AssetDataPath();
  AssetDataPath(const AssetDataPath&) = delete;
  AssetDataPath& operator=(const AssetDataPath&) = delete;

  static AssetDataPath& GetInstance();

  // The engine-log handler: reports each distinct error, assertion and
  // exception text (message plus stack) once to the scripts as "HttpBug".
  void HandleLog(const std::string& logString, const std::string& stackTrace, engine::LogType type);

  // Texts already reported, kept as digests and capped (see HandleLog).
  std::size_t ReportedCount() const { return logHashSave_.size(); }
  static constexpr std::size_t kMaxReported = 10000;

  // Tests only: forget the instance so the next GetInstance builds anew and
  // the fields' folder values can be derived again.
  static void ResetForTests();

 private:
  void Report(const std::string& text);

  int logHandlerId_ = 0;
  bool inHandler_ = false;
  std::unordered_set<std::string> logHashSave_;  // MD5 digests of reported texts
};

}  // namespace shell
