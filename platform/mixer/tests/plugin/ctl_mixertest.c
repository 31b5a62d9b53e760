/* A test-only ALSA control plug-in: a sound card's mixer held in process
 * memory, so the mixer layer is tested without a card. A test asoundrc names
 * it ("ctl.NAME { type mixertest layout full }"); every handle opened on the
 * same NAME shares the values, and a change of value made through any handle
 * gives every subscribed handle one value event.
 *
 * Options: layout "full" (Master, PCM, Capture, Mic, Line and an enumerated
 * "Capture Source"), "plain" (capture switches in place of the enumeration),
 * "fallback" (no Master, no Capture), "bare" (Line only); min, max and value
 * for every volume. */
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Sizes: 16 stores, 16 elements per store (the largest layout adds 11), 2 channels, 2 enumerated
   items, and a ring of 256 pending events per handle. */
enum { kMaxStores = 16, kMaxElements = 16, kMaxChannels = 2, kMaxItems = 2, kQueueSize = 256 };

/* values holds one entry per channel up to count; an enumerated element stores item indexes there.
   items and itemNames are set only for the enumerated Capture Source. */
typedef struct {
  char name[44];
  int type; /* SND_CTL_ELEM_TYPE_* */
  unsigned count;
  long min, max;
  long values[kMaxChannels];
  unsigned items;
  const char *itemNames[kMaxItems];
} Element;

struct Handle;

/* One mixer, shared by every handle opened on the same name; never freed,
 * so values outlive the handles. */
typedef struct {
  char name[64];
  unsigned count;
  Element elements[kMaxElements];
  struct Handle *handles;
} Store;

/* private_data of ext points back to this Handle. queue is a ring of element keys, with head the
   oldest and size the number pending. One byte goes into pipe per queued event, and pipe[0] is the
   poll fd. next links the handles of the same store. */
typedef struct Handle {
  snd_ctl_ext_t ext;
  Store *store;
  int pipe[2];
  unsigned queue[kQueueSize];
  unsigned head, size;
  struct Handle *next;
} Handle;

/* g_lock guards store creation, every store's handle list, element values and event queues across
   all handles in the process. */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static Store g_stores[kMaxStores];
static unsigned g_storeCount;

static const char *g_sourceItems[kMaxItems] = {"Mic", "Line"};

static void Add(Store *s, const char *name, int type, unsigned count, long min, long max, long value) {
  Element *e = &s->elements[s->count++];
  snprintf(e->name, sizeof e->name, "%s", name);
  e->type = type;
  e->count = count;
  e->min = min;
  e->max = max;
  for (unsigned i = 0; i < count; ++i)
    e->values[i] = value;
}

/* Full adds 10 elements, plain 11, fallback 8 and bare 2. An unknown layout returns -EINVAL before
   any element is added. */
static int Build(Store *s, const char *layout, long min, long max, long value) {
  const int vol = SND_CTL_ELEM_TYPE_INTEGER, sw = SND_CTL_ELEM_TYPE_BOOLEAN;
  const int full = !strcmp(layout, "full"), plain = !strcmp(layout, "plain");
  const int fallback = !strcmp(layout, "fallback"), bare = !strcmp(layout, "bare");
  if (!full && !plain && !fallback && !bare)
    return -EINVAL;
  if (full || plain) {
    Add(s, "Master Playback Volume", vol, 2, min, max, value);
    Add(s, "Master Playback Switch", sw, 2, 0, 1, 1);
    Add(s, "Capture Volume", vol, 2, min, max, value);
  }
  if (!bare) {
    Add(s, "PCM Playback Volume", vol, 2, min, max, value);
    Add(s, "Mic Playback Volume", vol, 1, min, max, value);
    Add(s, "Mic Playback Switch", sw, 1, 0, 1, 1);
    Add(s, "Mic Capture Volume", vol, 1, min, max, value);
  }
  Add(s, "Line Playback Volume", vol, 2, min, max, value);
  Add(s, "Line Capture Volume", vol, 2, min, max, value);
  if (full) {
    /* Line is the recording source to begin with. */
    Add(s, "Capture Source", SND_CTL_ELEM_TYPE_ENUMERATED, 1, 0, 0, 1);
    Element *e = &s->elements[s->count - 1];
    e->items = kMaxItems;
    memcpy(e->itemNames, g_sourceItems, sizeof g_sourceItems);
  } else if (plain || fallback) {
    Add(s, "Mic Capture Switch", sw, 1, 0, 1, 0);
    Add(s, "Line Capture Switch", sw, 2, 0, 1, 1);
  }
  return 0;
}

static Handle *Of(snd_ctl_ext_t *ext) { return (Handle *)ext->private_data; }

static int ElemCount(snd_ctl_ext_t *ext) { return (int)Of(ext)->store->count; }

static int ElemList(snd_ctl_ext_t *ext, unsigned int offset, snd_ctl_elem_id_t *id) {
  Store *s = Of(ext)->store;
  if (offset >= s->count)
    return -EINVAL;
  snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
  snd_ctl_elem_id_set_name(id, s->elements[offset].name);
  return 0;
}

/* Matches by name only. The key returned is the element's index, which the other callbacks use
   directly as an array index. */
static snd_ctl_ext_key_t FindElem(snd_ctl_ext_t *ext, const snd_ctl_elem_id_t *id) {
  Store *s = Of(ext)->store;
  const char *name = snd_ctl_elem_id_get_name(id);
  for (unsigned i = 0; i < s->count; ++i)
    if (!strcmp(s->elements[i].name, name))
      return i;
  return SND_CTL_EXT_KEY_NOT_FOUND;
}

static int GetAttribute(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, int *type, unsigned int *acc,
                        unsigned int *count) {
  const Element *e = &Of(ext)->store->elements[key];
  *type = e->type;
  *acc = SND_CTL_EXT_ACCESS_READWRITE;
  *count = e->count;
  return 0;
}

static int GetIntegerInfo(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, long *imin, long *imax, long *istep) {
  const Element *e = &Of(ext)->store->elements[key];
  *imin = e->min;
  *imax = e->max;
  *istep = 0;
  return 0;
}

static int GetEnumeratedInfo(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, unsigned int *items) {
  *items = Of(ext)->store->elements[key].items;
  return 0;
}

static int GetEnumeratedName(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, unsigned int item, char *name,
                             size_t max) {
  const Element *e = &Of(ext)->store->elements[key];
  if (item >= e->items)
    return -EINVAL;
  snprintf(name, max, "%s", e->itemNames[item]);
  return 0;
}

/* Copies count entries under the lock, so a concurrent write is never half seen. */
static int ReadValues(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, long *out) {
  pthread_mutex_lock(&g_lock);
  const Element *e = &Of(ext)->store->elements[key];
  for (unsigned i = 0; i < e->count; ++i)
    out[i] = e->values[i];
  pthread_mutex_unlock(&g_lock);
  return 0;
}

/* Stores the values; a change queues one event on every subscribed handle. */
static int WriteValues(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, const long *in) {
  pthread_mutex_lock(&g_lock);
  Store *s = Of(ext)->store;
  Element *e = &s->elements[key];
  /* changed becomes 1 if any channel differs, but every channel is stored either way. The 1 or 0
     is returned, and an unchanged write queues nothing, which the watcher test checks. */
  int changed = 0;
  for (unsigned i = 0; i < e->count; ++i) {
    if (e->values[i] != in[i])
      changed = 1;
    e->values[i] = in[i];
  }
  if (changed) {
    for (Handle *h = s->handles; h; h = h->next) {
      /* Unsubscribed handles get no event, and a handle whose ring is full skips this event while
         the others still get theirs. */
      if (!h->ext.subscribed || h->size == kQueueSize)
        continue;
      /* The slot is the tail of the ring; for example, head 250 and size 10 give slot 4. */
      h->queue[(h->head + h->size++) % kQueueSize] = (unsigned)key;
      const char byte = 1;
      (void)!write(h->pipe[1], &byte, 1);
    }
  }
  pthread_mutex_unlock(&g_lock);
  return changed;
}

static int ReadInteger(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, long *value) {
  return ReadValues(ext, key, value);
}

static int WriteInteger(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, long *value) {
  return WriteValues(ext, key, value);
}

/* Reads through a long buffer so it can share ReadValues, then narrows each channel to an item
   index. */
static int ReadEnumerated(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, unsigned int *items) {
  long values[kMaxChannels];
  ReadValues(ext, key, values);
  for (unsigned i = 0; i < Of(ext)->store->elements[key].count; ++i)
    items[i] = (unsigned)values[i];
  return 0;
}

static int WriteEnumerated(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, unsigned int *items) {
  const Element *e = &Of(ext)->store->elements[key];
  long values[kMaxChannels];
  for (unsigned i = 0; i < e->count; ++i) {
    /* Every item is checked before anything is stored, so a bad index leaves all channels
       unchanged and queues no event. */
    if (items[i] >= e->items)
      return -EINVAL;
    values[i] = items[i];
  }
  return WriteValues(ext, key, values);
}

/* Nothing is done here; WriteValues reads ext.subscribed itself when deciding which handles get
   events. */
static void SubscribeEvents(snd_ctl_ext_t *ext, int subscribe) { (void)ext, (void)subscribe; }

static int ReadEvent(snd_ctl_ext_t *ext, snd_ctl_elem_id_t *id, unsigned int *mask) {
  Handle *h = Of(ext);
  pthread_mutex_lock(&g_lock);
  /* -EAGAIN tells the caller no event is pending. */
  if (h->size == 0) {
    pthread_mutex_unlock(&g_lock);
    return -EAGAIN;
  }
  const unsigned key = h->queue[h->head];
  h->head = (h->head + 1) % kQueueSize;
  /* The pipe is drained only when the last queued event is taken, so poll keeps reporting the fd
     readable while any remain. With three queued, the pipe empties on the third read. */
  if (--h->size == 0) {
    char drain[64];
    while (read(h->pipe[0], drain, sizeof drain) > 0) {
    }
  }
  snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
  snd_ctl_elem_id_set_name(id, h->store->elements[key].name);
  pthread_mutex_unlock(&g_lock);
  *mask = SND_CTL_EVENT_MASK_VALUE;
  return 1;
}

static void Close(snd_ctl_ext_t *ext) {
  Handle *h = Of(ext);
  pthread_mutex_lock(&g_lock);
  /* Walking with a pointer to the link also covers removing the list head. The store itself stays,
     so its values outlive this handle. */
  for (Handle **p = &h->store->handles; *p; p = &(*p)->next) {
    if (*p == h) {
      *p = h->next;
      break;
    }
  }
  pthread_mutex_unlock(&g_lock);
  close(h->pipe[0]);
  close(h->pipe[1]);
  free(h);
}

static const snd_ctl_ext_callback_t g_callbacks = {
    .close = Close,
    .elem_count = ElemCount,
    .elem_list = ElemList,
    .find_elem = FindElem,
    .get_attribute = GetAttribute,
    .get_integer_info = GetIntegerInfo,
    .get_enumerated_info = GetEnumeratedInfo,
    .get_enumerated_name = GetEnumeratedName,
    .read_integer = ReadInteger,
    .read_enumerated = ReadEnumerated,
    .write_integer = WriteInteger,
    .write_enumerated = WriteEnumerated,
    .subscribe_events = SubscribeEvents,
    .read_event = ReadEvent,
};

/* The store of `name`, built on first use. */
static int StoreFor(const char *name, const char *layout, long min, long max, long value, Store **out) {
  /* An existing store is reused, and this open's layout, min, max and value are ignored, so the
     first opener of a name decides them. */
  for (unsigned i = 0; i < g_storeCount; ++i) {
    if (!strcmp(g_stores[i].name, name)) {
      *out = &g_stores[i];
      return 0;
    }
  }
  if (g_storeCount == kMaxStores)
    return -ENOMEM;
  Store *s = &g_stores[g_storeCount];
  /* The slot is cleared each time and counted only after Build succeeds, so a bad layout leaves it
     free for the next open. */
  memset(s, 0, sizeof *s);
  snprintf(s->name, sizeof s->name, "%s", name);
  const int err = Build(s, layout, min, max, value);
  if (err < 0)
    return err;
  ++g_storeCount;
  *out = s;
  return 0;
}

SND_CTL_PLUGIN_DEFINE_FUNC(mixertest) {
  (void)root;
  /* Defaults used when the configuration omits a field: the full layout, range 0 to 65535,
     starting at 32768. */
  const char *layout = "full";
  long min = 0, max = 65535, value = 32768;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t *n = snd_config_iterator_entry(i);
    const char *id;
    if (snd_config_get_id(n, &id) < 0)
      continue;
    /* comment, type and hint are skipped; any other unknown key fails the open with -EINVAL. */
    if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint"))
      continue;
    int err = 0;
    if (!strcmp(id, "layout"))
      err = snd_config_get_string(n, &layout);
    else if (!strcmp(id, "min"))
      err = snd_config_get_integer(n, &min);
    else if (!strcmp(id, "max"))
      err = snd_config_get_integer(n, &max);
    else if (!strcmp(id, "value"))
      err = snd_config_get_integer(n, &value);
    else
      err = -EINVAL;
    if (err < 0) {
      SNDERR("mixertest: bad field %s", id);
      return -EINVAL;
    }
  }

  Handle *h = calloc(1, sizeof *h);
  if (!h)
    return -ENOMEM;
  if (pipe(h->pipe) < 0) {
    free(h);
    return -errno;
  }
  /* Non-blocking ends keep WriteValues from blocking while it holds g_lock, and let the drain loop
     in ReadEvent stop once the pipe is empty. */
  fcntl(h->pipe[0], F_SETFL, O_NONBLOCK);
  fcntl(h->pipe[1], F_SETFL, O_NONBLOCK);

  /* Lookup and linking happen under one lock, so two opens of the same name cannot build two
     stores. */
  pthread_mutex_lock(&g_lock);
  int err = StoreFor(name, layout, min, max, value, &h->store);
  if (err == 0) {
    h->next = h->store->handles;
    h->store->handles = h;
  }
  pthread_mutex_unlock(&g_lock);
  if (err < 0) {
    close(h->pipe[0]);
    close(h->pipe[1]);
    free(h);
    return err;
  }

  h->ext.version = SND_CTL_EXT_VERSION;
  h->ext.card_idx = 0;
  snprintf(h->ext.id, sizeof h->ext.id, "mixertest");
  snprintf(h->ext.driver, sizeof h->ext.driver, "mixertest");
  snprintf(h->ext.name, sizeof h->ext.name, "Test mixer");
  snprintf(h->ext.longname, sizeof h->ext.longname, "Test mixer %s", name);
  snprintf(h->ext.mixername, sizeof h->ext.mixername, "Test mixer");
  h->ext.poll_fd = h->pipe[0];
  h->ext.callback = &g_callbacks;
  h->ext.private_data = h;
  err = snd_ctl_ext_create(&h->ext, name, mode);
  if (err < 0) {
    /* Close unlinks the handle from its store, closes both pipe ends and frees it. */
    Close(&h->ext);
    return err;
  }
  *handlep = h->ext.handle;
  return 0;
}

SND_CTL_PLUGIN_SYMBOL(mixertest);
