// Converting a WAVE prompt once into the session codec's container file.
#include <memory>
#include <vector>

#include "execute_context.h"
#include "pelta/io/file_source.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"
#include "pelta/io/yas_file_render.h"
#include "runtime/files.h"

namespace pelta::vxml::impl {

namespace {

constexpr uint32_t kConvertChunk = 1000;

bool Encode(io::ISource& source, io::IRender& render) {
  std::vector<uint8_t> chunk(kConvertChunk);
  while (true) {
    Buffer in(chunk.data(), kConvertChunk);
    if (!source.Read(in))
      return false;
    const uint32_t got = kConvertChunk - in.len;
    if (got == 0)
      return true;
    Buffer out(chunk.data(), got);
    if (!render.Write(out))
      return false;
  }
}

} // namespace

bool ConvertWavToCodecFile(const std::string& wavePath, const std::string& codecPath, codec::E_Type codec) {
  auto file = io::IFileSource::New();
  if (!file->Open(wavePath, Format()))
    return false;
  auto source = std::dynamic_pointer_cast<io::ISource>(file);
  // Built under a temporary name: a half file would be found as the prompt
  // from then on and always play cut short.
  const std::string temp = rt::CreateTempBeside(codecPath, rt::kUserFileMode);
  if (!source || temp.empty())
    return false;
  auto yas = io::IYASFileRender::New();
  auto render = std::dynamic_pointer_cast<io::IRender>(yas);
  const bool done = render && yas->Open(temp, codec, source->GetFormat()) && Encode(*source, *render);
  yas->Close();
  if (!done) {
    rt::DiscardTemp(temp);
    return false;
  }
  return rt::CommitTemp(temp, codecPath);
}

} // namespace pelta::vxml::impl
