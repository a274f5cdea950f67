/*
 * Two helpers: one makes a folder private and returns its canonical path, the other reads the link
 * secret from the data server's options file in a folder.
 */
#include "devsetup/DevSetupShared.h"

#include "foundation/Options.h"
#include "platform/File.h"
#include "platform/Folder.h"

namespace {

constexpr const char* kDataServerOptionsFileName = "QVDataServer.cfg";
constexpr const char* kDataServerSection = "DataServer";
constexpr int32_t kLinkSecretOption = 54;

}  // namespace

std::string DevSetupPrivateFolder(const std::string& folder) {
  if (folder.empty() || PlatformEnsurePrivateFolder(folder) != PlatformFileResult::kOk) return {};
  std::string path = PlatformGetCanonicalPath(folder);
  // An empty path stays empty: it means failure, and a '/' added to it would name the root folder.
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path;
}

// The file name is appended directly, so folder must end in '/', as DevSetupPrivateFolder returns
// it. On false, secret is left unchanged.
bool DevSetupReadLinkSecret(const std::string& folder, std::string* secret, std::string* problem) {
  const std::string path = folder + kDataServerOptionsFileName;
  COptions options;
  options.SetFilePath(CCoreString(path.c_str()));
  CCoreString text;
  if (options.Load() != EOptionsLoadResult::kLoaded || !options.SelectUser(kDataServerSection) ||
      !options.GetString(kLinkSecretOption, text) || text.IsEmpty()) {
    *problem = path + " holds no link secret: set up the data server first";
    return false;
  }
  *secret = text.GetBuffer();
  return true;
}
