// HttpClient over libcurl's multi interface: the transfer is driven here so
// that an abort from another thread wakes the wait at once instead of at the
// next progress tick.
#include "runtime/http_client.h"

#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/trace.h"

namespace rt {
namespace {

constexpr const char* kModule = "http_client";
// Longest single wait; libcurl's own deadlines usually come sooner.
constexpr long kMaxPollMs = 1000;
constexpr const char* kProtocols = "http,https";
// Loopback never goes through a proxy from the environment.
constexpr const char* kNoProxy = "localhost,127.0.0.1,::1";

// As many content codings as libcurl itself would undo; a longer chain is
// work a peer makes us do for nothing.
constexpr size_t kMaxCodings = 5;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One zlib stream (gzip, or deflate with or without its zlib wrapper) in
// place of the body. It must reach its end and fill the body exactly: a
// stream that stops short is no body, however much of it decodes.
CURLcode Inflate(std::string& body, int windowBits, size_t maxBody) {
  if (body.size() > UINT_MAX)
    return CURLE_FILESIZE_EXCEEDED;
  z_stream z{};
  if (inflateInit2(&z, windowBits) != Z_OK)
    return CURLE_OUT_OF_MEMORY;
  z.next_in = reinterpret_cast<Bytef*>(body.data());
  z.avail_in = uInt(body.size());
  std::string out;
  char chunk[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    const size_t n = sizeof chunk - z.avail_out;
    if (out.size() + n > maxBody) {
      inflateEnd(&z);
      return CURLE_FILESIZE_EXCEEDED;
    }
    out.append(chunk, n);
  }
  inflateEnd(&z);
  // Input used up before the end shows as Z_BUF_ERROR.
  if (rc != Z_STREAM_END || z.avail_in != 0)
    return CURLE_BAD_CONTENT_ENCODING;
  body.swap(out);
  return CURLE_OK;
}

// "deflate" comes from some servers without the zlib wrapper it should have.
bool HasZlibHeader(const std::string& body) {
  if (body.size() < 2)
    return false;
  const unsigned first = uint8_t(body[0]);
  return (first & 0x0f) == Z_DEFLATED && (first << 8 | uint8_t(body[1])) % 31 == 0;
}

// Undoes the codings of a Content-Encoding list, the last applied first.
CURLcode Decode(const std::string& codings, std::string& body, size_t maxBody) {
  std::vector<std::string> chain;
  size_t start = 0;
  while (start <= codings.size()) {
    size_t end = codings.find(',', start);
    if (end == std::string::npos)
      end = codings.size();
    std::string name;
    for (size_t i = start; i < end; ++i)
      if (!std::isspace(uint8_t(codings[i])))
        name += char(std::tolower(uint8_t(codings[i])));
    if (!name.empty() && name != "identity" && name != "none")
      chain.push_back(name);
    if (chain.size() > kMaxCodings)
      return CURLE_BAD_CONTENT_ENCODING;
    start = end + 1;
  }
  // An empty body carries no stream to decode.
  if (chain.empty() || body.empty())
    return CURLE_OK;
  for (auto coding = chain.rbegin(); coding != chain.rend(); ++coding) {
    CURLcode code = CURLE_BAD_CONTENT_ENCODING;
    if (*coding == "gzip" || *coding == "x-gzip")
      code = Inflate(body, MAX_WBITS + 32, maxBody); // gzip or zlib header, as libcurl took
    else if (*coding == "deflate")
      code = Inflate(body, HasZlibHeader(body) ? MAX_WBITS : -MAX_WBITS, maxBody);
    if (code != CURLE_OK)
      return code;
  }
  return CURLE_OK;
}

// Content-Encoding of the last response, its instances joined as one list;
// nullopt when libcurl cannot tell, so that an encoded body is never taken
// for text, or when the header comes more often than any sound reply sends
// it (each look-up walks all headers).
std::optional<std::string> ContentCodings(CURL* easy) {
  std::string codings;
  curl_header* header = nullptr;
  for (size_t index = 0; index <= kMaxCodings; ++index) {
    const CURLHcode found = curl_easy_header(easy, "Content-Encoding", index, CURLH_HEADER, -1, &header);
    if (found == CURLHE_MISSING || found == CURLHE_NOHEADERS || found == CURLHE_BADINDEX)
      return codings;
    if (found != CURLHE_OK)
      return std::nullopt;
    codings += codings.empty() ? "" : ",";
    codings += header->value;
    if (index + 1 >= header->amount)
      return codings;
  }
  return std::nullopt;
}

} // namespace

struct HttpClient::Impl {
  Limits limits;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::atomic<bool> aborted{false};
  std::string body;
  bool overflow = false;

  static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto& self = *static_cast<Impl*>(user);
    const size_t length = size * count;
    if (self.body.size() + length > self.limits.maxBody) {
      self.overflow = true;
      return 0; // a short count makes libcurl stop with a write error
    }
    self.body.append(data, length);
    return length;
  }

  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Impl*>(user)->aborted.load() ? 1 : 0;
  }

  void Configure() {
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(limits.totalTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBody));
    curl_easy_setopt(easy, CURLOPT_NOPROXY, kNoProxy);
    // libcurl's decoding takes a compressed stream that stops short of its
    // end for a whole body once the declared length has come, so bodies come
    // as sent and are decoded after the transfer. Only what is decoded here
    // is asked for; anything else a server sends is refused, not taken as
    // text.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // An abort during a name lookup must not wait for the resolver thread.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  }

  // Drives the transfer until it is done or aborted; the transfer's code, or
  // CURLE_ABORTED_BY_CALLBACK.
  CURLcode Run() {
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
      return CURLE_FAILED_INIT;
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    bool done = false;
    while (!done && !aborted.load()) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
          result = message->data.result;
          done = true;
        }
      }
      if (done || aborted.load())
        break;
      long waitMs = -1;
      curl_multi_timeout(multi, &waitMs);
      waitMs = waitMs < 0 ? kMaxPollMs : std::min(waitMs, kMaxPollMs);
      curl_multi_poll(multi, nullptr, 0, int(waitMs), nullptr);
    }
    // Removing an unfinished transfer closes its connection; a finished one
    // stays in the cache for the next Get.
    curl_multi_remove_handle(multi, easy);
    return done ? result : CURLE_ABORTED_BY_CALLBACK;
  }
};

HttpClient::HttpClient() : HttpClient(Limits{}) {}

HttpClient::HttpClient(const Limits& limits) : m_impl(std::make_unique<Impl>()) {
  GlobalInit();
  m_impl->limits = limits;
  m_impl->multi = curl_multi_init();
  m_impl->easy = curl_easy_init();
  if (!m_impl->multi || !m_impl->easy) {
    PTRACE(0, kModule, "ERR\tHttpClient cannot create a transfer handle");
    return;
  }
  m_impl->Configure();
}

HttpClient::~HttpClient() {
  if (m_impl->easy)
    curl_easy_cleanup(m_impl->easy);
  if (m_impl->multi)
    curl_multi_cleanup(m_impl->multi);
}

HttpReply HttpClient::Get(const std::string& url, Resend resend) {
  Impl& impl = *m_impl;
  HttpReply reply;
  if (impl.aborted.load()) {
    reply.outcome = HttpReply::e_aborted;
    return reply;
  }
  if (!impl.easy || !impl.multi)
    return reply;
  impl.body.clear();
  impl.overflow = false;
  curl_easy_setopt(impl.easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(impl.easy, CURLOPT_FRESH_CONNECT, resend == e_neverResend ? 1L : 0L);
  CURLcode code = impl.Run();
  if (code == CURLE_OK) {
    const std::optional<std::string> codings = ContentCodings(impl.easy);
    code = codings ? Decode(*codings, impl.body, impl.limits.maxBody) : CURLE_BAD_CONTENT_ENCODING;
  }
  long status = 0;
  curl_easy_getinfo(impl.easy, CURLINFO_RESPONSE_CODE, &status);
  reply.status = int(status);
  switch (code) {
  case CURLE_OK:
    reply.outcome = HttpReply::e_ok;
    reply.body.swap(impl.body);
    break;
  case CURLE_FILESIZE_EXCEEDED:
    reply.outcome = HttpReply::e_tooLarge;
    break;
  case CURLE_WRITE_ERROR:
    reply.outcome = impl.overflow ? HttpReply::e_tooLarge : HttpReply::e_failed;
    break;
  case CURLE_OPERATION_TIMEDOUT:
    reply.outcome = HttpReply::e_timedOut;
    break;
  case CURLE_ABORTED_BY_CALLBACK:
    reply.outcome = HttpReply::e_aborted;
    break;
  default:
    reply.outcome = HttpReply::e_failed;
    break;
  }
  impl.body.clear();
  if (reply.outcome == HttpReply::e_ok)
    PTRACE(4, kModule, "INFO\tHttpClient GET " << Redacted(url) << " status " << reply.status << ", "
                                               << reply.body.size() << " bytes");
  else
    PTRACE(1, kModule, "WARN\tHttpClient GET " << Redacted(url) << " failed: " << curl_easy_strerror(code));
  return reply;
}

void HttpClient::Abort() {
  m_impl->aborted = true;
  if (m_impl->multi)
    curl_multi_wakeup(m_impl->multi);
}

void HttpClient::Rearm() { m_impl->aborted = false; }

bool HttpClient::IsAborted() const { return m_impl->aborted.load(); }

std::string HttpClient::Redacted(const std::string& url) {
  std::string text = url.substr(0, url.find_first_of("?#"));
  // Credentials in the authority ("user:password@host") go too.
  const size_t scheme = text.find("://");
  const size_t authority = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t at = text.find('@', authority);
  if (at != std::string::npos && at < text.find('/', authority))
    text.erase(authority, at + 1 - authority);
  return text;
}

} // namespace rt
