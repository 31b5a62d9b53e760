// The test applet over snd_ctl.
#include "mixer_test/applet.h"

#include <alsa/asoundlib.h>

namespace mixer_test {

namespace {

// Holds one ALSA id, info and value object for a single lookup. Each accessor builds its own on
// the stack, and the destructor frees all three.
struct Elem {
  snd_ctl_elem_id_t* id = nullptr;
  snd_ctl_elem_info_t* info = nullptr;
  snd_ctl_elem_value_t* value = nullptr;
  Elem() {
    snd_ctl_elem_id_malloc(&id);
    snd_ctl_elem_info_malloc(&info);
    snd_ctl_elem_value_malloc(&value);
  }
  ~Elem() {
    snd_ctl_elem_id_free(id);
    snd_ctl_elem_info_free(info);
    snd_ctl_elem_value_free(value);
  }
  // Names the element on the mixer interface and copies that id into both info and value. It then
  // fills info, which gives the channel count, and value, which gives the current contents. It
  // returns true only when both calls succeed.
  bool Load(snd_ctl_t* ctl, const std::string& name) {
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, name.c_str());
    snd_ctl_elem_info_set_id(info, id);
    snd_ctl_elem_value_set_id(value, id);
    return snd_ctl_elem_info(ctl, info) == 0 && snd_ctl_elem_read(ctl, value) == 0;
  }
};

} // namespace

// When the open fails, m_ctl stays null, so IsOpen reports false and every accessor returns its
// failure value.
Applet::Applet(const std::string& card) {
  snd_ctl_t* ctl = nullptr;
  if (snd_ctl_open(&ctl, card.c_str(), 0) == 0)
    m_ctl = ctl;
}

Applet::~Applet() {
  if (m_ctl)
    snd_ctl_close(static_cast<snd_ctl_t*>(m_ctl));
}

bool Applet::Set(const std::string& element, long value) {
  auto* ctl = static_cast<snd_ctl_t*>(m_ctl);
  Elem e;
  if (!ctl || !e.Load(ctl, element))
    return false;
  // The value was read first, so each channel up to the element's count gets the new value; a
  // two-channel element gets it on both.
  for (unsigned i = 0; i < snd_ctl_elem_info_get_count(e.info); ++i)
    snd_ctl_elem_value_set_integer(e.value, i, value);
  return snd_ctl_elem_write(ctl, e.value) >= 0;
}

long Applet::Get(const std::string& element, unsigned channel) {
  auto* ctl = static_cast<snd_ctl_t*>(m_ctl);
  Elem e;
  if (!ctl || !e.Load(ctl, element))
    return -1;
  // Returns -1 when the handle is closed or the element cannot be loaded.
  return snd_ctl_elem_value_get_integer(e.value, channel);
}

bool Applet::SetItem(const std::string& element, unsigned item) {
  auto* ctl = static_cast<snd_ctl_t*>(m_ctl);
  Elem e;
  if (!ctl || !e.Load(ctl, element))
    return false;
  // Only channel 0 is written; any other channel keeps the value just read.
  snd_ctl_elem_value_set_enumerated(e.value, 0, item);
  return snd_ctl_elem_write(ctl, e.value) >= 0;
}

// Returns ~0u when the handle is closed or the element cannot be loaded; otherwise it returns the
// item index on channel 0.
static unsigned GetItemOf(snd_ctl_t* ctl, const std::string& element) {
  Elem e;
  if (!ctl || !e.Load(ctl, element))
    return ~0u;
  return snd_ctl_elem_value_get_enumerated(e.value, 0);
}

unsigned Applet::GetItem(const std::string& element) { return GetItemOf(static_cast<snd_ctl_t*>(m_ctl), element); }

} // namespace mixer_test
