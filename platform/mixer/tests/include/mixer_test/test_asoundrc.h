// A test ALSA configuration naming the test control plug-in: one PCM (ALSA's
// null) and one mixer of the same name per layout. Installed before alsa-lib
// first reads its configuration in the process.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace mixer_test {

// PCM and mixer names, one per layout of the plug-in.
inline constexpr const char* kFull = "mixertest_full";         // Master, PCM, Capture, Mic, Line, Capture Source
inline constexpr const char* kPlain = "mixertest_plain";       // capture switches in place of Capture Source
inline constexpr const char* kFallback = "mixertest_fallback"; // no Master, no Capture
inline constexpr const char* kBare = "mixertest_bare";         // Line only
inline constexpr const char* kFlat = "mixertest_flat";         // volumes whose minimum equals their maximum

// Writes the configuration into `dir` and points ALSA_CONFIG_PATH at it.
inline void InstallTestAsoundrc(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const auto conf = dir / "asoundrc";
  std::ofstream c(conf);
  c << "ctl_type.mixertest { lib \"" << MIXER_TEST_PLUGIN << "\" }\n";
  const struct {
    const char* name;
    const char* options;
  } layouts[] = {{kFull, "layout full"},
                 {kPlain, "layout plain"},
                 {kFallback, "layout fallback"},
                 {kBare, "layout bare"},
                 {kFlat, "layout full min 100 max 100 value 100"}};
  for (const auto& l : layouts) {
    c << "pcm." << l.name << " { type null hint { show on description \"" << l.name << "\" } }\n";
    c << "ctl." << l.name << " { type mixertest " << l.options << " }\n";
  }
  c.close();
  setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + conf.string()).c_str(), 1);
}

// A per-process folder for the configuration.
inline std::filesystem::path TestAsoundrcDir(const char* tag) {
  return std::filesystem::temp_directory_path() / (std::string(tag) + "_" + std::to_string(getpid()));
}

} // namespace mixer_test
