// The sound player: a pooled job per player that pumps 200 ms chunks from a
// source to a render, with silent chunks between plays and after the last one
// on a device. The render device name and the player list are process-wide,
// each under its own lock.
#include "pelta/io/sound_play.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include "pelta/io/device.h"
#include "pelta/io/file_source.h"
#include "pelta/io/full_duplex_device.h"
#include "runtime/pooled_thread.h"
#include "runtime/thread.h"
#include "trace_line.h"

namespace pelta::io {

ISoundPlay::~ISoundPlay() = default;

namespace impl {

namespace {

constexpr uint32_t kChunkMs = 200;
constexpr uint32_t kDeviceBuffers = 4;
// 200 ms of the widest sensible format (384 kHz, 32 channels, 32 bits) is
// under 10 MB; anything larger is a broken format, not a sound.
constexpr uint64_t kMaxChunkBytes = 64u << 20;

// Bytes in one chunk, whole sample frames only; 0 when the format cannot be
// played (a zero field, less than a byte per frame, an absurd size).
uint32_t ChunkBytes(const Format& format) {
  const uint64_t frameBytes = uint64_t(format.channels) * format.bitsPerSample / 8;
  if (!format.IsValid() || frameBytes == 0)
    return 0;
  const uint64_t frames = std::max<uint64_t>(1, uint64_t(format.sampleRate) * kChunkMs / 1000);
  const uint64_t bytes = frames * frameBytes;
  return bytes > kMaxChunkBytes ? 0 : uint32_t(bytes);
}

bool IsDevice(const IBase* object) {
  return dynamic_cast<const IDevice*>(object) || dynamic_cast<const IFullDuplexDevice*>(object);
}

} // namespace

class SoundPlay;

// Process-wide state, built when the library loads and never destroyed, so
// that players still running at exit find it intact.
struct PlayerRegistry {
  std::mutex nameLock;
  std::string renderDevice;
  std::mutex listLock;
  std::list<std::weak_ptr<SoundPlay>> players;

  static PlayerRegistry& Get() {
    static PlayerRegistry* registry = new PlayerRegistry;
    return *registry;
  }
};

namespace {
const bool g_registryBuilt = (PlayerRegistry::Get(), true);
} // namespace

class SoundPlay final : public ISoundPlay, public PPooledThread {
public:
  SoundPlay(std::shared_ptr<ISource> source, std::shared_ptr<IRender> render, uint32_t chunkBytes,
            unsigned loops, unsigned intervalMs)
      : m_source(std::move(source)), m_render(std::move(render)), m_chunkBytes(chunkBytes),
        m_silence(m_source->GetFormat().bitsPerSample == 8 ? 0x80 : 0x00), m_loops(loops),
        m_intervalMs(intervalMs) {}

  ~SoundPlay() override {
    // Released by its own job, which has already let go of everything.
    if (OnRunThread())
      return;
    Stop();
  }

  // Hands the job a reference that keeps the player alive until it ends.
  bool Begin(const std::shared_ptr<SoundPlay>& self) {
    const int priority = IsDevice(m_source.get()) || IsDevice(m_render.get()) ? PThread::HighestPriority
                                                                               : PThread::NormalPriority;
    m_self = self;
    if (Start(priority))
      return true;
    m_self.reset();
    return false;
  }

  void Stop() override {
    m_stop = true;
    std::shared_ptr<ISource> source;
    std::shared_ptr<IRender> render;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      source = m_source;
      render = m_render;
    }
    // Whatever the job may be blocked in returns now.
    if (auto d = dynamic_cast<IDevice*>(source.get()))
      d->Abort();
    if (auto d = dynamic_cast<IFullDuplexDevice*>(source.get()))
      d->Abort(true);
    if (auto d = dynamic_cast<IDevice*>(render.get()))
      d->Abort();
    if (auto d = dynamic_cast<IFullDuplexDevice*>(render.get()))
      d->Abort(false);
    if (!OnRunThread())
      WaitForCompletion();
  }

  bool IsPlaying() const override { return IsRunning(); }
  unsigned GetProgress() const override { return m_progress.load(); }

  // The player keeps its base's class information: its job carries that name.
  std::string GetClassName() const override { return "PPooledThread"; }

protected:
  void Main() override {
    std::shared_ptr<SoundPlay> self = std::move(m_self);
    std::shared_ptr<ISource> source;
    std::shared_ptr<IRender> render;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      source = m_source;
      render = m_render;
    }
    std::vector<uint8_t> chunk(m_chunkBytes, m_silence);
    Pump(*source, *render, chunk);
    if (auto device = dynamic_cast<IDevice*>(render.get()))
      PlayOut(*render, device->GetBufferParam().bufferCount, chunk);
    {
      // The copies above keep both alive, so nothing is destroyed under the lock.
      std::lock_guard<std::mutex> lock(m_lock);
      m_source.reset();
      m_render.reset();
    }
    // A device closes here with its last reference (unless Stop holds one).
    render.reset();
    source.reset();
    self.reset(); // may end the player here; nothing of it is touched after
    RemoveEnded();
  }

private:
  void Pump(ISource& source, IRender& render, std::vector<uint8_t>& chunk) {
    uint64_t pauseMs = 0;
    unsigned loops = m_loops;
    while (!m_stop) {
      if (pauseMs >= kChunkMs) {
        pauseMs -= kChunkMs;
        std::memset(chunk.data(), m_silence, chunk.size());
      } else {
        Buffer window(chunk.data(), m_chunkBytes);
        if (!source.Read(window))
          break;
        if (window.len == m_chunkBytes) { // the source has ended
          if (loops < 2)
            break;
          if (!source.SetPosition(0))
            break;
          pauseMs = m_intervalMs;
          --loops;
        }
        std::memset(window.data, m_silence, window.len);
      }
      if (const uint64_t length = source.GetLength())
        m_progress = unsigned(std::min<uint64_t>(100, uint64_t(source.GetPosition()) * 100 / length));
      Buffer out(chunk.data(), m_chunkBytes);
      if (!render.Write(out) || m_stop)
        break;
    }
  }

  // Silence behind the sound, so that the device plays out what it holds
  // before it is released.
  void PlayOut(IRender& render, uint32_t bufferCount, std::vector<uint8_t>& chunk) {
    std::memset(chunk.data(), m_silence, chunk.size());
    for (uint64_t i = 0; i < 2 * uint64_t(bufferCount) && !m_stop; ++i) {
      Buffer out(chunk.data(), m_chunkBytes);
      if (!render.Write(out))
        break;
    }
  }

  static void RemoveEnded() {
    auto& registry = PlayerRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.listLock);
    registry.players.remove_if([](const std::weak_ptr<SoundPlay>& p) { return p.expired(); });
  }

  std::mutex m_lock; // the job drops source and render while Stop reads them
  std::shared_ptr<ISource> m_source;
  std::shared_ptr<IRender> m_render;
  const uint32_t m_chunkBytes;
  const uint8_t m_silence;
  const unsigned m_loops;
  const unsigned m_intervalMs;
  std::shared_ptr<SoundPlay> m_self;
  std::atomic<bool> m_stop{false};
  std::atomic<unsigned> m_progress{0};
};

#define PLAYER_ERR(args) PELTA_TRACE_LINE(0, "ERR ", typeid(impl::SoundPlay), args)

} // namespace impl

std::shared_ptr<ISoundPlay> ISoundPlay::Play(const std::string& file, unsigned loops, unsigned intervalMs) {
  auto fileSource = IFileSource::New();
  if (!fileSource->Open(file, Format::afnull))
    return {};
  return Play(std::dynamic_pointer_cast<ISource>(fileSource), loops, intervalMs);
}

std::shared_ptr<ISoundPlay> ISoundPlay::Play(std::shared_ptr<ISource> source, unsigned loops,
                                             unsigned intervalMs) {
  if (!source)
    return {};
  const Format format = source->GetFormat();
  const uint32_t chunkBytes = impl::ChunkBytes(format);
  if (chunkBytes == 0) {
    PLAYER_ERR("unplayable format " << format.sampleRate << "/" << format.bitsPerSample << "/"
                                    << format.channels);
    return {};
  }
  std::string name;
  {
    auto& registry = impl::PlayerRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.nameLock);
    name = registry.renderDevice;
  }
  auto device = IDevice::New(false);
  if (!device->Open(name, format, BufferParam(chunkBytes, impl::kDeviceBuffers)))
    return {};
  return Play(std::move(source), std::dynamic_pointer_cast<IRender>(device), loops, intervalMs);
}

std::shared_ptr<ISoundPlay> ISoundPlay::Play(std::shared_ptr<ISource> source, std::shared_ptr<IRender> render,
                                             unsigned loops, unsigned intervalMs) {
  if (!source || !render)
    return {};
  const Format format = source->GetFormat();
  if (format != render->GetFormat())
    return {};
  const uint32_t chunkBytes = impl::ChunkBytes(format);
  if (chunkBytes == 0) {
    PLAYER_ERR("unplayable format " << format.sampleRate << "/" << format.bitsPerSample << "/"
                                    << format.channels);
    return {};
  }
  auto player = std::make_shared<impl::SoundPlay>(std::move(source), std::move(render), chunkBytes, loops,
                                                  intervalMs);
  if (!player->Begin(player)) {
    PLAYER_ERR("failed to start the player");
    return {};
  }
  auto& registry = impl::PlayerRegistry::Get();
  std::lock_guard<std::mutex> lock(registry.listLock);
  registry.players.push_back(player);
  return player;
}

void ISoundPlay::SetRenderDevice(const std::string& name) {
  auto& registry = impl::PlayerRegistry::Get();
  std::lock_guard<std::mutex> lock(registry.nameLock);
  registry.renderDevice = name;
}

void ISoundPlay::StopAll() {
  auto& registry = impl::PlayerRegistry::Get();
  std::unique_lock<std::mutex> lock(registry.listLock);
  while (!registry.players.empty()) {
    std::weak_ptr<impl::SoundPlay> next = std::move(registry.players.front());
    registry.players.pop_front();
    lock.unlock();
    // Stopping waits for the job, which takes the list lock at its end.
    if (auto player = next.lock())
      player->Stop();
    lock.lock();
  }
}

} // namespace pelta::io
