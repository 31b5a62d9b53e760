// The recorders' shared job loop, free list and stopping.
#include "voice/call_recorder.h"

#include "pelta/util/pipe_buffer.h"

void CallRecorder::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Nothing new is queued from here on.
    m_attached = 0;
  }
  m_stopped = 1;
  m_signal.Signal();
  WaitForCompletion();
  std::lock_guard<std::mutex> lock(m_mutex);
  DropTarget();
  m_free.clear();
}

bool CallRecorder::StartRecording() {
  m_stopped = 0;
  m_signal.Wait(0);
  m_attached = 1;
  if (Start(PThread::NormalPriority))
    return true;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_attached = 0;
  m_stopped = 1;
  DropTarget();
  return false;
}

CallRecorder::BufferPtr CallRecorder::TakeFree() {
  if (m_free.empty())
    return pelta::util::IPipeBuffer::New();
  BufferPtr buffer = std::move(m_free.back());
  m_free.pop_back();
  buffer->SetSize(0);
  return buffer;
}

void CallRecorder::GiveBack(BufferPtr buffer) {
  if (buffer)
    m_free.push_back(std::move(buffer));
}

void CallRecorder::Main() {
  for (;;) {
    const bool stopping = m_stopped.load() != 0;
    bool taken = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      taken = TakeWork(stopping);
    }
    if (taken) {
      WriteWork();
      continue;
    }
    // Stopping and drained: the end of the call is written.
    if (stopping)
      return;
    m_signal.Wait();
  }
}
