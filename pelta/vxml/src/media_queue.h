// One session's audio: the playables the host drains from the front, the one
// active recording, and every file recorded in it, which goes with the queue.
// Used on the thread that drives the interpreter.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>

namespace pelta::vxml::impl {

class Playable;
class Recordable;

class MediaQueue {
public:
  MediaQueue();
  ~MediaQueue();
  MediaQueue(const MediaQueue&) = delete;
  MediaQueue& operator=(const MediaQueue&) = delete;

  void Push(std::shared_ptr<Playable> playable);
  // Empty when nothing is queued.
  std::shared_ptr<Playable> Front() const;
  void PopFront();
  void ClearPlayables();
  size_t GetSize() const { return m_playables.size(); }

  // Makes it the active recording (replacing, and so finishing, the one
  // before) and remembers its path for removal.
  void SetRecordable(std::shared_ptr<Recordable> recordable);
  const std::shared_ptr<Recordable>& GetRecordable() const { return m_recordable; }
  void DropRecordable();
  const std::list<std::string>& GetRecordedPaths() const { return m_recordedPaths; }

private:
  std::list<std::shared_ptr<Playable>> m_playables;
  std::shared_ptr<Recordable> m_recordable;
  std::list<std::string> m_recordedPaths;
};

} // namespace pelta::vxml::impl
