// The session's media queue and the removal of its recordings.
#include "media_queue.h"

#include <system_error>
#include <filesystem>

#include "playable.h"
#include "recordable.h"

namespace pelta::vxml::impl {

MediaQueue::MediaQueue() = default;

MediaQueue::~MediaQueue() {
  // The writers give a recording its name when they close, so the active one
  // is closed before the files go; otherwise it would come back afterwards.
  m_recordable.reset();
  for (const std::string& path : m_recordedPaths) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  m_playables.clear();
}

void MediaQueue::Push(std::shared_ptr<Playable> playable) {
  if (playable)
    m_playables.push_back(std::move(playable));
}

std::shared_ptr<Playable> MediaQueue::Front() const {
  return m_playables.empty() ? nullptr : m_playables.front();
}

void MediaQueue::PopFront() {
  if (!m_playables.empty())
    m_playables.pop_front();
}

void MediaQueue::ClearPlayables() { m_playables.clear(); }

void MediaQueue::SetRecordable(std::shared_ptr<Recordable> recordable) {
  m_recordable = std::move(recordable);
  if (m_recordable)
    m_recordedPaths.push_back(m_recordable->GetPath());
}

void MediaQueue::DropRecordable() { m_recordable.reset(); }

} // namespace pelta::vxml::impl
