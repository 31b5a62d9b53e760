// The keypad window.
#include "dialogs/page_dial.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>

#include "common/art.h"
#include "controls/as_button.h"
#include "dialogs/dialog_template.h"

namespace {

const wxSize kTemplateUnits(142, 106);
// Keys run left to right, three per row, in kKeys order.
constexpr int kColumns = 3;

// Pixel layout.
const wxSize kKeySize(36, 23);
// Top-left of key "1". The key pitch is size plus gap: 44 pixels across and 30 down.
const wxPoint kFirstKey(11, 27);
constexpr int kKeyGapX = 8;
constexpr int kKeyGapY = 7;
constexpr int kCloseSide = 12;
constexpr int kCloseRightGap = 6;
constexpr int kCloseCentreY = 9;

// Background: a grey frame, white inside, a light band across the top.
const wxColour kFrameGrey(0xA0, 0xA0, 0xA0);
const wxColour kBandGrey(0xEA, 0xEA, 0xEA);
constexpr int kBandHeight = 18;

} // namespace

bool CPageDial::Create(wxWindow* parent) {
  if (!dialogs::CreateFromTemplate(*this, parent, kTemplateId, wxString(), kTemplateUnits, wxBORDER_NONE))
    return false;
  // The paint handler draws the whole client area, as wxAutoBufferedPaintDC needs, so no separate
  // erase happens.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  for (size_t i = 0; i < kKeys.size(); ++i) {
    m_keys[i] = new wxButton(this, kKeys[i].id, wxString(kKeys[i].character), wxDefaultPosition, kKeySize,
                             wxBU_EXACTFIT);
    const wchar_t key = kKeys[i].character;
    // The character is captured by value so each button reports its own key.
    m_keys[i]->Bind(wxEVT_BUTTON, [this, key](wxCommandEvent&) { OnKey(key); });
  }
  m_close = new CASButton(this, wxID_CANCEL, wxString(), wxDefaultPosition, wxSize(kCloseSide, kCloseSide));
  // The close button only hides: the call bar shows the keypad again.
  m_close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { dialogs::EndDialog(*this, wxID_CANCEL); });
  Bind(wxEVT_INIT_DIALOG, &CPageDial::OnInitDialog, this);
  Bind(wxEVT_SIZE, &CPageDial::OnSize, this);
  Bind(wxEVT_PAINT, &CPageDial::OnEraseBkgnd, this);
  PlaceControls(GetClientSize());
  return true;
}

bool CPageDial::AddListener(wxWindow* listener) { return m_listeners.Add(listener); }

// Stopping first makes a quick second key cut the first tone short rather than sound over it,
// since Play alone lets the old tone play on.
void CPageDial::OnKey(wchar_t key) {
  m_tone.Stop();
  m_tone.Play(key);
  m_listeners.Post(key);
}

void CPageDial::OnInitDialog(wxInitDialogEvent& event) {
  event.Skip();
  m_close->SetBitmaps(res::kBmpTabClose, res::kFrameCount, 0, 0, 0, 0);
  m_close->SetSize(kCloseSide, kCloseSide);
  PlaceControls(GetClientSize());
}

void CPageDial::OnSize(wxSizeEvent& event) {
  event.Skip();
  PlaceControls(GetClientSize());
}

void CPageDial::PlaceControls(const wxSize& client) {
  // Size events can arrive before Create has made the close button; nothing is placed until it
  // exists.
  if (!m_close)
    return;
  const wxSize close = m_close->GetSize();
  // Right-aligned with a 6-pixel gap and centred on y = 9 inside the 18-pixel band; a 12-pixel
  // button sits at y = 3.
  m_close->Move(client.x - close.x - kCloseRightGap, kCloseCentreY - close.y / 2);
  for (size_t i = 0; i < m_keys.size(); ++i) {
    // Example: index 10 ("0") is column 1, row 3, so it lands at x = 11 + 44 = 55, y = 27 + 90 =
    // 117.
    const int column = int(i) % kColumns, row = int(i) / kColumns;
    m_keys[i]->SetSize(kFirstKey.x + column * (kKeySize.x + kKeyGapX), kFirstKey.y + row * (kKeySize.y + kKeyGapY),
                       kKeySize.x, kKeySize.y);
  }
  Refresh();
}

// Painted in order white fill, grey band, then the frame outline last so the band does not cover
// the frame's top edge.
void CPageDial::PaintBackground(wxDC& dc, const wxPoint& origin, const wxSize& client) {
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(*wxWHITE_BRUSH);
  dc.DrawRectangle(origin.x, origin.y, client.x, client.y);
  dc.SetBrush(wxBrush(kBandGrey));
  dc.DrawRectangle(origin.x, origin.y, client.x, kBandHeight);
  dc.SetPen(wxPen(kFrameGrey));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(origin.x, origin.y, client.x, client.y);
}

void CPageDial::OnEraseBkgnd(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  PaintBackground(dc, wxPoint(0, 0), GetClientSize());
}

// Shifting the origin by the child's area draws exactly the part of the keypad background that
// lies behind that child.
void CPageDial::DrawBackgroundFor(wxDC& dc, const wxRect& area) {
  PaintBackground(dc, wxPoint(-area.x, -area.y), GetClientSize());
}
