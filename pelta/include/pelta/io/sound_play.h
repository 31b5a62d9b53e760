// ISoundPlay: plays a file or any source in the background, in 200 ms chunks,
// optionally several times with a pause between the plays. Each player runs as
// a pooled job that keeps it alive until it ends, so a caller may drop the
// pointer at once. Every call may come from any thread; Stop blocks until the
// job has ended.
#pragma once

#include <memory>
#include <string>

#include "pelta/base.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"

namespace pelta::io {

class PELTA_API ISoundPlay : public IBase {
public:
  // `loops` counts plays (0 and 1 both play once); `intervalMs` of silence
  // lie between two plays. Each returns an empty pointer when nothing plays.
  // The file plays in its own format on the render device.
  static std::shared_ptr<ISoundPlay> Play(const std::string& file, unsigned loops, unsigned intervalMs);
  // The source plays on the render device (see SetRenderDevice).
  static std::shared_ptr<ISoundPlay> Play(std::shared_ptr<ISource> source, unsigned loops,
                                          unsigned intervalMs);
  // Source and render must have the same format.
  static std::shared_ptr<ISoundPlay> Play(std::shared_ptr<ISource> source, std::shared_ptr<IRender> render,
                                          unsigned loops, unsigned intervalMs);
  // The playback device name for players started afterwards ("" preferred).
  static void SetRenderDevice(const std::string& name);
  // Stops every player of the process.
  static void StopAll();

  // Stops the player and waits for it.
  ~ISoundPlay() override;
  // Ends the play and waits until the job has ended.
  virtual void Stop() = 0;
  virtual bool IsPlaying() const = 0;
  // Percent of the source read so far; 0 for sources without a length.
  virtual unsigned GetProgress() const = 0;
};

} // namespace pelta::io
