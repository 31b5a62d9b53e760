/* A test-only ALSA PCM plug-in that behaves like a sound card in time: its
 * position moves with the monotonic clock, so a program on it captures and
 * plays in real time (ALSA's "null" PCM runs free and spins its reader).
 * Capture delivers a sine tone; playback is appended to a raw file. A test
 * asoundrc names it:
 *   pcm_type.paced { lib "/path/to/libasound_module_pcm_paced.so" }
 *   pcm.NAME { type paced rate 48000 tone 1000 level 0.25 file "/tmp/out.raw" }
 * Only interleaved signed 16-bit little-endian samples, mono, at `rate`. */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

enum { kMinPeriodBytes = 64, kMaxPeriodBytes = 65536, kMinPeriods = 2, kMaxPeriods = 64 };

typedef struct {
  snd_pcm_ioplug_t io;
  int timer;              /* fires once a period while running */
  int out;                /* playback file, -1 for capture */
  unsigned rate;
  double tone, level;
  uint64_t toneFrame;     /* the tone's phase, in frames */
  struct timespec start;  /* when the stream started */
  int running;
} Paced;

static uint64_t FramesSince(const Paced *p, const struct timespec *from) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double seconds = (double)(now.tv_sec - from->tv_sec) + (double)(now.tv_nsec - from->tv_nsec) / 1e9;
  return seconds <= 0 ? 0 : (uint64_t)(seconds * p->rate);
}

static int ArmTimer(Paced *p, int on) {
  struct itimerspec spec;
  memset(&spec, 0, sizeof spec);
  if (on) {
    const long long periodNs = (long long)p->io.period_size * 1000000000LL / p->rate;
    spec.it_interval.tv_sec = spec.it_value.tv_sec = (time_t)(periodNs / 1000000000LL);
    spec.it_interval.tv_nsec = spec.it_value.tv_nsec = (long)(periodNs % 1000000000LL);
  }
  return timerfd_settime(p->timer, 0, &spec, NULL) == 0 ? 0 : -errno;
}

static int PacedStart(snd_pcm_ioplug_t *io) {
  Paced *p = io->private_data;
  clock_gettime(CLOCK_MONOTONIC, &p->start);
  p->running = 1;
  return ArmTimer(p, 1);
}

static int PacedStop(snd_pcm_ioplug_t *io) {
  Paced *p = io->private_data;
  p->running = 0;
  return ArmTimer(p, 0);
}

/* The hardware position inside the buffer: as far as the clock has run. */
static snd_pcm_sframes_t PacedPointer(snd_pcm_ioplug_t *io) {
  Paced *p = io->private_data;
  if (!p->running)
    return 0;
  return (snd_pcm_sframes_t)(FramesSince(p, &p->start) % io->buffer_size);
}

static snd_pcm_sframes_t PacedTransfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                       snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  Paced *p = io->private_data;
  int16_t *samples = (int16_t *)((char *)areas[0].addr + (areas[0].first + areas[0].step * offset) / 8);
  if (io->stream == SND_PCM_STREAM_CAPTURE) {
    for (snd_pcm_uframes_t i = 0; i < size; ++i, ++p->toneFrame)
      samples[i] = (int16_t)lrint(32767.0 * p->level * sin(2 * M_PI * p->tone * (double)p->toneFrame / p->rate));
    return (snd_pcm_sframes_t)size;
  }
  /* A file that takes no more loses the samples, never the stream. */
  if (p->out >= 0 && write(p->out, samples, size * sizeof(int16_t)) < 0)
    p->out = -1;
  return (snd_pcm_sframes_t)size;
}

/* Readable or writable when a period has passed since the last look: the
 * caller then asks for the position (asking here would take the PCM's lock
 * again). */
static int PacedPollRevents(snd_pcm_ioplug_t *io, struct pollfd *pfd, unsigned int nfds, unsigned short *revents) {
  Paced *p = io->private_data;
  uint64_t ticks = 0;
  (void)pfd;
  (void)nfds;
  *revents = 0;
  if (read(p->timer, &ticks, sizeof ticks) == (ssize_t)sizeof ticks && ticks > 0)
    *revents = io->stream == SND_PCM_STREAM_CAPTURE ? POLLIN : POLLOUT;
  return 0;
}

static int PacedPrepare(snd_pcm_ioplug_t *io) {
  Paced *p = io->private_data;
  p->running = 0;
  return ArmTimer(p, 0);
}

static int PacedClose(snd_pcm_ioplug_t *io) {
  Paced *p = io->private_data;
  close(p->timer);
  if (p->out >= 0)
    close(p->out);
  free(p);
  return 0;
}

static const snd_pcm_ioplug_callback_t g_callbacks = {
    .start = PacedStart,
    .stop = PacedStop,
    .pointer = PacedPointer,
    .transfer = PacedTransfer,
    .close = PacedClose,
    .prepare = PacedPrepare,
    .poll_revents = PacedPollRevents,
};

static int Constrain(Paced *p) {
  static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  static const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
  int err;
  if ((err = snd_pcm_ioplug_set_param_list(&p->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0 ||
      (err = snd_pcm_ioplug_set_param_list(&p->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 1)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_RATE, p->rate, p->rate)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, kMinPeriodBytes,
                                             kMaxPeriodBytes)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_PERIODS, kMinPeriods, kMaxPeriods)) < 0)
    return err;
  return 0;
}

SND_PCM_PLUGIN_DEFINE_FUNC(paced) {
  snd_config_iterator_t i, next;
  const char *file = NULL;
  long rate = 48000;
  double tone = 1000, level = 0.25;
  (void)root;
  snd_config_for_each(i, next, conf) {
    snd_config_t *n = snd_config_iterator_entry(i);
    const char *id;
    if (snd_config_get_id(n, &id) < 0)
      continue;
    if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint"))
      continue;
    if (!strcmp(id, "rate") && snd_config_get_integer(n, &rate) == 0 && rate > 0)
      continue;
    if (!strcmp(id, "tone") && snd_config_get_ireal(n, &tone) == 0)
      continue;
    if (!strcmp(id, "level") && snd_config_get_ireal(n, &level) == 0)
      continue;
    if (!strcmp(id, "file") && snd_config_get_string(n, &file) == 0)
      continue;
    SNDERR("paced: unknown or bad field %s", id);
    return -EINVAL;
  }

  Paced *p = calloc(1, sizeof *p);
  if (!p)
    return -ENOMEM;
  p->rate = (unsigned)rate;
  p->tone = tone;
  p->level = level;
  p->out = -1;
  p->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (p->timer < 0) {
    free(p);
    return -errno;
  }
  if (stream == SND_PCM_STREAM_PLAYBACK && file) {
    p->out = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (p->out < 0) {
      const int err = -errno;
      close(p->timer);
      free(p);
      return err;
    }
  }
  p->io.version = SND_PCM_IOPLUG_VERSION;
  p->io.name = "paced test PCM";
  p->io.callback = &g_callbacks;
  p->io.private_data = p;
  p->io.poll_fd = p->timer;
  p->io.poll_events = POLLIN;
  p->io.mmap_rw = 0;
  int err = snd_pcm_ioplug_create(&p->io, name, stream, mode);
  if (err < 0) {
    close(p->timer);
    if (p->out >= 0)
      close(p->out);
    free(p);
    return err;
  }
  if ((err = Constrain(p)) < 0) {
    snd_pcm_ioplug_delete(&p->io);
    return err;
  }
  *pcmp = p->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(paced);
